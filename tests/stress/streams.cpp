/*
 * Makes reproducible byte streams from a seed and compares arriving data with them. A Stream
 * starts with its hello; after that nextFrame() makes one piece at a time and read() copies from
 * it, whatever sizes the caller asks for. StreamCheck::feed() draws equally many bytes from its
 * own Stream and compares. Sender and checker agree only because they draw from the generator in
 * the same order, so an added or dropped draw shifts everything after it.
 */
#include "streams.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace stress {

namespace {

constexpr qsizetype LargestPicked = 8192;
constexpr qsizetype RawBlock = 16 * 1024;
constexpr quint16 UntouchedFamilies[] = {0x02, 0x03, 0x09, 0x13};

void putBe16(char* at, quint32 v)
{
    at[0] = char((v >> 8) & 0xFF);
    at[1] = char(v & 0xFF);
}

quint64 seedOf(Kind kind, quint32 id, Direction direction)
{
    // The id fills the upper half and the other two values mix in the lower one, where the four
    // combinations stay distinct: 0xF0A9 and 0xF3A9 for Flap up and down, 0x0BA0 and 0x08A0 for
    // Raw.
    return (quint64(id) << 32) ^ (quint64(direction) << 8) ^ quint64(kind == Kind::Flap ? 0xF1A9 : 0x0AA0);
}

} // namespace

void Rng::fill(char* dst, qsizetype n)
{
    while (n >= 8) {
        const quint64 v = next();
        std::memcpy(dst, &v, 8);
        dst += 8;
        n -= 8;
    }
    // A remainder costs a whole draw: 10 bytes take two, and the last 6 bytes of the second are
    // dropped.
    if (n > 0) {
        const quint64 v = next();
        std::memcpy(dst, &v, std::size_t(n));
    }
}

qsizetype PickFrameSize(Rng& rng)
{
    // Out of 100 draws about 5 give a bare header, 60 a short frame, 30 a medium and 5 a large
    // one. Sizes 7 to 19 never occur.
    const quint32 r = rng.between(0, 99);
    if (r < 5)
        return 6;
    if (r < 65)
        return rng.between(20, 200);
    if (r < 95)
        return rng.between(201, 1500);
    return rng.between(1501, LargestPicked);
}

QByteArray MakeFrame(Rng& rng, qsizetype size, quint16 sequence)
{
    QByteArray f(size, Qt::Uninitialized);
    char* p = f.data();
    p[0] = char(0x2A);
    putBe16(p + 2, sequence);
    // The length field leaves out the 6 header bytes, so a 20-byte frame announces 14.
    putBe16(p + 4, quint32(size - 6));
    if (size < 16) {
        p[1] = char(5);
        rng.fill(p + 6, size - 6);
        return f;
    }
    p[1] = char(2);
    putBe16(p + 6, UntouchedFamilies[rng.between(0, 3)]);
    putBe16(p + 8, rng.between(1, 0x1F));
    rng.fill(p + 10, size - 10);
    return f;
}

Stream::Stream(Kind kind, quint32 id, Direction direction, qsizetype total)
    : m_kind(kind)
    , m_total(total)
    , m_rng(seedOf(kind, id, direction))
{
    if (kind == Kind::Raw) {
        m_frame = QByteArray(4, Qt::Uninitialized);
        putBe16(m_frame.data(), id >> 16);
        putBe16(m_frame.data() + 2, id & 0xFFFF);
    } else {
        m_frame = QByteArray::fromHex("2A020000000E 0013007F 0000 00000000 00000000");
        putBe16(m_frame.data() + 16, id >> 16);
        putBe16(m_frame.data() + 18, id & 0xFFFF);
        m_sequence = 1;
    }
    // The hello counts towards total, so a Raw stream of 1 MiB has 1048572 random bytes after it.
    m_framed = m_frame.size();
}

quint32 Stream::HelloId(Kind kind, const char* hello)
{
    // Read as unsigned, since a plain char of 0x80 or more could be sign-extended and spoil the
    // id.
    const auto* b = reinterpret_cast<const unsigned char*>(hello + (kind == Kind::Raw ? 0 : 16));
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

void Stream::nextFrame()
{
    const qsizetype remaining = m_total - m_framed;
    if (m_kind == Kind::Raw) {
        // Made in blocks, so that the bytes do not depend on how the
        // stream is read in pieces.
        m_frame.resize(std::min(remaining, RawBlock));
        m_rng.fill(m_frame.data(), m_frame.size());
        m_frameAt = 0;
        m_framed += m_frame.size();
        return;
    }
    qsizetype size;
    // Above 16384 even the largest pick leaves more than 8192 for later. With 8193 left, the
    // halves are 4096 and 4097, so no tiny scrap remains at the end.
    if (remaining > 2 * LargestPicked)
        size = PickFrameSize(m_rng);
    else if (remaining > LargestPicked)
        size = remaining / 2; // both halves stay frames with a SNAC header
    else
        size = remaining;
    m_frame = MakeFrame(m_rng, size, m_sequence++);
    m_frameAt = 0;
    m_framed += size;
}

qsizetype Stream::read(char* dst, qsizetype n)
{
    // This clamp also keeps nextFrame() from being called with nothing left to make.
    n = std::min(n, m_total - m_produced);
    qsizetype done = 0;
    while (done < n) {
        if (m_frameAt == m_frame.size())
            nextFrame();
        const qsizetype part = std::min(n - done, m_frame.size() - m_frameAt);
        std::memcpy(dst + done, m_frame.constData() + m_frameAt, std::size_t(part));
        m_frameAt += part;
        done += part;
    }
    m_produced += done;
    return done;
}

QByteArray Stream::read(qsizetype n)
{
    QByteArray out(std::min(n, m_total - m_produced), Qt::Uninitialized);
    read(out.data(), out.size());
    return out;
}

void StreamCheck::feed(const char* data, qsizetype n)
{
    // After the first mismatch bytes are only counted; the expected stream is no longer advanced.
    if (m_firstMismatch >= 0) {
        m_received += n;
        return;
    }
    if (m_scratch.size() < n)
        m_scratch.resize(n);
    const qsizetype got = m_expected.read(m_scratch.data(), n);
    const qsizetype same = std::min(got, n);
    // got falls short of n when data runs past the end. With total 1000, 990 received and 15
    // arriving, got is 10, and if those match the mismatch is reported at 1000.
    if (std::memcmp(m_scratch.constData(), data, std::size_t(same)) != 0 || got < n) {
        qsizetype i = 0;
        while (i < same && m_scratch[i] == data[i])
            ++i;
        m_firstMismatch = m_received + i;
    }
    m_received += n;
}

} // namespace stress
