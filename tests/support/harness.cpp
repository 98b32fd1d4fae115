#include "harness.h"

#include <QDateTime>
#include <QFile>

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <linux/sockios.h>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace testing_support {

namespace {

// The few raw socket calls of the fixtures below, in Winsock's form and in
// POSIX's. Qt's sockets cannot make a listener with a full accept queue or
// a bound port that never listens.
#ifdef Q_OS_WIN
using socklen_t = int;

qintptr openSocket()
{
    // Qt starts Winsock with its first socket; a fixture may come first.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started ? qintptr(::socket(AF_INET, SOCK_STREAM, 0)) : -1;
}
void closeSocket(qintptr fd) { ::closesocket(SOCKET(fd)); }
void setNonBlocking(qintptr fd)
{
    u_long on = 1;
    ::ioctlsocket(SOCKET(fd), FIONBIO, &on);
}
void setSendTimeout(qintptr fd, int ms)
{
    const DWORD timeout = DWORD(ms);
    ::setsockopt(SOCKET(fd), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
}
qintptr acceptNonBlocking(qintptr fd)
{
    const SOCKET accepted = ::accept(SOCKET(fd), nullptr, nullptr);
    if (accepted == INVALID_SOCKET)
        return -1;
    setNonBlocking(qintptr(accepted));
    return qintptr(accepted);
}
#else
qintptr openSocket() { return ::socket(AF_INET, SOCK_STREAM, 0); }
void closeSocket(qintptr fd) { ::close(int(fd)); }
void setNonBlocking(qintptr fd) { ::fcntl(int(fd), F_SETFL, ::fcntl(int(fd), F_GETFL) | O_NONBLOCK); }
void setSendTimeout(qintptr fd, int ms)
{
    const timeval tv{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(int(fd), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}
qintptr acceptNonBlocking(qintptr fd) { return ::accept4(int(fd), nullptr, nullptr, SOCK_NONBLOCK); }
#endif

bool portFree(qint32 port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, quint16(port));
}

sockaddr_in loopback(quint16 port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

} // namespace

#ifndef Q_OS_WIN
int unacknowledged(QTcpSocket& socket)
{
    int queued = 0;
    ::ioctl(int(socket.socketDescriptor()), SIOCOUTQ, &queued);
    return queued;
}

namespace {

// A loopback end as /proc/net/tcp writes it.
QByteArray tableAddress(quint16 port)
{
    return "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
}

// The rows of /proc/net/tcp split into their fields; none when it cannot be read.
QList<QList<QByteArray>> tcpTable()
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    QList<QList<QByteArray>> rows;
    if (table.open(QIODevice::ReadOnly))
        for (const QByteArray& row : table.readAll().split('\n'))
            rows.append(row.simplified().split(' '));
    return rows;
}

} // namespace

qint64 unreadOnLoopback(quint16 localPort, quint16 remotePort)
{
    const QByteArray local = tableAddress(localPort);
    const QByteArray remote = tableAddress(remotePort);
    for (const QList<QByteArray>& fields : tcpTable()) {
        if (fields.size() > 4 && fields[1] == local && fields[2] == remote)
            return fields[4].split(':').value(1).toLongLong(nullptr, 16);
    }
    return -1;
}

int connectingTo(quint16 remotePort)
{
    // The state column: 02 is SYN_SENT.
    const QByteArray remote = tableAddress(remotePort);
    int n = 0;
    for (const QList<QByteArray>& fields : tcpTable())
        if (fields.size() > 3 && fields[2] == remote && fields[3] == "02")
            ++n;
    return n;
}

QSet<QByteArray> socketsTowards(quint16 remotePort, const QByteArray& state)
{
    const QByteArray remote = tableAddress(remotePort);
    QSet<QByteArray> found;
    for (const QList<QByteArray>& fields : tcpTable())
        if (fields.size() > 3 && fields[2] == remote && (state.isEmpty() || fields[3] == state))
            found.insert(fields[1]);
    return found;
}

bool listeningOnLoopback(quint16 port)
{
    // The state column: 0A is LISTEN.
    const QByteArray local = tableAddress(port);
    for (const QList<QByteArray>& fields : tcpTable())
        if (fields.size() > 3 && fields[1] == local && fields[3] == "0A")
            return true;
    return false;
}
#endif

qint32 findListenBase()
{
    // Below Linux's ephemeral range (32768 and up), so that the many outgoing
    // connections of tests running in parallel do not occupy the ports;
    // processes start at different places by pid and probe upward. The
    // multiplier is prime to the number of bases (2553 = 3 * 23 * 37), so that
    // neighbouring pids spread over all of them rather than over 69.
    constexpr qint32 First = 20000;
    constexpr qint32 Bases = (32765 - First) / 5;
    const qint32 start = qint32((QCoreApplication::applicationPid() * 1031) % Bases);
    for (qint32 i = 0; i < Bases; ++i) {
        const qint32 base = First + ((start + i) % Bases) * 5;
        bool ok = true;
        for (int k = 0; k < 5 && ok; ++k)
            ok = portFree(base + k);
        if (ok)
            return base;
    }
    return 0;
}

Script::Script(std::vector<Step> steps, int stepTimeoutMs)
    : m_steps(std::move(steps))
    , m_stepTimeoutMs(stepTimeoutMs)
{
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
}

QString Script::run(const std::function<void()>& onFailure)
{
    m_onFailure = onFailure;
    m_stepStarted = QDateTime::currentMSecsSinceEpoch();
    m_timer.start();
    const int total = m_stepTimeoutMs * int(m_steps.size() + 1);
    if (!QTest::qWaitFor([this] { return m_done; }, total) && m_failure.isEmpty())
        m_failure = QStringLiteral("script did not finish");
    m_timer.stop();
    return m_failure;
}

void Script::tick()
{
    if (m_done)
        return;
    while (m_next < m_steps.size() && m_steps[m_next].ready()) {
        Step& step = m_steps[m_next++];
        m_stepStarted = QDateTime::currentMSecsSinceEpoch();
        if (step.act)
            step.act();
    }
    if (m_next == m_steps.size()) {
        m_done = true;
        return;
    }
    if (QDateTime::currentMSecsSinceEpoch() - m_stepStarted > m_stepTimeoutMs) {
        m_failure = QStringLiteral("timed out waiting for: ") + QLatin1String(m_steps[m_next].name);
        m_done = true;
        if (m_onFailure)
            m_onFailure();
    }
}

FakeServer::FakeServer()
    : FakeServer(0)
{
}

FakeServer::FakeServer(quint16 port)
{
    m_server.listen(QHostAddress::LocalHost, port);
    QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = m_server.nextPendingConnection()) {
            const std::size_t index = m_conns.size();
            m_conns.push_back({s, {}});
            QObject::connect(s, &QTcpSocket::readyRead, this, [this, s, index] { m_conns[index].data += s->readAll(); });
            if (!greeting.isEmpty())
                s->write(greeting);
        }
    });
}

