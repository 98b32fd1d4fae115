// Through the real program: clients that hang up while the relay has
// stopped reading them (their server does not read) do not hold their
// channels; each ends within a second, and the next client is served.

#include "harness.h"
#include "program.h"

#include <QElapsedTimer>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>


using testing_support::Client;
using testing_support::Program;
using testing_support::unacknowledged;
using testing_support::waitFor;

namespace {

constexpr int Clients = 6;

QByteArray frame()
{
    return fixtures::Flap(2, QByteArray(1000, 'x'));
}


// A login server that accepts and never reads. Its receive buffers are
// small: the system would otherwise let each grow to tens of megabytes
// before the relay's writes to it stall, and the clients would have to fill
// them all first.
class DeafServer {
public:
    DeafServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* conn = m_server.nextPendingConnection()) {
                conn->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
                conn->setReadBufferSize(1);
                m_conns.emplace_back(conn);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    int count() const { return int(m_conns.size()); }

private:
    QTcpServer m_server;
    std::vector<std::unique_ptr<QTcpSocket>> m_conns;
};

TEST(HangUpWhilePausedProgram, ChannelsEndWithinASecondAndTheNextClientIsServed)
{
    DeafServer server;
    Program program(server.port());
    ASSERT_TRUE(program.start()) << program.err().toStdString();
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < Clients; ++i) {
        clients.push_back(std::make_unique<Client>(quint16(program.base)));
        ASSERT_TRUE(clients.back()->waitConnected());
    }
    ASSERT_TRUE(waitFor([&] { return server.count() == Clients; }));

    // Every client sends a chunk at a time, the next only once the relay
    // has taken the last from the system, until the relay stops reading
    // it: a chunk stays unread on the relay's side for 300 ms. Nothing is
    // then on its way behind it, so the hang-up gets through. A chunk fits
    // the relay's empty receive window; each look at the system's table of
    // connections costs milliseconds, so chunks are not made smaller.
    const QByteArray chunk = frame().repeated(64);
    std::vector<QElapsedTimer> stillSince(Clients);
    // Whether the relay has taken the client's bytes from the system, asked
    // again for up to 2 ms: the relay reads in another process.
    const auto taken = [](QTcpSocket& socket) {
        QElapsedTimer clock;
        clock.start();
        while (socket.bytesToWrite() > 0 || unacknowledged(socket) > 0) {
            if (clock.elapsed() > 2)
                return false;
            socket.flush();
        }
        return true;
    };
    ASSERT_TRUE(waitFor([&] {
        bool all = true;
        for (int i = 0; i < Clients; ++i) {
            QTcpSocket& socket = clients[i]->socket;
            for (int burst = 0; burst < 32; ++burst) {
                const bool inHand = taken(socket);
                const qint64 unread = inHand ? testing_support::unreadOnLoopback(quint16(program.base), socket.localPort()) : -1;
                if (!(inHand && unread > 0))
                    stillSince[i].invalidate();
                else if (!stillSince[i].isValid())
                    stillSince[i].start();
                if (!(inHand && unread == 0))
                    break;
                socket.write(chunk);
            }
            all = all && stillSince[i].isValid() && stillSince[i].elapsed() >= 300;
        }
        return all;
    }, 60000)) << "the relay kept reading";

    QElapsedTimer clock;
    clock.start();
    for (auto& client : clients)
        client->socket.disconnectFromHost();
    const auto ended = [&] {
        int n = 0;
        for (const QString& line : program.logLines())
            n += line.endsWith(QStringLiteral(" Terminated")) ? 1 : 0;
        return n;
    };
    EXPECT_TRUE(waitFor([&] { return ended() == Clients; }, 5000)) << program.err().toStdString();
    const qint64 ms = clock.elapsed();
    std::printf("[ time ] %d paused channels ended %lld ms after their clients hung up\n", ended(),
                static_cast<long long>(ms));
    EXPECT_LT(ms, 1000 + 500) << "within a second (and the log's way out)";

    Client next(quint16(program.base));
    EXPECT_TRUE(next.waitConnected());
    EXPECT_TRUE(waitFor([&] { return server.count() == Clients + 1; }));
    ::kill(pid_t(program.pid()), SIGTERM);
    EXPECT_TRUE(program.waitForExit(5000));
}

} // namespace
