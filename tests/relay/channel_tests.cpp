#include "relay_fixture.h"

#include <QRandomGenerator>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

using testing_support::Client;
using testing_support::FakeServer;
using testing_support::settle;
using testing_support::waitFor;

namespace {

QByteArray randomBytes(qsizetype n, quint32 seed)
{
    QByteArray bytes(n, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (qsizetype i = 0; i < n; ++i)
        bytes[i] = char(gen.bounded(256));
    return bytes;
}

} // namespace

TEST_F(RelayTest, UnmonitoredChannelRelaysBytesBothWaysUnchanged)
{
    FakeServer server;
    relay->NewListen(server.address(), false);
    auto client = openClient(1, server);
    ASSERT_TRUE(waitFor([&] { return log.countOf(line(1, " Created")) == 1; }));
    EXPECT_FALSE(relay->ChannelState(1).blnMonitor);

    const QByteArray up = randomBytes(300 * 1024, 1);
    const QByteArray down = randomBytes(200 * 1024, 2);
    client->socket.write(up);
    server.conn(0)->write(down);
    ASSERT_TRUE(server.waitForBytes(0, up.size()));
    ASSERT_TRUE(client->waitForBytes(down.size()));
    EXPECT_EQ(server.received(0), up);
    EXPECT_EQ(client->data, down);

    client->socket.disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return log.countOf(line(1, " Terminated")) == 1; }));
    EXPECT_TRUE(waitFor([&] { return server.conn(0)->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_FALSE(relay->ChannelState(1).blnActive);
    EXPECT_EQ(relay->ClientSocket(1), nullptr);
    EXPECT_EQ(relay->ServerSocket(1), nullptr);
}

TEST_F(RelayTest, LoginChannelIsMonitoredAndPassesWhatTheServerSaysFirst)
{
    // The service greets every new connection before the client speaks.
    const QByteArray hello = QByteArray::fromHex("2a0100000004 00000001");
    login.greeting = hello;
    auto client = openClient(0, login);
    ASSERT_TRUE(client->waitForBytes(hello.size()));
    EXPECT_EQ(client->data, hello);
    EXPECT_TRUE(relay->ChannelState(1).blnMonitor);
    EXPECT_EQ(log.lines, (QStringList{QStringLiteral("Sockets Listening"), line(1, " Created")}));

    const QByteArray frame = QByteArray::fromHex("2a0100010004 00000001");
    client->socket.write(frame);
    ASSERT_TRUE(login.waitForBytes(0, frame.size()));
    EXPECT_EQ(login.received(0), frame);
}

TEST_F(RelayTest, TakesTheLowestFreeNumberAndReusesIt)
{
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 3; ++i)
        clients.push_back(openClient(0, login));
    ASSERT_TRUE(waitFor([&] { return log.countOf(line(3, " Created")) == 1; }));

    clients[1]->socket.disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return log.countOf(line(2, " Terminated")) == 1; }));
    clients.push_back(openClient(0, login));
    ASSERT_TRUE(waitFor([&] { return log.countOf(line(2, " Created")) == 2; }));
    EXPECT_EQ(relay->ActiveChannelCount(), 3);
}

TEST_F(RelayTest, RefusedUpstreamLogsTerminatedThenInitFailed)
{
    testing_support::RefusingPort refusing;
    relay->NewListen(refusing.address(), true);
    Client client(port(1));
    ASSERT_TRUE(client.waitForClose());
    ASSERT_TRUE(waitFor([&] { return log.lines.size() >= 3; }));
    EXPECT_EQ(log.lines.mid(1), (QStringList{line(1, " Terminated"), line(1, " Init Failed")}));
    EXPECT_TRUE(relay->IsListening(1));
    EXPECT_EQ(relay->ActiveChannelCount(), 0);

    // The number is free again and the login port unaffected.
    auto next = openClient(0, login);
    EXPECT_TRUE(waitFor([&] { return log.countOf(line(1, " Created")) == 1; }));
}

