// Through the real program: a standard error that nobody reads does not
// stall the relay. Every invitation on a monitored channel makes a log
// line, and far more of them pass than the pipe holds.

#include "harness.h"
#include "program.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

using testing_support::Client;
using testing_support::Program;

namespace {

constexpr qint64 Total = 100LL * 1000 * 1000;
// Writing stays this far ahead of what the relay has taken.
constexpr qint64 Ahead = 4 * 1024 * 1024;
constexpr int StreamMs = 60000;

// A login server that takes one connection and keeps a count and a digest
// of what arrives on it, not the bytes themselves.
class HashingServer {
public:
    HashingServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* conn = m_server.nextPendingConnection()) {
                m_conn.reset(conn);
                QObject::connect(conn, &QTcpSocket::readyRead, conn, [this, conn] {
                    const QByteArray bytes = conn->readAll();
                    received += bytes.size();
                    digest.addData(bytes);
                    if (onData)
                        onData();
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

    qint64 received = 0;
    QCryptographicHash digest{QCryptographicHash::Sha256};
    std::function<void()> onData;

private:
    QTcpServer m_server;
    std::unique_ptr<QTcpSocket> m_conn;
};

// One piece of the stream: an invitation (logged, "Direct Connect Requested
// on Port 4443"), then a plain frame numbered i, so that a lost, doubled or
// reordered piece shows in the digest. The invitation goes on unchanged:
// the Replace Port is 4443 and the address is not known.
QByteArray piece(qint64 i)
{
    QByteArray payload(8000, char('a' + i % 26));
    payload.replace(0, 8, QByteArray::number(i, 16).rightJustified(8, '0'));
    return fixtures::ReferenceInvitation() + fixtures::Flap(2, payload);
}

TEST(UnreadStandardErrorProgram, AHundredMegabytesThroughAMonitoredChannelStillArrive)
{
    HashingServer server;
    Program program(server.port());
    program.unreadStandardError = true;
    ASSERT_TRUE(program.start());

    Client client(quint16(program.base));
    ASSERT_TRUE(client.waitConnected());
    QCryptographicHash sent(QCryptographicHash::Sha256);
    qint64 written = 0;
    qint64 next = 0;
    const auto topUp = [&] {
        while (written < Total && client.socket.bytesToWrite() < Ahead) {
            const QByteArray bytes = piece(next++);
            sent.addData(bytes);
            written += bytes.size();
            client.socket.write(bytes);
        }
    };
    QObject::connect(&client.socket, &QTcpSocket::bytesWritten, &client, topUp);
    topUp();

    // The event loop runs without pause until the last byte is in: a wait
    // that looks only every few milliseconds would measure itself.
    const auto arrived = [&] { return written >= Total && server.received >= written; };
    QEventLoop loop;
    server.onData = [&] {
        if (arrived())
            loop.quit();
    };
    QTimer::singleShot(StreamMs, &loop, &QEventLoop::quit);
    if (!arrived())
        loop.exec();
    EXPECT_TRUE(arrived())
        << server.received << " of " << written << " bytes arrived";
    EXPECT_EQ(server.received, written);
    EXPECT_EQ(server.digest.result().toHex(), sent.result().toHex());
    // Far more log lines were made than a pipe (64 KiB) and the echo's
    // backlog hold together.
    EXPECT_GT(next * qint64(sizeof("00:00:00 Direct Connect Requested on Port 4443")), 8 * 65536);

    // The end of the run does not wait on standard error either.
    ASSERT_TRUE(program.running());
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(program.pid()), SIGTERM);
    ASSERT_TRUE(program.waitForExit(10000));
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace
