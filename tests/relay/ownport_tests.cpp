// A slot that names one of the relay's own listening ports, on a loopback
// address of this machine: the request is refused with one line, and no
// channel (so no upstream connection to the relay itself) is made.

#include "relay_fixture.h"

#include <QTcpServer>

using testing_support::Client;
using testing_support::FakeServer;
using testing_support::waitFor;

namespace {

QString refused(qint32 lngPort) { return QStringLiteral("Refused Connection to Own Port ") + QString::number(lngPort); }

} // namespace

TEST_F(RelayTest, ALoginServerOnAnOwnPortIsRefusedWithOneLine)
{
    struct Row {
        const char* name;
        QString host;
        int ownSlot; // whose port the login server names
    };
    const Row rows[] = {
        {"127.0.0.1, the login port", QStringLiteral("127.0.0.1"), 0},
        {"127.0.0.1, a redirect port", QStringLiteral("127.0.0.1"), 1},
        {"127.0.0.1, the last redirect port", QStringLiteral("127.0.0.1"), 4},
        {"localhost", QStringLiteral("localhost"), 0},
        {"LOCALHOST with a final dot", QStringLiteral("LOCALHOST."), 2},
        {"IPv4-mapped 127.0.0.1", QStringLiteral("::ffff:127.0.0.1"), 0},
        {"127.1, the short form", QStringLiteral("127.1"), 1},
        {"0.0.0.0, taken for the local host", QStringLiteral("0.0.0.0"), 3},
        {"another loopback address", QStringLiteral("127.0.0.2"), 0},
        {"the last loopback address", QStringLiteral("127.255.255.255"), 4},
        {"IPv4-mapped, another loopback address", QStringLiteral("::ffff:127.9.8.7"), 1},
        {"the IPv6 loopback address", QStringLiteral("::1"), 2},
        {"the unspecified IPv6 address", QStringLiteral("::"), 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        log.lines.clear();
        const qint32 lngOwn = base + row.ownSlot;
        relay->SetLoginServer(row.host, lngOwn);

        Client client(port(0));
        EXPECT_TRUE(client.waitForClose()) << "the request was not refused";
        EXPECT_TRUE(waitFor([&] { return log.countOf(refused(lngOwn)) == 1; }));
        testing_support::settle(); // no channel, and no second line, may follow
        EXPECT_EQ(log.lines, QStringList{refused(lngOwn)});
        EXPECT_EQ(relay->ActiveChannelCount(), 0);
        EXPECT_TRUE(relay->IsListening(0));
    }
}

TEST_F(RelayTest, ARedirectToItsOwnPortIsRefusedWithOneLine)
{
    const QString own = testing_support::loopbackAddress(base + 1);
    ASSERT_EQ(relay->NewListen(own, true), own);
    log.lines.clear();
    Client client(port(1));
    EXPECT_TRUE(client.waitForClose()) << "the request was not refused";
    EXPECT_TRUE(waitFor([&] { return log.countOf(refused(base + 1)) == 1; }));
    testing_support::settle(); // no channel, and no second line, may follow
    EXPECT_EQ(log.lines, QStringList{refused(base + 1)});
    EXPECT_EQ(relay->ActiveChannelCount(), 0);
    EXPECT_EQ(login.count(), 0);
}

TEST_F(RelayTest, AServerOnAnotherLoopbackPortIsRelayedAsAnyOther)
{
    // Another port on 127.0.0.1: an ordinary server.
    FakeServer other;
    relay->NewListen(other.address(), true);
    auto client = openClient(1, other);
    EXPECT_EQ(log.countOf(line(1, " Created")), 1);
    EXPECT_EQ(log.lines.filter(QStringLiteral("Refused")), QStringList());

    // The same server by the name localhost, which the system's resolver
    // answers from its own table (where it gives ::1 first, that address
    // refuses and 127.0.0.1 is tried next).
    relay->NewListen(QStringLiteral("localhost:") + QString::number(other.port()), true);
    auto byName = openClient(2, other);
    EXPECT_EQ(log.countOf(line(2, " Created")), 1);
    EXPECT_EQ(log.lines.filter(QStringLiteral("Refused")), QStringList());

    // A loopback port where nothing listens any more: tried, and it fails
    // as any refused connection does.
    qint32 lngClosed = 0;
    {
        QTcpServer gone;
        ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
        lngClosed = gone.serverPort();
    }
    relay->NewListen(QStringLiteral("127.0.0.1:") + QString::number(lngClosed), true);
    Client third(port(3));
    EXPECT_TRUE(waitFor([&] { return log.countOf(line(3, " Init Failed")) == 1; }));
    EXPECT_EQ(log.countOf(refused(lngClosed)), 0);
}

TEST(RelayOwnPort, ALoginServerOnTheLoginPortIsRefusedBeforeAnyChannel)
{
    testing_support::LogSink log;
    testing_support::TestRendezvous rendezvous;
    relay::Config config;
    qint32 base = 0;
    config.loginServerHost = QStringLiteral("127.0.0.1");
    // Slot 0 leads to the login port itself, wherever the relay listens.
    std::unique_ptr<relay::Relay> relay;
    for (int attempt = 0; attempt < 20 && !relay; ++attempt) {
        base = testing_support::findListenBase();
        config.listenBase = base;
        config.loginServerPort = base;
        log.lines.clear();
        relay = std::make_unique<relay::Relay>(config, rendezvous, log.fn());
        relay->Start();
        if (log.lines.join(u'\n').contains(QStringLiteral("Cannot Listen")))
            relay.reset();
    }
    ASSERT_TRUE(relay);
    log.lines.clear();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        Client client{quint16(base)};
        EXPECT_TRUE(client.waitForClose());
        EXPECT_TRUE(waitFor([&] { return log.countOf(refused(base)) == attempt; }));
    }
    testing_support::settle(); // nothing else may follow
    EXPECT_EQ(log.lines, QStringList(3, refused(base)));
    EXPECT_EQ(relay->ActiveChannelCount(), 0);
}
