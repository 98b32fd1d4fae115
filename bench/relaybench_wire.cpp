#include "relaybench_wire.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace bench {

namespace {

constexpr quint16 CommandFamily = 0x7E7E;
constexpr qint64 PatternTarget = 4 * 1024 * 1024;
constexpr qint64 RoundTarget = 1500 * 1000;
constexpr int ShapeFrames = 2000;
constexpr int IoTimeoutMs = 60000;

void putBe16(QByteArray& out, quint32 v)
{
    out += char((v >> 8) & 0xFF);
    out += char(v & 0xFF);
}

quint32 be16(const QByteArray& b, qsizetype at)
{
    return (quint32(quint8(b[at])) << 8) | quint32(quint8(b[at + 1]));
}

QByteArray flap(const QByteArray& data)
{
    QByteArray f;
    f += char(0x2A);
    f += char(2);
    putBe16(f, 0);
    putBe16(f, quint32(data.size()));
    return f + data;
}

QByteArray snac(quint16 family, quint16 subtype, const QByteArray& body)
{
    QByteArray s;
    putBe16(s, family);
    putBe16(s, subtype);
    s += QByteArray(6, '\0'); // flags, request id
    return s + body;
}

struct Xorshift {
    quint64 s;
    quint64 next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    quint32 between(quint32 lo, quint32 hi) { return lo + quint32(next() % (hi - lo + 1)); }
};

struct PatternData {
    QByteArray bytes;
    int frames = 0;
};

// One frame of the given size in all (at least 6), with a random body.
QByteArray randomFrame(Xorshift& rng, qsizetype size)
{
    constexpr quint16 families[] = {0x02, 0x03, 0x09, 0x13};
    QByteArray body(size - 6 >= 10 ? size - 16 : size - 6, Qt::Uninitialized);
    for (char& c : body)
        c = char(rng.next());
    if (size - 6 < 10)
        return flap(body);
    return flap(snac(families[rng.between(0, 3)], quint16(rng.between(1, 0x1F)), body));
}

PatternData makePattern(Traffic traffic)
{
    Xorshift rng{0x5EEDC0FFEEull + quint64(traffic)};
    PatternData p;
    const qint64 target = traffic == Traffic::Rounds ? RoundTarget : PatternTarget;
    while (traffic == Traffic::Shape ? p.frames < ShapeFrames : p.bytes.size() < target) {
        qsizetype size = 1024;
        if (traffic == Traffic::Session) {
            const quint32 r = rng.between(0, 99);
            size = r < 60 ? rng.between(20, 200) : rng.between(201, 1500);
        } else if (traffic == Traffic::Rounds || traffic == Traffic::Shape) {
            size = 6 + rng.between(0, 1500);
        }
        p.bytes += randomFrame(rng, size);
        ++p.frames;
    }
    return p;
}

const PatternData& pattern(Traffic traffic)
{
    static const PatternData session = makePattern(Traffic::Session);
    static const PatternData kib = makePattern(Traffic::Kib);
    static const PatternData rounds = makePattern(Traffic::Rounds);
    static const PatternData shape = makePattern(Traffic::Shape);
    switch (traffic) {
    case Traffic::Kib: return kib;
    case Traffic::Rounds: return rounds;
    case Traffic::Shape: return shape;
    case Traffic::Session: break;
    }
    return session;
}

} // namespace

QByteArray CommandFrame(Command command, const QByteArray& argument)
{
    return flap(snac(CommandFamily, quint16(command), argument));
}

bool ParseCommand(const QByteArray& frame, Command& command, QByteArray& argument)
{
    if (frame.size() < 16 || be16(frame, 6) != CommandFamily)
        return false;
    command = Command(be16(frame, 8));
    argument = frame.mid(16);
    return true;
}

const QByteArray& Pattern(Traffic traffic)
{
    return pattern(traffic).bytes;
}

int PatternFrameCount(Traffic traffic)
{
    return pattern(traffic).frames;
}

