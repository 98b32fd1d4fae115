#pragma once

// Loopback fixtures for the tests: fake servers and clients on 127.0.0.1,
// and waits on conditions with a timeout.

#include <QByteArray>
#include <QCoreApplication>
#include <QHostAddress>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QSocketNotifier>

#include <functional>
#include <ostream>
#include <memory>
#include <vector>

#include "fixtures.h" // readable test output for Qt types

namespace testing_support {

inline constexpr int WaitMs = 10000;

// Waits, running the event loop, until pred holds or WaitMs pass.
inline bool waitFor(const std::function<bool()>& pred, int timeoutMs = WaitMs)
{
    return QTest::qWaitFor(pred, timeoutMs);
}

// Runs the event loop for a short while, for a check that something does
// NOT happen: the events already under way (bytes and hang-ups on loopback,
// queued signals) are handled within a few turns of the loop, and 100 ms
// leaves room for a loaded machine. Everything else waits on its condition.
inline void settle(int ms = 100)
{
    QTest::qWait(ms);
}

#ifndef Q_OS_WIN
// Linux only, like the tests that use them.
// Bytes this end has handed to the system that the peer has not yet
// acknowledged (sent or not).
int unacknowledged(QTcpSocket& socket);
// Bytes that have arrived on the loopback connection whose local end is
// localPort and remote end remotePort and that its owner (in any process)
// has not read, as /proc/net/tcp tells; -1 when no such connection is listed.
qint64 unreadOnLoopback(quint16 localPort, quint16 remotePort);
// Connects to 127.0.0.1:remotePort (in any process) still waiting for the
// answer to their SYN, as /proc/net/tcp tells: a connect to a StalledServer
// counts from the moment it is made until the server takes it.
int connectingTo(quint16 remotePort);
// The local ends ("0100007F:port" as /proc/net/tcp writes them) of the
// sockets (in any process) whose remote end is 127.0.0.1:remotePort, in the
// state given as the table writes it ("01" connected, "05" FIN-WAIT-2), or
// in any state when it is empty.
QSet<QByteArray> socketsTowards(quint16 remotePort, const QByteArray& state = {});
// Whether a socket (of any process) listens on 127.0.0.1:port, as
// /proc/net/tcp tells.
bool listeningOnLoopback(quint16 port);
#endif

// "127.0.0.1:port", as the relay's settings and frames write an address.
inline QString loopbackAddress(qint32 port)
{
    return QStringLiteral("127.0.0.1:") + QString::number(port);
}

// Five consecutive free loopback ports, different for every test process so
// that tests can run in parallel.
qint32 findListenBase();

// A fake service: accepts on 127.0.0.1 and keeps every connection and what
// arrived on it.
class FakeServer : public QObject {
public:
    FakeServer();
    // Listens on 127.0.0.1:port instead of a port the system picks; port()
    // is 0 when that port could not be had.
    explicit FakeServer(quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    QString address() const { return loopbackAddress(port()); }

    int count() const { return int(m_conns.size()); }
    QTcpSocket* conn(int i) const { return m_conns.at(i).socket; }
    QByteArray& received(int i) { return m_conns.at(i).data; }
    bool waitForConnections(int n) { return waitFor([&] { return count() >= n; }); }
    bool waitForBytes(int i, qsizetype n)
    {
        return waitFor([&] { return count() > i && received(i).size() >= n; });
    }

    // Bytes sent to each new connection as soon as it is accepted.
    QByteArray greeting;

private:
    struct Conn {
        QTcpSocket* socket;
        QByteArray data;
    };
    QTcpServer m_server;
    std::vector<Conn> m_conns;
};

// A local client of the relay.
class Client : public QObject {
public:
    explicit Client(quint16 port, const QHostAddress& from = QHostAddress(QStringLiteral("127.0.0.1")));
    QTcpSocket socket;
    QByteArray data;
    bool closed = false;
    bool waitForBytes(qsizetype n) { return waitFor([&] { return data.size() >= n; }); }
    bool waitForClose() { return waitFor([&] { return closed; }); }
    bool waitConnected()
    {
        return waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState || closed; }) &&
               socket.state() == QAbstractSocket::ConnectedState;
    }
};

// A listening socket whose accept queue is full, so that a connect to it
// stalls (the kernel drops its SYNs) until release() makes room.
class StalledServer {
public:
    StalledServer();
    ~StalledServer();
    quint16 port() const { return m_port; }
    QString address() const { return loopbackAddress(m_port); }
    // Accepts the queued connections, so the stalled connect goes through at
    // its next SYN retry.
    void release();
    // Closes the listening socket: the stalled connect is refused at its next retry.
    void refuse();

private:
    void acceptAll();

    qintptr m_fd = -1;
    quint16 m_port = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<qintptr> m_fillers;
    std::vector<qintptr> m_accepted;
};

// Steps run from a timer, one after another, each once its condition holds.
// While the relay waits for an upstream connection the test body does not
// get control back, but timers still fire, so scenarios that happen during
// a wait are written as a script.
class Script : public QObject {
public:
    struct Step {
        const char* name;
        std::function<bool()> ready;
        std::function<void()> act;
    };
    explicit Script(std::vector<Step> steps, int stepTimeoutMs = 20000);
    // Runs the steps; returns an empty text when all ran, else what failed.
    // onFailure runs when a step times out, to unblock whatever waits.
    QString run(const std::function<void()>& onFailure = {});

private:
    void tick();

    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    int m_stepTimeoutMs;
    qint64 m_stepStarted = 0;
    QString m_failure;
    bool m_done = false;
    std::function<void()> m_onFailure;
    QTimer m_timer;
};

// A loopback port that refuses every connection for as long as this lives:
// a socket is bound to it but never listens, so no other socket can take it.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    quint16 port() const { return m_port; }
    QString address() const { return loopbackAddress(m_port); }

private:
    qintptr m_fd = -1;
    quint16 m_port = 0;
};

// The relay's log as it was written.
struct LogSink {
    QStringList lines;
    // Called with each line as it is written, to look at the relay right then.
    std::function<void(const QString&)> onLine;
    std::function<void(const QString&)> fn()
    {
        return [this](const QString& line) {
            lines.append(line);
            if (onLine)
                onLine(line);
        };
    }
    int countOf(const QString& line) const { return int(lines.count(line)); }
};

// The whole log of a run that ends while two connection requests wait for
// the same stalled upstream, the second taken inside the first one's wait:
// both channels end, then both waits fail, the nested one first.
inline QStringList endOfRunWithNestedWaits()
{
    return {
        QStringLiteral("Sockets Listening"),
        QStringLiteral("Channel #1 Terminated"),
        QStringLiteral("Channel #2 Terminated"),
        QStringLiteral("Channel #2 Init Failed"),
        QStringLiteral("Channel #1 Init Failed"),
    };
}

} // namespace testing_support
