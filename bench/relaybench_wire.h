#pragma once

// What the benchmark's client and server say to each other, and the blocking
// socket helpers both use. Every connection opens with one command frame: a
// FLAP frame of a SNAC family that neither rewriter looks at, so that it
// passes a relay unchanged whether the channel is read frame by frame or not.

#include <QByteArray>
#include <QTcpSocket>

namespace bench {

enum class Command : quint16 {
    Sink = 1,     // argument "n t": the server reads n bytes of traffic t, checks them, answers with an ack frame
    Source = 2,   // argument "n t": the server sends n bytes of traffic t
    Echo = 3,     // the server sends back whatever it gets, until the client hangs up
    Redirect = 4, // argument "host:port": the server answers with a service redirect to that address
    SlowSink = 5, // argument "n ms": as Sink of Session traffic, but nothing is read for the first ms milliseconds
};

QByteArray CommandFrame(Command command, const QByteArray& argument);
// False when frame is not a command frame.
bool ParseCommand(const QByteArray& frame, Command& command, QByteArray& argument);

// The bulk data: whole FLAP frames on channel 2 with random bodies, of SNAC
// families that neither rewriter looks at (frames too short for a SNAC header
// carry random bytes only). A stream of n bytes is the pattern of its kind
// repeated; n is always a whole number of periods, so it ends on a frame.
enum class Traffic : quint8 {
    Session = 0, // 20 to 1500 bytes, sized as a session's traffic is: many short, some long
    Kib = 1,     // 1024 bytes each
    Rounds = 2,  // FLAP data lengths 0 to 1500, evenly spread; one period is about 1.5 MB
    Shape = 3,   // 2000 frames of FLAP data lengths 0 to 1500, evenly spread (about 1.5 MB)
};
const QByteArray& Pattern(Traffic traffic);
qint64 WholePeriods(Traffic traffic, qint64 n);
int PatternFrameCount(Traffic traffic);
// Whether n bytes match the stream of that kind at offset pos.
bool MatchesPattern(Traffic traffic, const char* data, qint64 n, qint64 pos);

// A running hash of a byte stream: the same bytes give the same value however
// they are split into pieces. Word by word, so that it costs little next to
// the transfer it checks.
class StreamHash {
public:
    void Add(const char* data, qint64 n);
    quint64 Value() const;

private:
    void mix(quint64 word);
    quint64 m_state = 0x9E3779B97F4A7C15ull;
    quint64 m_carry = 0; // the bytes of an unfinished word, first byte lowest
    int m_carried = 0;
    qint64 m_total = 0;
};

// The server's answer to Sink and SlowSink: whether every byte was as sent.
QByteArray AckFrame(bool intact);
// A small frame for ping-pong, size bytes in all (at least 6), on FLAP
// channel 5, which neither rewriter looks at.
QByteArray PingFrame(int size);
// A service redirect (FLAP channel 2, SNAC 1/5) naming address in its type-5 TLV.
QByteArray ServiceRedirect(const QByteArray& address);
// The value of the type-5 TLV of a service redirect; empty when there is none.
QByteArray RedirectAddress(const QByteArray& frame);

// Blocking I/O; each returns false when the connection ends or fails first.
bool WriteAll(QTcpSocket& socket, const char* data, qint64 n);
bool ReadExactly(QTcpSocket& socket, char* data, qint64 n);
bool ReadFrame(QTcpSocket& socket, QByteArray& frame);
// Reads and discards until the peer hangs up.
void DrainUntilClosed(QTcpSocket& socket);

} // namespace bench
