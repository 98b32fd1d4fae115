#include "relay_fixture.h"

#include <QTcpServer>

using testing_support::Client;
using testing_support::FakeServer;
using testing_support::settle;

TEST_F(RelayTest, StartUpFillsSlotZeroAndListensOnLoopbackOnly)
{
    const relay::ListenSlot& login0 = relay->Listener(0);
    EXPECT_TRUE(login0.blnMonitor);
    EXPECT_EQ(login0.strHost, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(login0.lngPort, login.port());
    EXPECT_EQ(relay->NextSlot(), 1);
    for (int i = 0; i < relay::ListenerCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(relay->IsListening(i));
        EXPECT_EQ(relay->ListenPort(i), base + i);
        if (i > 0) {
            EXPECT_TRUE(relay->Listener(i).strHost.isEmpty());
        }
    }
    // Bound to 127.0.0.1 alone: another loopback address finds no listener.
    QTcpSocket other;
    other.connectToHost(QHostAddress(QStringLiteral("127.0.0.2")), port(0));
    EXPECT_FALSE(other.waitForConnected(2000));
}

TEST_F(RelayTest, NewListenSplitsAddressesAndRotatesSlots)
{
    struct Row {
        const char* name;
        const char* addr;
        bool monitor;
        const char* host;
        qint32 port;
    };
    const Row rows[] = {
        {"host and port", "192.0.2.10:443", true, "192.0.2.10", 443},
        {"no colon gets the service port", "bos.example.net", false, "bos.example.net", 5190},
        {"ends with the colon", "192.0.2.11:", true, "192.0.2.11", 0},
        {"begins with the colon", ":5190", true, "", 5190},
        {"fifth call reuses slot 1", "192.0.2.12:8080", false, "192.0.2.12", 8080},
        {"port text read up to the first non-number", "h:12ab", true, "h", 12},
        {"blanks inside the port are ignored", "h: 4 4 3", true, "h", 443},
        {"port beyond 32 bits becomes 0", "h:99999999999", true, "h", 0},
        {"fraction rounds half to even", "h:2.5", true, "h", 2},
        {"hex port", "h:&H1446", true, "h", 5190},
    };
    int expectedSlot = 1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString result = relay->NewListen(QString::fromLatin1(row.addr), row.monitor);
        EXPECT_EQ(result, QStringLiteral("127.0.0.1:") + QString::number(base + expectedSlot));
        const relay::ListenSlot& slot = relay->Listener(expectedSlot);
        EXPECT_EQ(slot.strHost, QString::fromLatin1(row.host));
        EXPECT_EQ(slot.lngPort, row.port);
        EXPECT_EQ(slot.blnMonitor, row.monitor);
        expectedSlot = expectedSlot == 4 ? 1 : expectedSlot + 1;
        EXPECT_EQ(relay->NextSlot(), expectedSlot);
    }
    // Slot 0 is never overwritten; NewListen logs nothing of its own.
    EXPECT_EQ(relay->Listener(0).strHost, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(log.lines.size(), 1);
}

TEST_F(RelayTest, RefusesPeersOtherThan127001AndUnassignedSlots)
{
    relay->NewListen(QStringLiteral(":5190"), true); // slot 1: empty host
    struct Row {
        const char* name;
        int slot;
        const char* from;
    };
    const Row rows[] = {
        {"another loopback address on the login port", 0, "127.0.0.2"},
        {"redirect slot never assigned", 2, "127.0.0.1"},
        {"redirect slot with an empty host", 1, "127.0.0.1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Client client(port(row.slot), QHostAddress(QString::fromLatin1(row.from)));
        EXPECT_TRUE(client.waitForClose());
        EXPECT_TRUE(relay->IsListening(row.slot));
    }
    settle(); // none of them reaches the server
    EXPECT_EQ(login.count(), 0);
    EXPECT_EQ(relay->ActiveChannelCount(), 0);
    EXPECT_EQ(log.lines.size(), 1);

    // The port still serves: the next proper request takes channel 1.
    auto client = openClient(0, login);
    EXPECT_TRUE(testing_support::waitFor([&] { return log.countOf(line(1, " Created")) == 1; }));
}

TEST(RelayStartUp, PortInUseIsLoggedAndTheOthersListen)
{
    // Another test process may take one of the other ports between the
    // probe and the start; only a start whose sole failure is the squatted
    // port counts, else it is tried again on another base.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const qint32 base = testing_support::findListenBase();
        ASSERT_NE(base, 0);
        QTcpServer squatter;
        if (!squatter.listen(QHostAddress::LocalHost, quint16(base + 2)))
            continue;
        testing_support::LogSink log;
        testing_support::TestRendezvous rendezvous;
        relay::Config config;
        config.loginServerHost = QStringLiteral("127.0.0.1");
        config.listenBase = base;
        relay::Relay relay(config, rendezvous, log.fn());
        relay.Start();
        if (log.lines.filter(QStringLiteral("Cannot Listen")).size() > 1)
            continue;
        EXPECT_EQ(log.lines, (QStringList{QStringLiteral("Cannot Listen on Port ") + QString::number(base + 2),
                                          QStringLiteral("Sockets Listening")}));
        for (int i : {0, 1, 3, 4})
            EXPECT_TRUE(relay.IsListening(i)) << i;
        EXPECT_FALSE(relay.IsListening(2));
        return;
    }
    FAIL() << "no free loopback ports for the relay";
}
