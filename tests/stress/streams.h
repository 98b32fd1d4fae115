#pragma once

// Deterministic byte streams for the stress tests: both ends of a channel
// build the same stream from an id, one to send it and one to check what
// arrives against it, so that gigabytes can be checked without storing them.

#include <QByteArray>
#include <QtGlobal>

namespace stress {

// The sanitizers run the same code several times slower; the data sizes are
// cut by this factor there, every code path stays the same.
#ifdef OSTREL_STRESS_SANITIZED
inline constexpr qsizetype SizeDivisor = 2;
#else
inline constexpr qsizetype SizeDivisor = 1;
#endif

inline constexpr qsizetype KiB = 1024;
inline constexpr qsizetype MiB = 1024 * 1024;
// The largest frame a FLAP header can announce: 65535 data bytes and the header.
inline constexpr qsizetype MaxFlapFrame = 65535 + 6;

enum class Kind {
    Raw,  // random bytes, for unmonitored channels
    Flap, // whole FLAP frames, for monitored channels
};

enum class Direction : quint32 { Up = 1, Down = 2 };

// splitmix64: fast enough that generating a stream costs less than moving it.
class Rng {
public:
    explicit Rng(quint64 seed)
        : m_state(seed)
    {
    }
    quint64 next()
    {
        quint64 z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi].
    quint32 between(quint32 lo, quint32 hi) { return lo + quint32(((next() >> 32) * (quint64(hi - lo) + 1)) >> 32); }
    void fill(char* dst, qsizetype n);

private:
    quint64 m_state;
};

// A frame size as a busy session shows them: keep-alives, many short
// messages and presence updates, some longer ones, a few large lists.
qsizetype PickFrameSize(Rng& rng);

// One whole FLAP frame of exactly size bytes (at least 6) with a random
// body. From 16 bytes on it is a FLAP channel 2 frame with a SNAC header of a
// family that neither rewriter looks at (0x02, 0x03, 0x09 or 0x13); shorter
// ones are channel 5 keep-alives.
QByteArray MakeFrame(Rng& rng, qsizetype size, quint16 sequence);

// The stream of one direction of one channel. It begins with a hello that
// names the id (Raw: the id as 4 big-endian bytes; Flap: a 20-byte family
// 0x13 frame whose last 4 bytes are the id) and ends after exactly total
// bytes; a Flap stream ends at a frame boundary. total must be at least 64.
class Stream {
public:
    Stream(Kind kind, quint32 id, Direction direction, qsizetype total);

    static qsizetype HelloSize(Kind kind) { return kind == Kind::Raw ? 4 : 20; }
    // The id named by a hello of HelloSize(kind) bytes.
    static quint32 HelloId(Kind kind, const char* hello);

    qsizetype total() const { return m_total; }
    qsizetype produced() const { return m_produced; }
    bool atEnd() const { return m_produced == m_total; }
    // Writes the next min(n, what is left) bytes to dst and returns how many.
    qsizetype read(char* dst, qsizetype n);
    QByteArray read(qsizetype n);

private:
    void nextFrame();

    Kind m_kind;
    qsizetype m_total;
    qsizetype m_produced = 0;
    Rng m_rng;
    QByteArray m_frame;      // Flap: the frame being handed out
    qsizetype m_frameAt = 0; // how much of it is handed out
    qsizetype m_framed = 0;  // Flap: bytes of the stream in frames made so far
    quint16 m_sequence = 0;
};

// Checks arriving bytes against the stream they should be.
class StreamCheck {
public:
    explicit StreamCheck(Stream expected)
        : m_expected(std::move(expected))
    {
    }
    void feed(const char* data, qsizetype n);
    qsizetype received() const { return m_received; }
    qsizetype total() const { return m_expected.total(); }
    bool complete() const { return m_received == m_expected.total() && m_firstMismatch < 0; }
    // Offset of the first byte that differs or comes after the end; -1 if none.
    qsizetype firstMismatch() const { return m_firstMismatch; }

private:
    Stream m_expected;
    qsizetype m_received = 0;
    qsizetype m_firstMismatch = -1;
    QByteArray m_scratch;
};

} // namespace stress
