#include "relaybench.h"
#include "relaybench_proc.h"
#include "relaybench_wire.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace bench {

namespace {

constexpr qint64 Chunk = 1024 * 1024;
constexpr qint64 WriteQueue = 2 * Chunk;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "relaybench: %s\n", what);
    std::exit(1);
}

std::unique_ptr<QTcpSocket> connectTo(quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (!socket->waitForConnected(10000))
        fail("cannot connect");
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return socket;
}

void send(QTcpSocket& socket, const QByteArray& bytes)
{
    if (!WriteAll(socket, bytes.constData(), bytes.size()))
        fail("write failed");
}

// Writes bytes of the pattern, keeping the socket's own queue short.
bool pushPattern(QTcpSocket& socket, Traffic traffic, qint64 bytes)
{
    const QByteArray& p = Pattern(traffic);
    for (qint64 pos = 0; pos < bytes;) {
        const qint64 at = pos % p.size();
        const qint64 part = std::min({Chunk, p.size() - at, bytes - pos});
        socket.write(p.constData() + at, part);
        pos += part;
        while (socket.bytesToWrite() > WriteQueue)
            if (!socket.waitForBytesWritten(60000))
                return false;
    }
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(60000))
            return false;
    return true;
}

bool ackSaysIntact(QTcpSocket& socket)
{
    QByteArray ack;
    return ReadFrame(socket, ack) && ack == AckFrame(true);
}

// Hangs up and waits until the relay has let go of the connection, so
// that its CPU time for it is all counted.
void finish(std::unique_ptr<QTcpSocket> socket, pid_t relay, Bulk& b)
{
    if (relay)
        b.relayHwmKiB = TreeKiB(relay, "VmHWM");
    socket->disconnectFromHost();
    if (socket->state() != QAbstractSocket::UnconnectedState)
        socket->waitForDisconnected(5000);
    socket.reset();
    if (relay) {
        WaitForNoChildren(relay, 5000);
        QThread::msleep(50);
    }
}

// A listener whose accept queue is full: the kernel drops further SYNs, so
// a connect to it neither succeeds nor fails until the listener goes away.
class StalledListener {
public:
    StalledListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_fd, 0);
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        // A backlog of 0 still holds one connection; these take the room.
        for (int i = 0; i < 2; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            timeval patience{0, 300000};
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
            ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            m_fillers.push_back(fd);
        }
    }
    ~StalledListener() { close(); }
    quint16 port() const { return m_port; }
    void close()
    {
        for (int fd : m_fillers)
            ::close(fd);
        m_fillers.clear();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    std::vector<int> m_fillers;
};

} // namespace

namespace {

// One bulk transfer through the relay: sends the command, runs transfer on
// the socket (it returns whether the bytes arrived intact) and measures the
// time, the relay's CPU and its peak memory around it.
Bulk measureBulk(quint16 port, qint64 bytes, pid_t relay, Command command, const QByteArray& argument,
                 const std::function<bool(QTcpSocket&)>& transfer)
{
    Bulk b;
    b.bytes = bytes;
    const double cpuBefore = relay ? CpuSeconds(relay) : 0;
    std::optional<RssSampler> sampler;
    if (relay)
        sampler.emplace(relay);
    auto socket = connectTo(port);
    send(*socket, CommandFrame(command, argument));
    QElapsedTimer clock;
    clock.start();
    b.intact = transfer(*socket);
    b.seconds = double(clock.nsecsElapsed()) / 1e9;
    if (sampler)
        b.relayPeakRssKiB = sampler->Stop();
    finish(std::move(socket), relay, b);
    b.relayCpuSeconds = relay ? CpuSeconds(relay) - cpuBefore : 0;
    return b;
}

QByteArray bulkArgument(qint64 bytes, Traffic traffic)
{
    return QByteArray::number(bytes) + ' ' + QByteArray::number(int(traffic));
}

} // namespace

Bulk Upload(quint16 port, Traffic traffic, qint64 bytes, pid_t relay)
{
    return measureBulk(port, bytes, relay, Command::Sink, bulkArgument(bytes, traffic), [=](QTcpSocket& socket) {
        if (!pushPattern(socket, traffic, bytes))
            fail("upload stalled");
        return ackSaysIntact(socket);
    });
}

Bulk Download(quint16 port, Traffic traffic, qint64 bytes, pid_t relay)
{
    return measureBulk(port, bytes, relay, Command::Source, bulkArgument(bytes, traffic), [=](QTcpSocket& socket) {
        QByteArray buffer(Chunk, Qt::Uninitialized);
        bool intact = true;
        for (qint64 pos = 0; pos < bytes;) {
            if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(60000))
                fail("download stalled");
            const qint64 got = socket.read(buffer.data(), std::min(Chunk, bytes - pos));
            if (got < 0)
                fail("download failed");
            intact = intact && MatchesPattern(traffic, buffer.constData(), got, pos);
            pos += got;
        }
        return intact;
    });
}

quint16 RedirectThroughOstrel(quint16 loginPort, const QByteArray& address)
{
    auto socket = connectTo(loginPort);
    send(*socket, CommandFrame(Command::Redirect, address));
    QByteArray reply;
    if (!ReadFrame(*socket, reply))
        return 0;
    socket->disconnectFromHost();
    const QByteArray local = RedirectAddress(reply);
    const qsizetype colon = local.indexOf(':');
    return colon < 0 ? 0 : quint16(local.mid(colon + 1).toUInt());
}

double StalledChannelCpuPercent(quint16 loginPort, pid_t ostrel, int seconds, bool& refusedAfter)
{
    StalledListener stalled;
    const quint16 local = RedirectThroughOstrel(loginPort, "127.0.0.1:" + QByteArray::number(stalled.port()));
    if (local == 0)
        fail("no redirect for the stalled listener");
    auto socket = connectTo(local);
    QThread::msleep(200); // the request reaches ostrel and its wait begins
    const double before = RunSeconds(ostrel);
    QElapsedTimer clock;
    clock.start();
    QThread::msleep(unsigned(seconds) * 1000);
    const double used = RunSeconds(ostrel) - before;
    const double wall = double(clock.nsecsElapsed()) / 1e9;
    // Gone listener: the next SYN retry is refused, ostrel gives up on the
    // channel and turns the request down.
    stalled.close();
    refusedAfter = socket->waitForDisconnected(20000) || socket->state() == QAbstractSocket::UnconnectedState;
    return 100.0 * used / wall;
}

SlowReader PushToSlowReader(quint16 port, qint64 bytes, int quietMs, pid_t ostrel)
{
    SlowReader r;
    r.baseRssKiB = StatusKiB(ostrel, "VmRSS");
    RssSampler sampler(ostrel);
    auto socket = connectTo(port);
    send(*socket, CommandFrame(Command::SlowSink, QByteArray::number(bytes) + ' ' + QByteArray::number(quietMs)));
    QElapsedTimer clock;
    clock.start();
    if (!pushPattern(*socket, Traffic::Session, bytes))
        fail("push to the slow reader stalled");
    r.intact = ackSaysIntact(*socket);
    r.seconds = double(clock.nsecsElapsed()) / 1e9;
    r.peakRssKiB = sampler.Stop();
    socket->disconnectFromHost();
    return r;
}

} // namespace bench
