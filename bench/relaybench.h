#pragma once

// The relay benchmark's two halves: a server that sinks, sources and echoes
// FLAP traffic, and the client measurements run through a relay (or none).

#include "relaybench_wire.h"

#include <QByteArray>
#include <QtGlobal>

#include <sys/types.h>

namespace bench {

// Listens on 127.0.0.1 on a free port, prints "listening <port>" and serves
// until killed. Returns only on failure.
int Serve();

// A bulk transfer of bytes in one direction through the relay with process
// id relay (0: none, a direct connection).
struct Bulk {
    qint64 bytes = 0;
    double seconds = 0;
    double relayCpuSeconds = 0; // CPU the relay (and its children) used meanwhile
    qint64 relayPeakRssKiB = 0; // highest resident memory sampled meanwhile
    qint64 relayHwmKiB = 0;     // the kernel's high-water mark at the end
    bool intact = false;        // every byte arrived as sent
    double MBps() const { return seconds > 0 ? double(bytes) / seconds / 1e6 : 0; }
    double CpuPerGB() const { return bytes > 0 ? relayCpuSeconds / (double(bytes) / 1e9) : 0; }
};
Bulk Upload(quint16 port, Traffic traffic, qint64 bytes, pid_t relay);
Bulk Download(quint16 port, Traffic traffic, qint64 bytes, pid_t relay);

// Rounds through an echo: each round writes one period of Rounds traffic
// (about 1.5 MB) and reads it back while writing, every byte compared, before
// the next round begins; at least bytesEachWay in each direction. bytes counts
// both directions.
Bulk EchoRounds(quint16 port, qint64 bytesEachWay, pid_t relay);
// The same with rounds of exactly 2000 frames (Shape traffic), what comes
// back checked by a running hash instead of kept and compared.
Bulk ShapeRounds(quint16 port, qint64 bytesEachWay, pid_t relay);

// The server's echo: sends back whatever arrives on fd, reading and writing
// at once as the socket allows, until the peer hangs up. pending holds bytes
// that arrived before and are sent first.
void EchoConcurrently(int fd, QByteArray pending);

// Round trips of one small frame at a time through an echo, in
// microseconds, on a plain blocking socket.
struct RoundTrips {
    double medianUs = 0;
    double p99Us = 0;
};
RoundTrips PingPong(quint16 port, int frameSize, int count);

// Has the server answer on ostrel's login port with a service redirect to
// address; ostrel points its next redirect slot there, unmonitored, and this
// returns the local port it gave the client instead (0 on failure).
quint16 RedirectThroughOstrel(quint16 loginPort, const QByteArray& address);

// A channel whose upstream connect stalls for the given time (a listener
// with a full accept queue): the CPU ostrel uses meanwhile, in percent of one
// core. refusedAfter tells whether the client's request was refused once the
// listener went away, which shows that the channel was indeed waiting.
double StalledChannelCpuPercent(quint16 loginPort, pid_t ostrel, int seconds, bool& refusedAfter);

// Pushes bytes to a server that reads nothing for quietMs: ostrel's resident
// memory before and at its highest meanwhile.
struct SlowReader {
    qint64 baseRssKiB = 0;
    qint64 peakRssKiB = 0;
    double seconds = 0;
    bool intact = false;
};
SlowReader PushToSlowReader(quint16 port, qint64 bytes, int quietMs, pid_t ostrel);

} // namespace bench
