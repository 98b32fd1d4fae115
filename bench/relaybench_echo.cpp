// Through the server's echo, on plain sockets so that the client's own cost
// stays small and steady: round trips of one small frame at a time, and echo
// rounds, a burst of frames each way, the next burst only once the last byte
// of this one is back. A relay that holds the last frame of a burst back
// (Nagle's algorithm, a write left for a later pass of an event loop) pays
// for it once per round, which a one-way stream would hide.

#include "relaybench.h"
#include "relaybench_proc.h"
#include "relaybench_wire.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace bench {

namespace {

constexpr int IoTimeoutMs = 60000;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "relaybench: %s\n", what);
    std::exit(1);
}

// A plain socket, so that one thread can write and read at once with poll.
int connectRaw(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        fail("cannot connect for the echo rounds");
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

void sendAllBlocking(int fd, const QByteArray& bytes)
{
    for (qsizetype at = 0; at < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
        if (n <= 0)
            fail("cannot send to the echo");
        at += n;
    }
}

bool recvAllBlocking(int fd, char* data, qsizetype n)
{
    for (qsizetype at = 0; at < n;) {
        const ssize_t got = ::recv(fd, data + at, size_t(n - at), 0);
        if (got <= 0)
            return false;
        at += got;
    }
    return true;
}

// One round: all of p out and all of it back, written and read as the
// socket allows. What comes back is read into buffer: at its offset in the
// round when keep is set (buffer holds the whole round then), else from the
// front each time; each piece is then handed to piece(data, n).
template <class Piece>
void exchangeRound(int fd, const QByteArray& p, QByteArray& buffer, bool keep, Piece piece)
{
    qsizetype sent = 0, got = 0;
    while (got < p.size()) {
        pollfd pfd{fd, short(POLLIN | (sent < p.size() ? POLLOUT : 0)), 0};
        if (::poll(&pfd, 1, IoTimeoutMs) <= 0)
            fail("echo round stalled");
        if ((pfd.revents & POLLOUT) && sent < p.size()) {
            const ssize_t n = ::send(fd, p.constData() + sent, size_t(p.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                sent += n;
            else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                fail("echo round: send failed");
        }
        if (pfd.revents & (POLLIN | POLLHUP | POLLERR)) {
            char* at = keep ? buffer.data() + got : buffer.data();
            const qsizetype room = keep ? p.size() - got : std::min(buffer.size(), p.size() - got);
            const ssize_t n = ::recv(fd, at, size_t(room), MSG_DONTWAIT);
            if (n > 0) {
                piece(at, qsizetype(n));
                got += n;
            } else if (n == 0) {
                fail("echo round: the connection ended");
            } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                fail("echo round: receive failed");
            }
        }
    }
}

} // namespace

RoundTrips PingPong(quint16 port, int frameSize, int count)
{
    const int fd = connectRaw(port);
    timeval patience{IoTimeoutMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    sendAllBlocking(fd, CommandFrame(Command::Echo, {}));
    const QByteArray ping = PingFrame(frameSize);
    QByteArray pong(ping.size(), Qt::Uninitialized);
    const int warmUp = std::max(200, count / 10);
    std::vector<double> us;
    us.reserve(std::size_t(count));
    QElapsedTimer clock;
    for (int i = 0; i < warmUp + count; ++i) {
        clock.start();
        sendAllBlocking(fd, ping);
        if (!recvAllBlocking(fd, pong.data(), pong.size()))
            fail("ping-pong failed");
        const double t = double(clock.nsecsElapsed()) / 1e3;
        if (pong != ping)
            fail("ping-pong frame changed on the way");
        if (i >= warmUp)
            us.push_back(t);
    }
    ::close(fd);
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)]};
}

namespace {

// Rounds of pattern p through the server's echo, the next only once the
// last is back; round(fd) runs one and tells whether it came back intact.
// Measures the time, the relay's CPU and its memory around them.
Bulk echoRounds(quint16 port, qint64 bytesEachWay, pid_t relay, const QByteArray& p,
                const std::function<bool(int)>& round)
{
    const qint64 rounds = std::max<qint64>(1, (bytesEachWay + p.size() - 1) / p.size());
    Bulk b;
    b.bytes = 2 * rounds * p.size();
    const double cpuBefore = relay ? CpuSeconds(relay) : 0;
    std::optional<RssSampler> sampler;
    if (relay)
        sampler.emplace(relay);
    const int fd = connectRaw(port);
    sendAllBlocking(fd, CommandFrame(Command::Echo, {}));
    b.intact = true;
    QElapsedTimer clock;
    clock.start();
    for (qint64 r = 0; r < rounds; ++r)
        b.intact = round(fd) && b.intact;
    b.seconds = double(clock.nsecsElapsed()) / 1e9;
    if (sampler)
        b.relayPeakRssKiB = sampler->Stop();
    if (relay)
        b.relayHwmKiB = TreeKiB(relay, "VmHWM");
    ::close(fd);
    if (relay) {
        WaitForNoChildren(relay, 5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    b.relayCpuSeconds = relay ? CpuSeconds(relay) - cpuBefore : 0;
    return b;
}

} // namespace

Bulk EchoRounds(quint16 port, qint64 bytesEachWay, pid_t relay)
{
    const QByteArray& p = Pattern(Traffic::Rounds);
    QByteArray back(p.size(), Qt::Uninitialized);
    return echoRounds(port, bytesEachWay, relay, p, [&](int fd) {
        exchangeRound(fd, p, back, true, [](const char*, qsizetype) {});
        return back == p;
    });
}

Bulk ShapeRounds(quint16 port, qint64 bytesEachWay, pid_t relay)
{
    const QByteArray& p = Pattern(Traffic::Shape);
    StreamHash sent;
    sent.Add(p.constData(), p.size());
    const quint64 expected = sent.Value();
    QByteArray scratch(256 * 1024, Qt::Uninitialized);
    return echoRounds(port, bytesEachWay, relay, p, [&](int fd) {
        StreamHash back;
        exchangeRound(fd, p, scratch, false, [&](const char* data, qsizetype n) { back.Add(data, n); });
        return back.Value() == expected;
    });
}

void EchoConcurrently(int fd, QByteArray pending)
{
    constexpr qsizetype Room = 256 * 1024;
    QByteArray buffer = std::move(pending);
    qsizetype head = 0;
    bool open = true;
    while (open || head < buffer.size()) {
        // Whatever has been sent back is dropped from the front once it is
        // the larger part, so the buffer stays within about twice its room.
        if (head > 0 && head >= buffer.size() - head) {
            buffer.remove(0, head);
            head = 0;
        }
        const bool room = open && buffer.size() - head < Room;
        const bool queued = head < buffer.size();
        pollfd pfd{fd, short((room ? POLLIN : 0) | (queued ? POLLOUT : 0)), 0};
        if (::poll(&pfd, 1, IoTimeoutMs) <= 0)
            return;
        if ((pfd.revents & POLLOUT) && queued) {
            const ssize_t n =
                ::send(fd, buffer.constData() + head, size_t(buffer.size() - head), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                head += n;
            else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return;
        }
        if (room && (pfd.revents & (POLLIN | POLLHUP | POLLERR))) {
            const qsizetype end = buffer.size();
            buffer.resize(end + Room);
            const ssize_t n = ::recv(fd, buffer.data() + end, size_t(Room), MSG_DONTWAIT);
            buffer.resize(end + std::max<qsizetype>(n, 0));
            if (n == 0)
                open = false;
            else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return;
        }
    }
}

} // namespace bench
