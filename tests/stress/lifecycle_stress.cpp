// Channels made and torn down by the thousand, and peers that vanish in the
// middle of a frame.

#include "peers.h"
#include "relay_fixture.h"

#include <sys/socket.h>

#include <map>

using namespace stress;
using testing_support::Client;
using testing_support::FakeServer;

namespace {

constexpr int Cycles = 2000;
constexpr int VanishingChannels = 16;

// Makes the next close of the socket send a reset instead of a FIN, as when
// a peer's host drops the connection.
void resetOnClose(QTcpSocket& socket)
{
    linger hard{1, 0};
    ::setsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

bool isClosed(const QTcpSocket* s)
{
    return s->state() == QAbstractSocket::UnconnectedState;
}

QByteArray hello(quint32 id)
{
    return Stream(Kind::Flap, id, Direction::Up, 64).read(Stream::HelloSize(Kind::Flap));
}

QByteArray someFrames(Rng& rng, int count)
{
    QByteArray frames;
    for (int i = 0; i < count; ++i)
        frames += MakeFrame(rng, PickFrameSize(rng), quint16(i));
    return frames;
}

} // namespace

class LifecycleTest : public RelayTest {
protected:
    void SetUp() override
    {
        RaiseFdLimit(4096);
        RelayTest::SetUp();
        relay->NewListen(server.address(), true);  // slot 1
        relay->NewListen(server.address(), false); // slot 2
        relay->NewListen(refusing.address(), true); // slot 3
    }

    // Every record free and empty, no socket left.
    void expectTableFree()
    {
        EXPECT_EQ(relay->ActiveChannelCount(), 0);
        for (int n = 1; n <= relay::MaxChannels; ++n) {
            const relay::ChannelInfo& c = relay->ChannelState(n);
            const relay::ChannelFlow& f = relay->FlowState(n);
            if (c.blnActive || !f.strInBuf().isEmpty() || !f.strOutBuf().isEmpty() || relay->ClientSocket(n)
                || relay->ServerSocket(n)) {
                ADD_FAILURE() << "channel " << n << " not free";
                return;
            }
        }
    }

    FakeServer server;
    testing_support::RefusingPort refusing;
};

TEST_F(LifecycleTest, ThousandsOfChannelsLeaveNoDescriptorOrRecordBehind)
{
    Rng rng(1);
    const QByteArray ask = MakeFrame(rng, 120, 1);
    const QByteArray answer = MakeFrame(rng, 300, 2);
    struct Ending {
        const char* name;
        int slot;
        bool upstreamRefused;
        std::function<void(Client&, QTcpSocket& upstream)> hangUp;
    };
    const std::vector<Ending> endings = {
        {"client closes", 1, false, [](Client& c, QTcpSocket&) { c.socket.disconnectFromHost(); }},
        {"client resets", 1, false, [](Client& c, QTcpSocket&) { resetOnClose(c.socket); c.socket.abort(); }},
        {"server closes", 1, false, [](Client&, QTcpSocket& s) { s.disconnectFromHost(); }},
        {"server resets", 1, false, [](Client&, QTcpSocket& s) { resetOnClose(s); s.abort(); }},
        {"unmonitored, client closes", 2, false, [](Client& c, QTcpSocket&) { c.socket.disconnectFromHost(); }},
        {"unmonitored, server closes", 2, false, [](Client&, QTcpSocket& s) { s.disconnectFromHost(); }},
        {"upstream refuses", 3, true, {}},
    };

    int refused = 0;
    auto cycle = [&](const Ending& e) {
        SCOPED_TRACE(e.name);
        const int terminatedBefore = log.countOf(line(1, " Terminated"));
        Client client(port(e.slot));
        if (e.upstreamRefused) {
            ASSERT_TRUE(pumpUntil([&] { return client.closed; }));
            ASSERT_TRUE(pumpUntil([&] { return log.countOf(line(1, " Init Failed")) == refused + 1; }));
            ++refused;
            return;
        }
        const int conn = server.count();
        ASSERT_TRUE(pumpUntil([&] { return server.count() > conn && client.socket.state() == QAbstractSocket::ConnectedState; }));
        client.socket.write(ask);
        ASSERT_TRUE(pumpUntil([&] { return server.received(conn).size() >= ask.size(); }));
        ASSERT_EQ(server.received(conn), ask);
        server.conn(conn)->write(answer);
        ASSERT_TRUE(pumpUntil([&] { return client.data.size() >= answer.size(); }));
        ASSERT_EQ(client.data, answer);
        e.hangUp(client, *server.conn(conn));
        ASSERT_TRUE(pumpUntil([&] {
            return log.countOf(line(1, " Terminated")) == terminatedBefore + 1 && client.closed && isClosed(server.conn(conn));
        }));
        server.received(conn).clear();
    };

    // One round first, so that what Qt opens once and keeps is not counted.
    for (const Ending& e : endings)
        cycle(e);
    flushDeferred();
    const int fdsBefore = OpenFdCount();
    const qsizetype relayObjectsBefore = relay->findChildren<QObject*>().size();
    const qsizetype appObjectsBefore = QCoreApplication::instance()->children().size();
    const int createdBefore = log.countOf(line(1, " Created"));
    const int refusedBefore = refused;

    for (int i = 0; i < Cycles && !HasFatalFailure(); ++i)
        cycle(endings[std::size_t(i) % endings.size()]);
    ASSERT_FALSE(HasFatalFailure());

    // Every channel took number 1 again: each was gone before the next came.
    const int refusedNow = refused - refusedBefore;
    EXPECT_EQ(log.countOf(line(1, " Created")) - createdBefore, Cycles - refusedNow);
    EXPECT_EQ(log.countOf(line(2, " Created")), 0);
    EXPECT_GT(refusedNow, 0);
    EXPECT_TRUE(pumpUntil([&] {
        flushDeferred();
        return OpenFdCount() <= fdsBefore;
    }, 10000));
    EXPECT_EQ(OpenFdCount(), fdsBefore);
    EXPECT_EQ(relay->findChildren<QObject*>().size(), relayObjectsBefore);
    EXPECT_EQ(QCoreApplication::instance()->children().size(), appObjectsBefore);
    expectTableFree();
    for (int i = 0; i < relay::ListenerCount; ++i)
        EXPECT_TRUE(relay->IsListening(i)) << "port " << i;
}

TEST_F(LifecycleTest, PeersThatVanishMidFrameEndTheirChannelOnceAndNothingElse)
{
    struct Row {
        const char* name;
        int slot;
        bool clientVanishes;
        bool reset;
    };
    const Row rows[] = {
        {"monitored, client closes mid-frame", 1, true, false},
        {"monitored, client resets mid-frame", 1, true, true},
        {"monitored, server closes mid-frame", 1, false, false},
        {"monitored, server resets mid-frame", 1, false, true},
        // Unmonitored channels know no frames: the piece still goes through.
        {"unmonitored, client closes mid-frame", 2, true, false},
        {"unmonitored, server closes mid-frame", 2, false, false},
    };
    Rng rng(77);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        log.lines.clear();
        const int firstConn = server.count();
        std::vector<std::unique_ptr<Client>> clients;
        std::vector<QByteArray> up, down, piece;
        for (int i = 0; i < VanishingChannels; ++i) {
            clients.push_back(std::make_unique<Client>(port(row.slot)));
            up.push_back(hello(quint32(i)) + someFrames(rng, 3));
            down.push_back(someFrames(rng, 3));
            // Cut anywhere: inside the header or inside the data.
            const QByteArray next = MakeFrame(rng, PickFrameSize(rng) + 10, 9);
            piece.push_back(next.left(rng.between(1, quint32(next.size() - 1))));
        }
        ASSERT_TRUE(pumpUntil([&] { return server.count() == firstConn + VanishingChannels; }));
        for (int i = 0; i < VanishingChannels; ++i)
            clients[i]->socket.write(up[i]);
        // Which upstream connection is whose: the hello names the client.
        std::map<int, QTcpSocket*> upstream;
        std::map<int, int> connOf;
        ASSERT_TRUE(pumpUntil([&] {
            for (int c = firstConn; c < server.count(); ++c)
                if (server.received(c).size() < Stream::HelloSize(Kind::Flap))
                    return false;
            return true;
        }));
        for (int c = firstConn; c < server.count(); ++c) {
            const int id = int(Stream::HelloId(Kind::Flap, server.received(c).constData()));
            upstream[id] = server.conn(c);
            connOf[id] = c;
        }
        ASSERT_EQ(upstream.size(), std::size_t(VanishingChannels));
        for (int i = 0; i < VanishingChannels; ++i)
            upstream[i]->write(down[i]);
        ASSERT_TRUE(pumpUntil([&] {
            for (int i = 0; i < VanishingChannels; ++i)
                if (server.received(connOf[i]).size() < up[i].size() || clients[i]->data.size() < down[i].size())
                    return false;
            return true;
        }));

        for (int i = 0; i < VanishingChannels; ++i) {
            QTcpSocket& vanishing = row.clientVanishes ? clients[i]->socket : *upstream[i];
            vanishing.write(piece[i]);
            vanishing.flush();
            if (row.reset) {
                resetOnClose(vanishing);
                vanishing.abort();
            } else {
                vanishing.disconnectFromHost();
            }
        }
        ASSERT_TRUE(pumpUntil([&] {
            for (int i = 0; i < VanishingChannels; ++i)
                if (!clients[i]->closed || !isClosed(upstream[i]))
                    return false;
            return relay->ActiveChannelCount() == 0;
        }));
        pumpFor(100); // no second line, no byte after the hang-up may follow

        const bool monitored = row.slot == 1;
        for (int i = 0; i < VanishingChannels; ++i) {
            SCOPED_TRACE(i);
            const QByteArray& seen = row.clientVanishes ? server.received(connOf[i]) : clients[i]->data;
            const QByteArray& whole = row.clientVanishes ? up[i] : down[i];
            EXPECT_EQ(seen, monitored ? whole : whole + piece[i]);
        }
        for (int n = 1; n <= VanishingChannels; ++n)
            EXPECT_EQ(log.countOf(line(n, " Terminated")), 1) << "channel " << n;
        EXPECT_EQ(log.lines.size(), 2 * VanishingChannels);
        expectTableFree();

        // The numbers are taken again, with nothing left over from the piece.
        Client next(port(row.slot));
        ASSERT_TRUE(pumpUntil([&] { return server.count() == firstConn + VanishingChannels + 1; }));
        const QByteArray frame = someFrames(rng, 1);
        next.socket.write(frame);
        server.conn(server.count() - 1)->write(frame);
        ASSERT_TRUE(pumpUntil([&] {
            return server.received(server.count() - 1).size() >= frame.size() && next.data.size() >= frame.size();
        }));
        EXPECT_EQ(server.received(server.count() - 1), frame);
        EXPECT_EQ(next.data, frame);
        EXPECT_EQ(log.countOf(line(1, " Created")), 2);
        next.socket.disconnectFromHost();
        ASSERT_TRUE(pumpUntil([&] { return relay->ActiveChannelCount() == 0; }));
    }
}
