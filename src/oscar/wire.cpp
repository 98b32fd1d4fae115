#include "wire.h"

#include <limits>

namespace oscar {

namespace {

// The byte at 1-based position lngPos; the caller has checked that it exists.
quint32 ByteAt(QByteArrayView strPacket, qint64 lngPos)
{
    return static_cast<unsigned char>(strPacket[static_cast<qsizetype>(lngPos - 1)]);
}

} // namespace

quint32 GetNum(QByteArrayView strPacket, qint32 lngPos, qint32 lngBytes)
{
    if (lngBytes <= 0)
        return 0;
    // 64-bit so that a position near the top of the signed range cannot wrap.
    const qint64 lngLast = qint64(lngPos) + lngBytes - 1;
    if (lngPos < 1 || lngLast > strPacket.size())
        return 0;
    quint32 r = 0;
    for (qint64 i = lngPos; i <= lngLast; ++i)
        r = r * 256 + ByteAt(strPacket, i);
    return r;
}

QByteArray MakeNum(qint32 lngValue, qint16 intBytes)
{
    if (intBytes <= 0)
        return {};
    QByteArray s(intBytes, '\0');
    qint32 v = lngValue;
    // Lowest byte first, from the back. Division truncates toward zero, so a
    // negative value keeps its two's-complement low byte but not the bytes above.
    for (qint32 i = intBytes; i >= 1; --i) {
        s[i - 1] = static_cast<char>(v & 255);
        v /= 256;
    }
    return s;
}

bool IsSnac(QByteArrayView strPacket, qint32 lngChannel, qint32 lngFamily, qint32 lngSubtype)
{
    if (strPacket.size() <= 16)
        return false;
    return GetNum(strPacket, 1, 1) == 42
        && qint64(GetNum(strPacket, 2, 1)) == lngChannel
        && qint64(GetNum(strPacket, 7, 2)) == lngFamily
        && qint64(GetNum(strPacket, 9, 2)) == lngSubtype;
}

bool GetPacket(ByteQueue& strBuffer, QByteArray& strPacket, qint32& lngLen)
{
    if (strBuffer.size() < 6)
        return false;
    // Positions 5-6 of the buffer's head: the FLAP data length.
    lngLen = qint32(strBuffer.at(4)) * 256 + strBuffer.at(5) + 6;
    if (strBuffer.size() < lngLen)
        return false;
    strPacket = strBuffer.take(lngLen);
    return true;
}

qint32 WholeFrameAt(QByteArrayView strBuffer)
{
    if (strBuffer.size() < 6)
        return 0;
    const qint32 lngLen = qint32(quint8(strBuffer[4])) * 256 + quint8(strBuffer[5]) + 6;
    return strBuffer.size() < lngLen ? 0 : lngLen;
}

void NextTlv(QByteArrayView strPacket, qint32& lngPos)
{
    constexpr qint32 lngMax = std::numeric_limits<qint32>::max();
    // A position this close to the top lies past every frame; its length reads as 0
    // and the result saturates instead of wrapping, so the caller's bound still ends the walk.
    const quint32 lngLen = lngPos <= lngMax - 2 ? GetNum(strPacket, lngPos + 2, 2) : 0;
    const qint64 lngNext = qint64(lngPos) + 4 + lngLen;
    lngPos = lngNext > lngMax ? lngMax : qint32(lngNext);
}

} // namespace oscar