qint64 WholePeriods(Traffic traffic, qint64 n)
{
    const qint64 p = Pattern(traffic).size();
    return std::max<qint64>(1, (n + p - 1) / p) * p;
}

bool MatchesPattern(Traffic traffic, const char* data, qint64 n, qint64 pos)
{
    const QByteArray& p = Pattern(traffic);
    while (n > 0) {
        const qint64 at = pos % p.size();
        const qint64 part = std::min(n, p.size() - at);
        if (std::memcmp(data, p.constData() + at, size_t(part)) != 0)
            return false;
        data += part;
        pos += part;
        n -= part;
    }
    return true;
}

void StreamHash::mix(quint64 word)
{
    m_state = (m_state ^ word) * 0x100000001B3ull;
    m_state ^= m_state >> 29;
}

void StreamHash::Add(const char* data, qint64 n)
{
    m_total += n;
    while (n > 0 && m_carried > 0) {
        m_carry |= quint64(quint8(*data++)) << (8 * m_carried);
        --n;
        if (++m_carried == 8) {
            mix(m_carry);
            m_carry = 0;
            m_carried = 0;
        }
    }
    for (; n >= 8; data += 8, n -= 8) {
        quint64 word;
        std::memcpy(&word, data, 8);
        mix(qFromLittleEndian(word));
    }
    for (; n > 0; --n)
        m_carry |= quint64(quint8(*data++)) << (8 * m_carried++);
}

quint64 StreamHash::Value() const
{
    StreamHash end = *this;
    end.mix(end.m_carry);
    end.mix(quint64(end.m_total));
    return end.m_state;
}

QByteArray AckFrame(bool intact)
{
    return flap(snac(CommandFamily, 0x7F, QByteArray(intact ? "good" : "BAD!")));
}

QByteArray PingFrame(int size)
{
    QByteArray f = flap(QByteArray(std::max(0, size - 6), 'p'));
    f[1] = char(5);
    return f;
}

QByteArray ServiceRedirect(const QByteArray& address)
{
    QByteArray tlvs;
    putBe16(tlvs, 0x0D); // the service's family
    putBe16(tlvs, 2);
    putBe16(tlvs, 0x10);
    putBe16(tlvs, 0x05);
    putBe16(tlvs, quint32(address.size()));
    tlvs += address;
    putBe16(tlvs, 0x06); // the cookie
    putBe16(tlvs, 16);
    tlvs += QByteArray(16, 'c');
    // As today's servers write it: SNAC flags 0, the TLVs right after the
    // SNAC header.
    return flap(snac(1, 5, tlvs));
}

QByteArray RedirectAddress(const QByteArray& frame)
{
    // TLVs begin at the 17th byte, right after the headers.
    qsizetype at = 16;
    while (at + 4 <= frame.size()) {
        const quint32 type = be16(frame, at);
        const qsizetype length = be16(frame, at + 2);
        if (type == 5)
            return frame.mid(at + 4, length);
        at += 4 + length;
    }
    return {};
}

bool WriteAll(QTcpSocket& socket, const char* data, qint64 n)
{
    if (socket.write(data, n) != n)
        return false;
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(IoTimeoutMs))
            return false;
    return true;
}

bool ReadExactly(QTcpSocket& socket, char* data, qint64 n)
{
    while (n > 0) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(IoTimeoutMs))
            return false;
        const qint64 got = socket.read(data, n);
        if (got < 0)
            return false;
        data += got;
        n -= got;
    }
    return true;
}

bool ReadFrame(QTcpSocket& socket, QByteArray& frame)
{
    frame.resize(6);
    if (!ReadExactly(socket, frame.data(), 6))
        return false;
    const qsizetype length = be16(frame, 4);
    frame.resize(6 + length);
    return ReadExactly(socket, frame.data() + 6, length);
}

void DrainUntilClosed(QTcpSocket& socket)
{
    char scratch[4096];
    while (socket.state() == QAbstractSocket::ConnectedState) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(IoTimeoutMs))
            return;
        socket.read(scratch, sizeof scratch);
    }
}

} // namespace bench
