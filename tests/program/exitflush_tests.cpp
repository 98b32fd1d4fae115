// The end of the run loses nothing the relay has already read: bytes queued
// for a peer that reads reach it before the sockets close, within the exit's
// two seconds; what a peer does not take in that time is counted on
// standard error.

#include "harness.h"
#include "program.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include <sys/socket.h>

using testing_support::Client;
using testing_support::Program;
using testing_support::unacknowledged;
using testing_support::waitFor;

namespace {

constexpr qint64 WholeExitMs = 2000;
// Frames of 1000 data bytes on FLAP channel 2, numbered, so that any loss
// or reordering shows: 16 MB, far more than the system's buffers and the
// relay's backlog hold, so that the relay stops reading the client.
constexpr int FrameCount = 16000;

QByteArray frames()
{
    QByteArray stream;
    for (int i = 0; i < FrameCount; ++i)
        stream += fixtures::Flap(2, QByteArray(1000, char('a' + i % 26)), i);
    return stream;
}


// A login server that takes little into its receive buffer and does not
// read until told: the relay's queue towards it grows.
class SlowServer {
public:
    SlowServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        // Accepted connections inherit the listening socket's buffer size.
        const int small = 32 * 1024;
        ::setsockopt(int(m_server.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            m_conn.reset(m_server.nextPendingConnection());
            m_conn->setReadBufferSize(1);
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    bool connected() const { return m_conn != nullptr; }
    // Reads everything from now on, as fast as it comes (its receive buffer
    // is small); true once the connection has closed.
    bool readUntilClosed(int timeoutMs)
    {
        m_conn->setReadBufferSize(0);
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            received += m_conn->readAll();
            if (m_conn->state() == QAbstractSocket::UnconnectedState)
                return true;
            if (clock.elapsed() > timeoutMs)
                return false;
        }
    }
    QByteArray received;

private:
    QTcpServer m_server;
    std::unique_ptr<QTcpSocket> m_conn;
};

class ExitFlush : public ::testing::Test {
protected:
    // Has a client send the stream through the program until the relay
    // stops reading it; leaves in readByRelay how much of it the relay has
    // taken from the system.
    void sendThrough()
    {
        ASSERT_TRUE(program.start()) << program.err().toStdString();
        client = std::make_unique<Client>(quint16(program.base));
        ASSERT_TRUE(waitFor([&] { return server.connected(); }));
        ASSERT_TRUE(client->waitConnected());
        client->socket.write(stream);
        // Still once every look over 100 ms finds the same.
        qint64 last = -1;
        QElapsedTimer unchanged;
        unchanged.start();
        ASSERT_TRUE(waitFor([&] {
            const qint64 unread = testing_support::unreadOnLoopback(quint16(program.base), client->socket.localPort());
            const qint64 now = unread < 0 ? -1
                                          : stream.size() - client->socket.bytesToWrite() -
                                                unacknowledged(client->socket) - unread;
            if (now != last) {
                last = now;
                unchanged.restart();
            }
            return now > 0 && unchanged.elapsed() >= 100;
        }, 20000)) << "the relay never stopped reading";
        readByRelay = last;
        ASSERT_LT(readByRelay, stream.size());
        std::printf("[ bytes ] the relay has read %lld of %lld\n", static_cast<long long>(readByRelay),
                    static_cast<long long>(stream.size()));
    }

    // The count the program wrote on standard error; 0 without the line.
    qint64 droppedCount() const
    {
        const QRegularExpression line(QStringLiteral("ostrel: (\\d+) bytes already read were not delivered at exit"));
        const QRegularExpressionMatch match = line.match(program.err());
        return match.hasMatch() ? match.captured(1).toLongLong() : 0;
    }

    qint64 terminateAndTime()
    {
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(program.pid()), SIGTERM);
        EXPECT_TRUE(program.waitForExit(10000));
        const qint64 ms = clock.elapsed();
        std::printf("[ time ] gone %lld ms after SIGTERM\n", static_cast<long long>(ms));
        return ms;
    }

    const QByteArray stream = frames();
    SlowServer server;
    Program program{server.port()};
    std::unique_ptr<Client> client;
    qint64 readByRelay = 0;
};

TEST_F(ExitFlush, BytesQueuedForAReadingPeerReachItBeforeTheEnd)
{
    sendThrough();
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(program.pid()), SIGTERM);
    // The server reads again right after the signal, as a live one would.
    EXPECT_TRUE(server.readUntilClosed(10000));
    EXPECT_TRUE(program.waitForExit(10000));
    std::printf("[ time ] gone %lld ms after SIGTERM\n", static_cast<long long>(clock.elapsed()));
    EXPECT_LT(clock.elapsed(), WholeExitMs);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(stream.startsWith(server.received)) << "bytes changed or out of order";
    // Only the beginning of a frame that never became whole stays behind:
    // the monitored channel passes whole frames alone, and counts the rest.
    const qint64 behind = droppedCount();
    std::printf("[ bytes ] %lld of a last frame left behind\n", static_cast<long long>(behind));
    EXPECT_LT(behind, stream.size() / FrameCount);
    EXPECT_EQ(server.received.size() + behind, readByRelay) << "every byte the relay read";
}

TEST_F(ExitFlush, WhatAPeerDoesNotTakeInTimeIsCountedOnStandardError)
{
    sendThrough();
    EXPECT_LT(terminateAndTime(), WholeExitMs);
    EXPECT_EQ(program.exitCode(), 0);
    const qint64 dropped = droppedCount();
    server.readUntilClosed(10000);
    std::printf("[ bytes ] %lld dropped, %lld delivered of %lld\n", static_cast<long long>(dropped),
                static_cast<long long>(server.received.size()), static_cast<long long>(stream.size()));
    EXPECT_TRUE(stream.startsWith(server.received));
    EXPECT_GT(dropped, 0);
    EXPECT_EQ(server.received.size() + dropped, readByRelay) << "every byte the relay read is delivered or counted";
}

} // namespace