// The reason goes beside the "Init Failed" line, naming the server that this
// channel asked even when the slot has been pointed elsewhere since; the
// log callback still sees the same lines in the same order.
TEST_F(RelayTest, AnInitFailureKeepsItsReasonBesideItsLine)
{
    struct Detailed {
        QString line;
        QString detail;
    };
    std::vector<Detailed> detailed;
    relay->SetDetailLog([&](const QString& text, const QString& detail) {
        detailed.push_back({text, detail});
        log.fn()(text);
    });
    testing_support::RefusingPort refusing;
    struct Row {
        const char* name;
        QString host;
        qint32 port;
        QString detail;
    };
    const Row rows[] = {
        {"refused", QStringLiteral("127.0.0.1"), refusing.port(), refusing.address() + QStringLiteral(": Connection refused")},
        {"port out of range", QStringLiteral("127.0.0.1"), 70000, QStringLiteral("127.0.0.1:70000: Port out of range")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        detailed.clear();
        log.lines.clear();
        relay->SetLoginServer(row.host, row.port);
        Client client(port(0));
        ASSERT_TRUE(client.waitForClose());
        ASSERT_TRUE(waitFor([&] { return !detailed.empty(); }));
        relay->SetLoginServer(QStringLiteral("127.0.0.1"), login.port());
        ASSERT_EQ(detailed.size(), 1u);
        EXPECT_EQ(detailed[0].line, line(1, " Init Failed"));
        EXPECT_EQ(detailed[0].detail, row.detail);
        EXPECT_EQ(log.lines, (QStringList{line(1, " Terminated"), line(1, " Init Failed")}));
    }
    // A channel that is made has no failure to report.
    auto next = openClient(0, login);
    ASSERT_TRUE(waitFor([&] { return log.countOf(line(1, " Created")) == 1; }));
    EXPECT_EQ(detailed.size(), 1u);
}

TEST_F(RelayTest, ResetAndCloseOfOneChannelTearItDownOnce)
{
    struct Row {
        const char* name;
        std::function<void(Client&, FakeServer&)> hangUp;
    };
    const Row rows[] = {
        {"client resets", [](Client& c, FakeServer&) { c.socket.abort(); }},
        {"client closes", [](Client& c, FakeServer&) { c.socket.disconnectFromHost(); }},
        {"server closes", [](Client&, FakeServer& s) { s.conn(s.count() - 1)->disconnectFromHost(); }},
        {"server resets", [](Client&, FakeServer& s) { s.conn(s.count() - 1)->abort(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        log.lines.clear();
        auto client = openClient(0, login);
        ASSERT_TRUE(waitFor([&] { return log.countOf(line(1, " Created")) == 1; }));
        row.hangUp(*client, login);
        ASSERT_TRUE(waitFor([&] { return log.countOf(line(1, " Terminated")) == 1; }));
        settle(); // no second line may follow
        EXPECT_EQ(log.lines, (QStringList{line(1, " Created"), line(1, " Terminated")}));
        EXPECT_EQ(relay->ActiveChannelCount(), 0);
    }
}

TEST_F(RelayTest, BytesSentJustBeforeAHangUpStillArrive)
{
    FakeServer server;
    relay->NewListen(server.address(), false);
    auto client = openClient(1, server);
    ASSERT_TRUE(waitFor([&] { return log.countOf(line(1, " Created")) == 1; }));
    const QByteArray tail = randomBytes(768 * 1024, 3);
    server.conn(0)->write(tail);
    server.conn(0)->disconnectFromHost();
    ASSERT_TRUE(client->waitForClose());
    EXPECT_EQ(client->data.size(), tail.size());
    EXPECT_EQ(client->data, tail);
}

TEST_F(RelayTest, FailedSendTearsTheChannelDownAndTheHandlerCarriesOn)
{
    FakeServer server;
    relay->NewListen(server.address(), false);
    auto client = openClient(1, server);
    ASSERT_TRUE(waitFor([&] { return log.countOf(line(1, " Created")) == 1; }));
    // The client side goes away without the relay hearing of it, so the next
    // forward fails at the send.
    relay->ClientSocket(1)->shutDown();
    server.conn(0)->write("lost");
    ASSERT_TRUE(waitFor([&] { return log.countOf(line(1, " Terminated")) == 1; }));
    settle(); // the channel ends once
    EXPECT_EQ(log.countOf(line(1, " Terminated")), 1);
    EXPECT_FALSE(relay->ChannelState(1).blnActive);
    EXPECT_TRUE(waitFor([&] { return server.conn(0)->state() == QAbstractSocket::UnconnectedState; }));
}

TEST_F(RelayTest, All256NumbersInUseRefuseThe257thRequest)
{
#ifdef Q_OS_UNIX
    // Windows keeps no such limit on sockets.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 2048) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4096);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
#endif
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < relay::MaxChannels; ++i) {
        clients.push_back(std::make_unique<Client>(port(0)));
        if (i % 32 == 31) {
            ASSERT_TRUE(waitFor([&] { return relay->ActiveChannelCount() == i + 1; }));
        }
    }
    ASSERT_TRUE(waitFor([&] { return log.countOf(line(256, " Created")) == 1; }));
    const qsizetype linesBefore = log.lines.size();

    Client extra(port(0));
    EXPECT_TRUE(extra.waitForClose());
    settle(); // no line, no connection upstream for it
    EXPECT_EQ(log.lines.size(), linesBefore);
    EXPECT_EQ(login.count(), relay::MaxChannels);

    // Freeing one number lets the next request in under that number.
    clients[99]->socket.disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return log.countOf(line(100, " Terminated")) == 1; }));
    Client again(port(0));
    EXPECT_TRUE(waitFor([&] { return log.countOf(line(100, " Created")) == 2; }));
}

TEST_F(RelayTest, StopClosesTheListenersAndLeavesOpenChannelsToTheEnd)
{
    FakeServer other;
    relay->NewListen(other.address(), false);
    auto open = openClient(1, other);
    relay->Stop();
    relay->Stop();
    EXPECT_EQ(log.lines, (QStringList{QStringLiteral("Sockets Listening"), line(1, " Created")}));
    for (int i = 0; i < relay::ListenerCount; ++i)
        EXPECT_FALSE(relay->IsListening(i)) << "listener " << i;
    Client late(port(0));
    EXPECT_TRUE(late.waitForClose());
    EXPECT_EQ(login.count(), 0);

    // The open channel still relays until the relay itself ends.
    open->socket.write("after stop");
    ASSERT_TRUE(other.waitForBytes(0, 10));
    EXPECT_EQ(other.received(0), QByteArray("after stop"));
}

// The clients connected are the monitored channels whose client has been
// accepted: the login and main connections. A channel made through a
// service redirect (unmonitored) belongs to a client already counted. Each
// change of the count is told once.
TEST_F(RelayTest, CountsTheMonitoredChannelsAsClientsAndTellsEachChange)
{
    FakeServer main;
    FakeServer service;
    relay->NewListen(main.address(), true);     // as for a login reply: slot 1
    relay->NewListen(service.address(), false); // as for a service redirect: slot 2
    QList<int> told;
    QObject::connect(relay.get(), &relay::Relay::ClientsChanged, relay.get(),
                     [&] { told.append(relay->ClientCount()); });
    EXPECT_EQ(relay->ClientCount(), 0);

    auto signOn = openClient(0, login);
    ASSERT_TRUE(waitFor([&] { return relay->ClientCount() == 1; }));
    auto mainLink = openClient(1, main);
    ASSERT_TRUE(waitFor([&] { return relay->ClientCount() == 2; }));
    auto serviceLink = openClient(2, service);
    ASSERT_TRUE(waitFor([&] { return log.countOf(line(3, " Created")) == 1; }));
    EXPECT_EQ(relay->ClientCount(), 2) << "the redirected connection is no client of its own";

    serviceLink->socket.disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return log.countOf(line(3, " Terminated")) == 1; }));
    signOn->socket.disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return relay->ClientCount() == 1; }));
    main.conn(0)->close(); // the service ends the main connection
    ASSERT_TRUE(waitFor([&] { return relay->ClientCount() == 0; }));
    EXPECT_EQ(told, (QList<int>{1, 2, 1, 0}));
}
