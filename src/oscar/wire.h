#pragma once

#include "bytequeue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

// The relay's whole handling of the FLAP / SNAC / TLV layout. Positions are
// 1-based, as in the protocol tables: the first byte of a frame is position 1.
// All numbers on the wire are unsigned and big-endian.
namespace oscar {

// Reads lngBytes (0 to 4) bytes at lngPos as a big-endian unsigned number.
// Returns 0 when lngBytes <= 0, and 0 when any position to read lies outside
// 1..strPacket.size() (nothing is read then). A 4-byte value of 2^31 or more is
// returned as it is (unsigned), so it simply equals none of the TLV constants.
quint32 GetNum(QByteArrayView strPacket, qint32 lngPos, qint32 lngBytes);

// Encodes lngValue as intBytes big-endian bytes (none when intBytes <= 0).
// Bytes above the lowest intBytes are dropped. Each step takes (v AND 255) and
// then divides v by 256 truncating toward zero, so MakeNum(-1, 2) is 00 FF.
QByteArray MakeNum(qint32 lngValue, qint16 intBytes);

// True when the frame is longer than 16 bytes, its marker is 42, its FLAP
// channel is lngChannel and its SNAC family and subtype are the ones given.
bool IsSnac(QByteArrayView strPacket, qint32 lngChannel, qint32 lngFamily, qint32 lngSubtype);

// Cuts one whole frame off the front of strBuffer. Returns false and changes
// nothing when fewer than 6 bytes are buffered. Otherwise lngLen becomes the
// FLAP data length + 6; when fewer than lngLen bytes are buffered it returns
// false with the buffer and strPacket unchanged. Else strPacket takes the
// frame, the buffer keeps the rest, and it returns true. The marker byte is
// not checked: any six bytes at the head are taken as a FLAP header.
bool GetPacket(ByteQueue& strBuffer, QByteArray& strPacket, qint32& lngLen);

// The length of the frame at the front of strBuffer (FLAP data length + 6)
// when all of it is there; 0 when fewer than 6 bytes or only part of the frame
// are buffered. Reads the header as GetPacket does and cuts nothing, so a run
// of whole frames can be measured in place and forwarded without copies.
qint32 WholeFrameAt(QByteArrayView strBuffer);

// Advances lngPos past the TLV that starts there: lngPos += 4 + its length.
// Reads only the 2-byte length field (as GetNum does, 0 when it lies outside
// the frame); the new position is not bounded here.
void NextTlv(QByteArrayView strPacket, qint32& lngPos);

// The TLV type and value length tested together, as one 4-byte number.
inline constexpr quint32 TlvAddress4 = 0x00030004; // type 3, 4 bytes: IPv4 address
inline constexpr quint32 TlvPort2 = 0x00050002;    // type 5, 2 bytes: port
inline constexpr quint32 TlvUserIp4 = 0x000A0004;  // type 10, 4 bytes: external address
inline constexpr quint32 TlvAddressCheck4 = 0x00160004; // type 0x16, 4 bytes: complement of the address
inline constexpr quint32 TlvPortCheck2 = 0x00170002;    // type 0x17, 2 bytes: complement of the port

} // namespace oscar
