#pragma once

#include "harness.h"
#include "relay/relay.h"
#include "testrendezvous.h"

#include <gtest/gtest.h>

#include <memory>

// A started relay whose login slot leads to a fake server, with its log and
// the rendezvous state it reads and reports to.
class RelayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        relay::Config config;
        config.loginServerHost = QStringLiteral("127.0.0.1");
        config.loginServerPort = login.port();
        relay = startOnFreePorts(config, rendezvous, log, base);
        ASSERT_TRUE(relay);
        ASSERT_EQ(log.lines, QStringList{QStringLiteral("Sockets Listening")});
    }

    // A started relay on five loopback ports that it really holds. A base
    // found free can still be taken by another test process before the relay
    // binds it; the relay's "Cannot Listen" line tells, and the next base is
    // tried. Leaves the base in use in base and the start-up lines in log.
    static std::unique_ptr<relay::Relay> startOnFreePorts(relay::Config config, relay::Rendezvous& rendezvous,
                                                          testing_support::LogSink& log, qint32& base)
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            base = testing_support::findListenBase();
            if (base == 0)
                break;
            config.listenBase = base;
            log.lines.clear();
            auto started = std::make_unique<relay::Relay>(config, rendezvous, log.fn());
            started->Start();
            if (!log.lines.join(QLatin1Char('\n')).contains(QStringLiteral("Cannot Listen")))
                return started;
        }
        ADD_FAILURE() << "no five free loopback ports for the relay";
        return nullptr;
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
    testing_support::TestRendezvous rendezvous{log.fn()};
    testing_support::FakeServer login;
    qint32 base = 0;
    std::unique_ptr<relay::Relay> relay;
};
