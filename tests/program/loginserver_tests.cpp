// Changing the login server while the relay runs: the next connection to
// the login port goes to the new server, channels already open stay where
// they are.

#include "program.h"
#include "relay_fixture.h"

using fixtures::Flap;
using fixtures::Latin1;
using testing_support::FakeServer;
using testing_support::waitFor;

TEST_F(RelayTest, ANewLoginServerTakesTheNextConnectionAndOpenChannelsStay)
{
    FakeServer second;
    auto before = openClient(0, login);
    ASSERT_EQ(login.count(), 1);

    relay->SetLoginServer(QStringLiteral("127.0.0.1"), second.port());
    const relay::ListenSlot& slot0 = relay->Listener(0);
    EXPECT_TRUE(slot0.blnMonitor);
    EXPECT_EQ(slot0.strHost, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(slot0.lngPort, second.port());

    auto after = openClient(0, second);
    EXPECT_EQ(login.count(), 1) << "the new connection went to the old server";
    EXPECT_EQ(second.count(), 1);

    // Both channels keep relaying, each to its own server and monitored:
    // frames go on whole.
    const QByteArray toFirst = Flap(2, Latin1("to the first server"));
    const QByteArray toSecond = Flap(2, Latin1("to the second server"));
    before->socket.write(toFirst);
    after->socket.write(toSecond);
    ASSERT_TRUE(login.waitForBytes(0, toFirst.size()));
    ASSERT_TRUE(second.waitForBytes(0, toSecond.size()));
    EXPECT_EQ(login.received(0), toFirst);
    EXPECT_EQ(second.received(0), toSecond);

    const QByteArray fromFirst = Flap(2, Latin1("from the first server"));
    login.conn(0)->write(fromFirst);
    ASSERT_TRUE(before->waitForBytes(fromFirst.size()));
    EXPECT_EQ(before->data, fromFirst);
    EXPECT_TRUE(after->data.isEmpty());
    EXPECT_EQ(relay->ActiveChannelCount(), 2);
}

TEST(RelayLoginServer, AServerSetBeforeStartIsWhereStartPointsSlotZero)
{
    FakeServer login;
    testing_support::LogSink log;
    testing_support::TestRendezvous rendezvous;
    relay::Config config;
    config.loginServerHost = QStringLiteral("login.invalid");
    config.listenBase = testing_support::findListenBase();
    relay::Relay relay(config, rendezvous, log.fn());
    relay.SetLoginServer(QStringLiteral("127.0.0.1"), login.port());
    EXPECT_TRUE(relay.Listener(0).strHost.isEmpty()) << "slots stay empty until start-up";
    relay.Start();
    EXPECT_EQ(relay.Listener(0).strHost, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(relay.Listener(0).lngPort, login.port());
    EXPECT_TRUE(relay.Listener(0).blnMonitor);

    testing_support::Client client(quint16(config.listenBase));
    EXPECT_TRUE(login.waitForConnections(1));
    EXPECT_TRUE(client.waitConnected());
}

// The real program, headless: the stored login server is where the login
// port leads, unless the environment overrides it for the run. The host
// stays overridden to 127.0.0.1 throughout, so that even a program that
// ignored the store would only ever reach loopback.
TEST(OstrelProgram, TheLoginPortLeadsToTheStoredServerUnlessTheEnvironmentOverridesIt)
{
    const struct {
        const char* name;
        bool override;
    } rows[] = {{"stored port", false}, {"overridden port", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeServer stored;
        FakeServer overriding;
        testing_support::Program ostrel(overriding.port());
        if (!row.override)
            ostrel.env.remove(QStringLiteral("OSTREL_LOGIN_PORT"));
        ostrel.writeSettings("[Ostrel]\nLoginServer=" + stored.address().toLatin1() + "\n");
        ASSERT_TRUE(ostrel.start()) << ostrel.err().toStdString();

        testing_support::Client client(quint16(ostrel.base));
        FakeServer& expected = row.override ? overriding : stored;
        ASSERT_TRUE(expected.waitForConnections(1)) << ostrel.err().toStdString();
        EXPECT_TRUE(client.waitConnected());
        testing_support::settle(); // the other server gets no connection
        EXPECT_EQ((row.override ? stored : overriding).count(), 0);
    }
}
