#include "fixtures.h"

#include "oscar/bytequeue.h"
#include "oscar/wire.h"

#include <gtest/gtest.h>

using namespace oscar;
using fixtures::Hex;

namespace {

template <typename Row>
std::string NameOf(const testing::TestParamInfo<Row>& info)
{
    return fixtures::RowName(info.param.name);
}

// ---- GetNum ----------------------------------------------------------------

struct GetNumRow {
    std::string name;
    QByteArray strPacket;
    qint32 lngPos;
    qint32 lngBytes;
    quint32 expected;
};

void PrintTo(const GetNumRow& row, std::ostream* os) { *os << row.name; }

class GetNumTest : public testing::TestWithParam<GetNumRow> {};

TEST_P(GetNumTest, ReadsBigEndian)
{
    const GetNumRow& row = GetParam();
    EXPECT_EQ(GetNum(row.strPacket, row.lngPos, row.lngBytes), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, GetNumTest, testing::Values(
    GetNumRow{"type 3 length 4 as one number", Hex("00 03 00 04"), 1, 4, 0x00030004},
    GetNumRow{"port 4443", Hex("11 5B"), 1, 2, 4443},
    GetNumRow{"largest signed 4-byte value", Hex("7F FF FF FF"), 1, 4, 2147483647},
    GetNumRow{"zero bytes at position 1", Hex("11 5B"), 1, 0, 0},
    GetNumRow{"zero bytes far past the end", Hex("11 5B"), 1000, 0, 0},
    GetNumRow{"negative byte count", Hex("11 5B"), 1, -3, 0},
    GetNumRow{"one byte in the middle", Hex("00 AB 00"), 2, 1, 0xAB},
    GetNumRow{"three bytes at the very end", Hex("00 01 02 03"), 2, 3, 0x010203},
    GetNumRow{"first byte 0x80 read unsigned", Hex("80 00 00 00"), 1, 4, 0x80000000u},
    GetNumRow{"all bits set read unsigned", Hex("FF FF FF FF"), 1, 4, 0xFFFFFFFFu},
    GetNumRow{"read running one byte past the end", Hex("00 03 00"), 1, 4, 0},
    GetNumRow{"position 0", Hex("11 5B"), 0, 1, 0},
    GetNumRow{"position just past the end", Hex("11 5B"), 3, 1, 0},
    GetNumRow{"empty string", QByteArray(), 1, 1, 0},
    GetNumRow{"position at the top of the range", Hex("11 5B"), 2147483647, 4, 0}),
    NameOf<GetNumRow>);

// ---- MakeNum ---------------------------------------------------------------

struct MakeNumRow {
    std::string name;
    qint32 lngValue;
    qint16 intBytes;
    QByteArray expected;
};

void PrintTo(const MakeNumRow& row, std::ostream* os) { *os << row.name; }

class MakeNumTest : public testing::TestWithParam<MakeNumRow> {};

TEST_P(MakeNumTest, EncodesBigEndian)
{
    const MakeNumRow& row = GetParam();
    EXPECT_EQ(MakeNum(row.lngValue, row.intBytes).toHex(' '), row.expected.toHex(' '));
}

INSTANTIATE_TEST_SUITE_P(Table, MakeNumTest, testing::Values(
    MakeNumRow{"port 4443", 4443, 2, Hex("11 5B")},
    MakeNumRow{"port 44431", 44431, 2, Hex("AD 8F")},
    MakeNumRow{"small value padded", 82, 2, Hex("00 52")},
    MakeNumRow{"high byte dropped", 70000, 2, Hex("11 70")},
    MakeNumRow{"zero bytes", 5, 0, QByteArray()},
    MakeNumRow{"negative byte count", 5, -1, QByteArray()},
    MakeNumRow{"minus one truncates toward zero", -1, 2, Hex("00 FF")},
    MakeNumRow{"minus 257 is not two's complement", -257, 2, Hex("FF FF")},
    MakeNumRow{"largest value in four bytes", 2147483647, 4, Hex("7F FF FF FF")},
    MakeNumRow{"smallest value in four bytes", -2147483647 - 1, 4, Hex("80 00 00 00")},
    MakeNumRow{"more bytes than the value needs", 258, 5, Hex("00 00 00 01 02")}),
    NameOf<MakeNumRow>);

TEST(MakeNum, LeavesCallersValueAlone)
{
    qint32 lngValue = 4443;
    MakeNum(lngValue, 2);
    EXPECT_EQ(lngValue, 4443);
}

// ---- IsSnac ----------------------------------------------------------------

struct IsSnacRow {
    std::string name;
    QByteArray strPacket;
    bool expected;
};

void PrintTo(const IsSnacRow& row, std::ostream* os) { *os << row.name; }

class IsSnacTest : public testing::TestWithParam<IsSnacRow> {};

const QByteArray Icbm17 = Hex("2A 02 00 00 00 0B 00 04 00 06 00 00 00 00 00 00 01");

TEST_P(IsSnacTest, MatchesChannel2Family4Subtype6)
{
    const IsSnacRow& row = GetParam();
    EXPECT_EQ(IsSnac(row.strPacket, 2, 4, 6), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, IsSnacTest, testing::Values(
    IsSnacRow{"17 bytes match", Icbm17, true},
    IsSnacRow{"first 16 bytes alone", Icbm17.first(16), false},
    IsSnacRow{"marker 2B", fixtures::Patch(Icbm17, 1, "2B"), false},
    IsSnacRow{"FLAP channel 1", fixtures::Patch(Icbm17, 2, "01"), false},
    IsSnacRow{"family 5", fixtures::Patch(Icbm17, 7, "00 05"), false},
    IsSnacRow{"family high byte set", fixtures::Patch(Icbm17, 7, "01 04"), false},
    IsSnacRow{"subtype 7", fixtures::Patch(Icbm17, 9, "00 07"), false},
    IsSnacRow{"data length not compared", fixtures::Patch(Icbm17, 5, "FF FF"), true},
    IsSnacRow{"flags and request id not compared", fixtures::Patch(Icbm17, 11, "FF FF FF FF FF FF"), true},
    IsSnacRow{"empty frame", QByteArray(), false}),
    NameOf<IsSnacRow>);

// ---- NextTlv ---------------------------------------------------------------

struct NextTlvRow {
    std::string name;
    QByteArray strPacket;
    qint32 lngPos;
    qint32 expected;
};

void PrintTo(const NextTlvRow& row, std::ostream* os) { *os << row.name; }

class NextTlvTest : public testing::TestWithParam<NextTlvRow> {};

TEST_P(NextTlvTest, StepsOverTheValue)
{
    const NextTlvRow& row = GetParam();
    qint32 lngPos = row.lngPos;
    NextTlv(row.strPacket, lngPos);
    EXPECT_EQ(lngPos, row.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, NextTlvTest, testing::Values(
    NextTlvRow{"empty value", Hex("00 0F 00 00"), 1, 5},
    NextTlvRow{"two-byte value", Hex("00 0A 00 02 00 01"), 1, 7},
    NextTlvRow{"address TLV", Hex("00 03 00 04 C0 A8 00 01"), 1, 9},
    NextTlvRow{"from a later position", Hex("FF FF 00 0A 00 02 00 01"), 3, 9},
    NextTlvRow{"type not looked at", Hex("FF FF 00 01 AA"), 1, 6},
    NextTlvRow{"length runs past the end, not bounded", Hex("00 05 FF FF"), 1, 65540},
    NextTlvRow{"length field outside the frame reads 0", Hex("00 05 00"), 1, 5},
    NextTlvRow{"position at the top saturates", Hex("00 05 00 02"), 2147483647, 2147483647}),
    NameOf<NextTlvRow>);

// ---- GetPacket -------------------------------------------------------------

struct GetPacketRow {
    std::string name;
    QByteArray strBuffer;
    bool expected;
    qint32 expectedLen; // Unset when the call must leave lngLen alone.
    QByteArray expectedPacket;
    QByteArray expectedRest;
};

constexpr qint32 Unset = -7;
const QByteArray Frame16 = Hex("2A 02 00 00 00 0A 01 02 03 04 05 06 07 08 09 0A");

void PrintTo(const GetPacketRow& row, std::ostream* os) { *os << row.name; }

class GetPacketTest : public testing::TestWithParam<GetPacketRow> {};

TEST_P(GetPacketTest, CutsOneFrame)
{
    const GetPacketRow& row = GetParam();
    ByteQueue strBuffer;
    strBuffer.append(row.strBuffer);
    QByteArray strPacket = "untouched";
    qint32 lngLen = Unset;
    EXPECT_EQ(GetPacket(strBuffer, strPacket, lngLen), row.expected);
    EXPECT_EQ(lngLen, row.expectedLen);
    EXPECT_EQ(strPacket.toHex(' '), (row.expected ? row.expectedPacket : QByteArray("untouched")).toHex(' '));
    EXPECT_EQ(strBuffer.view().toByteArray().toHex(' '), row.expectedRest.toHex(' '));
}

INSTANTIATE_TEST_SUITE_P(Table, GetPacketTest, testing::Values(
    GetPacketRow{"five bytes", Hex("2A 02 00 00 00"), false, Unset, {}, Hex("2A 02 00 00 00")},
    GetPacketRow{"empty buffer", QByteArray(), false, Unset, {}, QByteArray()},
    GetPacketRow{"incomplete frame reports its length", Frame16.first(11), false, 16, {}, Frame16.first(11)},
    GetPacketRow{"one byte short", Frame16.first(15), false, 16, {}, Frame16.first(15)},
    GetPacketRow{"exactly one frame", Frame16, true, 16, Frame16, QByteArray()},
    GetPacketRow{"frame and seven more bytes", Frame16 + Hex("2A 02 00 00 00 05 01"), true, 16, Frame16,
                 Hex("2A 02 00 00 00 05 01")},
    GetPacketRow{"header only frame", Hex("2A 05 00 00 00 00"), true, 6, Hex("2A 05 00 00 00 00"), QByteArray()},
    GetPacketRow{"marker not checked", fixtures::Patch(Frame16, 1, "00"), true, 16,
                 fixtures::Patch(Frame16, 1, "00"), QByteArray()},
    GetPacketRow{"largest length waits", Hex("2A 02 00 00 FF FF 00"), false, 65541, {}, Hex("2A 02 00 00 FF FF 00")}),
    NameOf<GetPacketRow>);

TEST(GetPacket, CutsTheLargestFrame)
{
    const QByteArray strFrame = fixtures::Flap(2, QByteArray(65535, 'x'));
    ByteQueue strBuffer;
    strBuffer.append(strFrame + Hex("2A"));
    QByteArray strPacket;
    qint32 lngLen = 0;
    ASSERT_TRUE(GetPacket(strBuffer, strPacket, lngLen));
    EXPECT_EQ(lngLen, 65541);
    EXPECT_EQ(strPacket, strFrame);
    EXPECT_EQ(strBuffer.size(), 1);
}

} // namespace