Client::Client(quint16 port, const QHostAddress& from)
{
    QObject::connect(&socket, &QTcpSocket::readyRead, this, [this] { data += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, this, [this] { closed = true; });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (e == QAbstractSocket::RemoteHostClosedError || socket.state() == QAbstractSocket::UnconnectedState)
            closed = true;
    });
    socket.bind(from, 0);
    socket.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), port);
}

StalledServer::StalledServer()
{
    m_fd = openSocket();
    sockaddr_in addr = loopback(0);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_fd, 0);
    setNonBlocking(m_fd);
    socklen_t len = sizeof addr;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    // A backlog of 0 still queues one connection; fill the queue with
    // blocking connects that complete at once.
    for (int i = 0; i < 2; ++i) {
        const qintptr fd = openSocket();
        sockaddr_in to = loopback(m_port);
        setSendTimeout(fd, 300);
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        m_fillers.push_back(fd);
    }
}

StalledServer::~StalledServer()
{
    m_notifier.reset();
    for (qintptr fd : m_fillers)
        closeSocket(fd);
    for (qintptr fd : m_accepted)
        closeSocket(fd);
    if (m_fd >= 0)
        closeSocket(m_fd);
}

RefusingPort::RefusingPort()
{
    m_fd = openSocket();
    sockaddr_in addr = loopback(0);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
}

RefusingPort::~RefusingPort()
{
    closeSocket(m_fd);
}

void StalledServer::release()
{
    // From now on every queued connection is taken at once, so the stalled
    // connect finds room at its next SYN retry.
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { acceptAll(); });
    acceptAll();
}

void StalledServer::acceptAll()
{
    for (;;) {
        const qintptr fd = acceptNonBlocking(m_fd);
        if (fd < 0)
            break;
        m_accepted.push_back(fd);
    }
}

void StalledServer::refuse()
{
    m_notifier.reset();
    closeSocket(m_fd);
    m_fd = -1;
}

} // namespace testing_support
