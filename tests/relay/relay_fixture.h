#pragma once

#include "harness.h"
#include "relay/relay.h"

#include <gtest/gtest.h>

#include <memory>

// A started relay whose login slot leads to a fake server, with its log.
class RelayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = testing_support::findListenBase();
        ASSERT_NE(base, 0);
        relay::Config config;
        config.loginHost = QStringLiteral("127.0.0.1");
        config.loginPort = login.port();
        config.listenBase = base;
        relay = std::make_unique<relay::Relay>(config, log.fn());
        relay->Start();
        ASSERT_EQ(log.lines, QStringList{QStringLiteral("Sockets Listening")});
    }

    quint16 port(int slot) const { return quint16(base + slot); }

    // A client on the given slot's port whose channel is open end to end.
    std::unique_ptr<testing_support::Client> openClient(int slot, testing_support::FakeServer& server)
    {
        const int before = server.count();
        auto client = std::make_unique<testing_support::Client>(port(slot));
        EXPECT_TRUE(server.waitForConnections(before + 1));
        EXPECT_TRUE(client->waitConnected());
        return client;
    }

    static QString line(int n, const char* ending)
    {
        return QStringLiteral("Channel #") + QString::number(n) + QLatin1String(ending);
    }

    testing_support::LogSink log;
    testing_support::FakeServer login;
    qint32 base = 0;
    std::unique_ptr<relay::Relay> relay;
};
