// Requests handled while another request waits for its upstream connection.
// The upstream connects are held back by listeners with a full accept queue,
// which depends on the kernel's SYN timing; these tests run on their own.

#include "relay_fixture.h"

#include <QDateTime>

using testing_support::Client;
using testing_support::FakeServer;
using testing_support::StalledServer;
using testing_support::waitFor;

TEST_F(RelayTest, RequestDuringAWaitIsServedInsideItLastInFirstOut)
{
    StalledServer outer, inner;
    relay->NewListen(outer.address(), false); // slot 1
    relay->NewListen(inner.address(), false); // slot 2
    std::unique_ptr<Client> first, second;
    auto isActive = [&](int n) { return relay->ChannelState(n).blnActive; };
    qint64 connectedAt = 0;

    testing_support::Script script({
        {"first request", [] { return true; }, [&] { first = std::make_unique<Client>(port(1)); }},
        // Handled within the first request's wait.
        {"first channel waits", [&] { return isActive(1); }, [&] { second = std::make_unique<Client>(port(2)); }},
        {"second channel waits", [&] { return isActive(2); }, [&] { outer.release(); }},
        // The outer upstream connects first, but its client is accepted
        // only after the inner request's wait has ended.
        {"outer upstream connected",
         [&] { return relay->ServerSocket(1)->IsConnected(); },
         [&] {
             EXPECT_EQ(log.countOf(line(1, " Created")), 0);
             connectedAt = QDateTime::currentMSecsSinceEpoch();
         }},
        // The event loop runs meanwhile: a wrong accept would happen now.
        {"a moment later", [&] { return QDateTime::currentMSecsSinceEpoch() - connectedAt >= 200; }, {}},
        {"still not accepted", [&] { return log.countOf(line(1, " Created")) == 0; }, [&] { inner.release(); }},
    });
    const QString failure = script.run([&] { outer.refuse(); inner.refuse(); });
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    ASSERT_TRUE(waitFor([&] { return log.countOf(line(1, " Created")) == 1; }));
    EXPECT_EQ(log.lines.mid(1), (QStringList{line(2, " Created"), line(1, " Created")}));
    EXPECT_TRUE(first->waitConnected());
    EXPECT_TRUE(second->waitConnected());
}

TEST_F(RelayTest, AWaitWhoseNumberWasRetakenLeavesTheNewChannelAlone)
{
    StalledServer doomed, slow;
    FakeServer good;
    relay->NewListen(doomed.address(), false); // slot 1
    relay->NewListen(slow.address(), false);   // slot 2
    relay->NewListen(good.address(), false);   // slot 3
    std::unique_ptr<Client> a, b, c;
    // The old wait's reason is its own, not the new channel's.
    QStringList details;
    relay->SetDetailLog([&](const QString& text, const QString& detail) {
        details << detail;
        log.fn()(text);
    });

    testing_support::Script script({
        // Channel 1 will be refused upstream.
        {"first request", [] { return true; }, [&] { a = std::make_unique<Client>(port(1)); }},
        // Channel 2 waits inside channel 1's wait.
        {"channel 1 waits", [&] { return relay->ChannelState(1).blnActive; },
         [&] { b = std::make_unique<Client>(port(2)); }},
        {"channel 2 waits", [&] { return relay->ChannelState(2).blnActive; }, [&] { doomed.refuse(); }},
        // Number 1 is taken again inside channel 2's wait.
        {"channel 1 torn down", [&] { return log.countOf(line(1, " Terminated")) == 1; },
         [&] { c = std::make_unique<Client>(port(3)); }},
        {"new channel 1 created", [&] { return log.countOf(line(1, " Created")) == 1; }, [&] { slow.release(); }},
    });
    const QString failure = script.run([&] { doomed.refuse(); slow.refuse(); });
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    ASSERT_TRUE(waitFor([&] { return log.countOf(line(1, " Init Failed")) == 1; }));
    EXPECT_EQ(log.lines.mid(1), (QStringList{line(1, " Terminated"), line(1, " Created"), line(2, " Created"),
                                            line(1, " Init Failed")}));
    EXPECT_TRUE(a->waitForClose());
    EXPECT_EQ(details, QStringList{doomed.address() + QStringLiteral(": Connection refused")});

    // The new channel 1 was not touched by the old wait and still relays.
    EXPECT_TRUE(relay->ChannelState(1).blnActive);
    c->socket.write("still here");
    ASSERT_TRUE(good.waitForBytes(0, 10));
    EXPECT_EQ(good.received(0), QByteArray("still here"));
}

TEST_F(RelayTest, AWaitEndedByTheEndOfTheRunSaysSo)
{
    StalledServer stalled;
    relay->NewListen(stalled.address(), false); // slot 1
    QStringList details;
    relay->SetDetailLog([&](const QString& text, const QString& detail) {
        details << detail;
        log.fn()(text);
    });
    std::unique_ptr<Client> client;
    testing_support::Script script({
        {"request", [] { return true; }, [&] { client = std::make_unique<Client>(port(1)); }},
        {"channel 1 waits", [&] { return relay->ChannelState(1).blnActive; }, [&] { relay->Stop(); }},
    });
    const QString failure = script.run([&] { stalled.refuse(); });
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    ASSERT_TRUE(waitFor([&] { return log.countOf(line(1, " Init Failed")) == 1; }));
    EXPECT_EQ(details, QStringList{stalled.address() + QStringLiteral(": the run ended before the connection was made")});
}
