#include "clientoracle.h"
#include "fixtures.h"

#include "oscar/bytequeue.h"
#include "oscar/clientrewrite.h"
#include "oscar/wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace oscar;
using fixtures::Hex;
using fixtures::Patch;

namespace {

const QByteArray R = fixtures::ReferenceInvitation();
const QByteArray MyIp = Hex("CB 00 71 07"); // 203.0.113.7

// R as sent on with MyIp at 75-78 and port 44431 at 83-84.
const QByteArray RRewritten = Patch(Patch(R, 75, "CB 00 71 07"), 83, "AD 8F");

const QString Changed44431 = QStringLiteral("DC Requested on Port 4443 (Changed to 44431)");

QString Kept(int lngPort) { return QStringLiteral("Direct Connect Requested on Port ") + QString::number(lngPort); }

// R cut after lngSize bytes, with the FLAP length made to match.
QByteArray RCut(int lngSize) { return fixtures::FixFlapLength(R.first(lngSize)); }

struct ClientRow {
    std::string name;
    QByteArray frame;
    QByteArray strMyIP;
    qint32 lngReplacePort;
    QByteArray expected;
    QStringList logs;
};

void PrintTo(const ClientRow& row, std::ostream* os) { *os << row.name; }

class ClientRewriteTest : public testing::TestWithParam<ClientRow> {};

TEST_P(ClientRewriteTest, RewritesInvitations)
{
    const ClientRow& row = GetParam();
    // The frame sits in an allocation of exactly its size: any read past its
    // end, before the first write detaches it, is caught by AddressSanitizer.
    auto raw = std::make_unique<char[]>(size_t(row.frame.size()));
    std::memcpy(raw.get(), row.frame.constData(), size_t(row.frame.size()));
    QByteArray F = QByteArray::fromRawData(raw.get(), row.frame.size());

    const ClientRewrite done = oracle::RewriteClientFrame(F, row.strMyIP, row.lngReplacePort);

    EXPECT_EQ(F.toHex(' '), row.expected.toHex(' '));
    EXPECT_EQ(oracle::LogLines(done), row.logs);
}

QByteArray Tlv(int lngType, const char* strHex) { return fixtures::Tlv(lngType, Hex(strHex)); }

INSTANTIATE_TEST_SUITE_P(Table, ClientRewriteTest, testing::Values(
    ClientRow{"R address and port replaced", R, MyIp, 44431, RRewritten, {Changed44431}},
    ClientRow{"R with Replace Port 4443 keeps the port", R, MyIp, 4443, Patch(R, 75, "CB 00 71 07"), {Kept(4443)}},
    ClientRow{"R offering port 5190 keeps it", Patch(R, 83, "14 46"), MyIp, 44431,
              Patch(Patch(R, 83, "14 46"), 75, "CB 00 71 07"), {Kept(5190)}},
    ClientRow{"R before the address is learned", R, QByteArray(), 44431, Patch(R, 83, "AD 8F"), {Changed44431}},
    ClientRow{"R on ICBM channel 1", Patch(R, 25, "00 01"), MyIp, 44431, Patch(R, 25, "00 01"), {}},
    ClientRow{"R on FLAP channel 1", Patch(R, 2, "01"), MyIp, 44431, Patch(R, 2, "01"), {}},
    ClientRow{"R as SNAC 4 7", Patch(R, 10, "07"), MyIp, 44431, Patch(R, 10, "07"), {}},
    ClientRow{"58 bytes are too short", RCut(58), MyIp, 44431, RCut(58), {}},
    ClientRow{"Replace Port above 16 bits keeps its low bytes", R, MyIp, 70000,
              Patch(Patch(R, 75, "CB 00 71 07"), 83, "11 70"),
              {QStringLiteral("DC Requested on Port 4443 (Changed to 70000)")}},
    ClientRow{"TLV header cut short at the end", RCut(81), MyIp, 44431, Patch(RCut(81), 75, "CB 00 71 07"), {}},
    ClientRow{"port value past the end is passed over", RCut(82), MyIp, 44431, Patch(RCut(82), 75, "CB 00 71 07"), {}},
    ClientRow{"port value half inside is passed over", RCut(83), MyIp, 44431, Patch(RCut(83), 75, "CB 00 71 07"), {}},
    ClientRow{"address value past the end is passed over", RCut(77), MyIp, 44431, RCut(77), {}},
    ClientRow{"two port TLVs each logged and replaced when 4443",
              fixtures::Invitation("bob", fixtures::ReferenceBlockTlvs(), Tlv(5, "14 46") + Tlv(5, "11 5B")), MyIp, 44431,
              Patch(Patch(fixtures::Invitation("bob", fixtures::ReferenceBlockTlvs(), Tlv(5, "14 46") + Tlv(5, "AD 8F")),
                          75, "CB 00 71 07"), 83, "AD 8F"),
              {Changed44431, Kept(5190), Changed44431}},
    ClientRow{"no screen name walks from 58",
              fixtures::Invitation("", fixtures::ReferenceBlockTlvs(), fixtures::ReferenceAfterTlvs()), MyIp, 44431,
              Patch(Patch(fixtures::Invitation("", fixtures::ReferenceBlockTlvs(), fixtures::ReferenceAfterTlvs()),
                          72, "CB 00 71 07"), 80, "AD 8F"),
              {Changed44431}},
    ClientRow{"five-letter screen name walks from 63",
              fixtures::Invitation("alice", fixtures::ReferenceBlockTlvs(), fixtures::ReferenceAfterTlvs()), MyIp, 44431,
              Patch(Patch(fixtures::Invitation("alice", fixtures::ReferenceBlockTlvs(), fixtures::ReferenceAfterTlvs()),
                          77, "CB 00 71 07"), 85, "AD 8F"),
              {Changed44431}},
    ClientRow{"port TLV with a 4-byte value is passed over",
              fixtures::Invitation("bob", Tlv(5, "11 5B 00 00")), MyIp, 44431,
              fixtures::Invitation("bob", Tlv(5, "11 5B 00 00")), {}},
    ClientRow{"address TLV with a 2-byte value is passed over",
              fixtures::Invitation("bob", Tlv(3, "C0 A8")), MyIp, 44431, fixtures::Invitation("bob", Tlv(3, "C0 A8")), {}},
    ClientRow{"type with the top bit set matches nothing",
              fixtures::Invitation("bob", Tlv(0x8003, "C0 A8 00 01") + Tlv(0x8005, "11 5B")), MyIp, 44431,
              fixtures::Invitation("bob", Tlv(0x8003, "C0 A8 00 01") + Tlv(0x8005, "11 5B")), {}},
    ClientRow{"TLVs inside another TLV's value are not visited",
              fixtures::Invitation("bob", Tlv(0x0A, "00 03 00 04 C0 A8 00 01 00 05 00 02 11 5B")), MyIp, 44431,
              fixtures::Invitation("bob", Tlv(0x0A, "00 03 00 04 C0 A8 00 01 00 05 00 02 11 5B")), {}}),
    [](const testing::TestParamInfo<ClientRow>& info) { return fixtures::RowName(info.param.name); });

const QByteArray Lan = Hex("C0 A8 00 01");
const QByteArray Port4443 = Hex("11 5B");
const QByteArray Port44431 = Hex("AD 8F");
using fixtures::Complement;
using fixtures::DirectImCapability;
using fixtures::InvitationAfter;
using fixtures::PurpleInvitation;
using fixtures::ReferenceCapability;

// libpurple's offer as the client sends it, with true check fields.
QByteArray Purple(const QByteArray& strCapability)
{
    return PurpleInvitation(strCapability, Lan, Complement(Lan), Port4443, Complement(Port4443));
}

// Invitations whose rendezvous block is not the first TLV after the screen
// name, check fields, and frames in which no block is found. The old walk
// from S + 58 would land 4 bytes early in libpurple's order, on the end of
// the capability.
INSTANTIATE_TEST_SUITE_P(BlockFound, ClientRewriteTest, testing::Values(
    ClientRow{"libpurple order, capability ending in 00 00", Purple(DirectImCapability()), MyIp, 44431,
              PurpleInvitation(DirectImCapability(), MyIp, Complement(MyIp), Port44431, Complement(Port44431)),
              {Changed44431}},
    ClientRow{"libpurple order, capability not ending in 00 00", Purple(ReferenceCapability()), MyIp, 44431,
              PurpleInvitation(ReferenceCapability(), MyIp, Complement(MyIp), Port44431, Complement(Port44431)),
              {Changed44431}},
    ClientRow{"without the address only the port and its check change", Purple(DirectImCapability()), QByteArray(),
              44431, PurpleInvitation(DirectImCapability(), Lan, Complement(Lan), Port44431, Complement(Port44431)),
              {Changed44431}},
    ClientRow{"Replace Port 4443: the address check follows, the port check stays", Purple(ReferenceCapability()),
              MyIp, 4443, PurpleInvitation(ReferenceCapability(), MyIp, Complement(MyIp), Port4443, Complement(Port4443)),
              {Kept(4443)}},
    ClientRow{"port 5190 keeps its check", PurpleInvitation(DirectImCapability(), Lan, Complement(Lan), Hex("14 46"),
                                                            Complement(Hex("14 46"))),
              MyIp, 44431,
              PurpleInvitation(DirectImCapability(), MyIp, Complement(MyIp), Hex("14 46"), Complement(Hex("14 46"))),
              {Kept(5190)}},
    ClientRow{"check fields that did not match are left",
              PurpleInvitation(DirectImCapability(), Lan, Hex("01 02 03 04"), Port4443, Port4443), MyIp, 44431,
              PurpleInvitation(DirectImCapability(), MyIp, Hex("01 02 03 04"), Port44431, Port4443), {Changed44431}},
    ClientRow{"check fields before their values",
              InvitationAfter({}, DirectImCapability(), Tlv(0x17, "EE A4") + Tlv(0x16, "3F 57 FF FE") + Tlv(3, "C0 A8 00 01")
                                                            + Tlv(5, "11 5B")),
              MyIp, 44431,
              InvitationAfter({}, DirectImCapability(), Tlv(0x17, "52 70") + Tlv(0x16, "34 FF 8E F8") + Tlv(3, "CB 00 71 07")
                                                            + Tlv(5, "AD 8F")),
              {Changed44431}},
    ClientRow{"check fields of other lengths are passed over",
              InvitationAfter({}, DirectImCapability(), Tlv(3, "C0 A8 00 01") + Tlv(0x16, "3F 57 FF FE 00")
                                                            + Tlv(5, "11 5B") + Tlv(0x17, "EE A4 00")),
              MyIp, 44431,
              InvitationAfter({}, DirectImCapability(), Tlv(3, "CB 00 71 07") + Tlv(0x16, "3F 57 FF FE 00")
                                                            + Tlv(5, "AD 8F") + Tlv(0x17, "EE A4 00")),
              {Changed44431}},
    ClientRow{"block after a longer TLV", InvitationAfter(Tlv(0x0D, "01 02 03 04 05 06"), ReferenceCapability(),
                                                          fixtures::ReferenceBlockTlvs()),
              QByteArray(), 44431,
              InvitationAfter(Tlv(0x0D, "01 02 03 04 05 06"), ReferenceCapability(),
                              Patch(fixtures::ReferenceBlockTlvs(), 23, "AD 8F")),
              {Changed44431}},
    // The address and port lie inside another TLV's value, where the walk
    // from S + 58 would have found them.
    ClientRow{"no type-5 TLV after the screen name",
              fixtures::FixFlapLength(InvitationAfter({}, {}, {}).first(30) + fixtures::Tlv(3, {})
                  + fixtures::Tlv(0x2711, QByteArray(22, 'x') + Tlv(3, "C0 A8 00 01") + Tlv(5, "11 5B"))),
              MyIp, 44431,
              fixtures::FixFlapLength(InvitationAfter({}, {}, {}).first(30) + fixtures::Tlv(3, {})
                  + fixtures::Tlv(0x2711, QByteArray(22, 'x') + Tlv(3, "C0 A8 00 01") + Tlv(5, "11 5B"))),
              {}},
    ClientRow{"type-5 TLV too short for type, cookie and capability",
              fixtures::FixFlapLength(InvitationAfter({}, {}, {}).first(30) + fixtures::Tlv(5, QByteArray(25, 'b'))
                                      + Tlv(3, "C0 A8 00 01") + Tlv(5, "11 5B")),
              MyIp, 44431,
              fixtures::FixFlapLength(InvitationAfter({}, {}, {}).first(30) + fixtures::Tlv(5, QByteArray(25, 'b'))
                                      + Tlv(3, "C0 A8 00 01") + Tlv(5, "11 5B")),
              {}},
    ClientRow{"capability cut by the frame's end", fixtures::FixFlapLength(Purple(DirectImCapability()).first(63)),
              MyIp, 44431, fixtures::FixFlapLength(Purple(DirectImCapability()).first(63)), {}}),
    [](const testing::TestParamInfo<ClientRow>& info) { return fixtures::RowName(info.param.name); });

// A file offer through a proxy server names the proxy (205.188.0.1 here) in
// its addresses and the port the proxy gave in its port field; the peer must
// connect there, so nothing of this computer goes in. The same offer without
// the use-proxy flag is an offer of this computer's and is rewritten.
const QByteArray Proxy = Hex("CD BC 00 01");
using fixtures::PurpleProxiedFileOffer;

INSTANTIATE_TEST_SUITE_P(ProxyOffers, ClientRewriteTest, testing::Values(
    ClientRow{"proxied offer whose port is 4443 goes on as it came",
              PurpleProxiedFileOffer(Proxy, Proxy, Complement(Proxy), Port4443, Complement(Port4443)), MyIp, 44431,
              PurpleProxiedFileOffer(Proxy, Proxy, Complement(Proxy), Port4443, Complement(Port4443)), {}},
    ClientRow{"proxied offer with another port goes on as it came",
              PurpleProxiedFileOffer(Proxy, Proxy, Complement(Proxy), Hex("12 34"), Hex("ED CB")), MyIp, 44431,
              PurpleProxiedFileOffer(Proxy, Proxy, Complement(Proxy), Hex("12 34"), Hex("ED CB")), {}},
    ClientRow{"proxied offer before the address is learned goes on as it came",
              PurpleProxiedFileOffer(Proxy, Proxy, Complement(Proxy), Port4443, Complement(Port4443)), QByteArray(),
              44431, PurpleProxiedFileOffer(Proxy, Proxy, Complement(Proxy), Port4443, Complement(Port4443)), {}},
    ClientRow{"the same offer without the proxy flag is rewritten",
              PurpleProxiedFileOffer(Lan, Lan, Complement(Lan), Port4443, Complement(Port4443), false), MyIp, 44431,
              PurpleProxiedFileOffer(Lan, MyIp, Complement(MyIp), Port44431, Complement(Port44431), false),
              {Changed44431}},
    ClientRow{"a proxy flag after the block's own TLVs counts as well",
              fixtures::Invitation("bob", fixtures::ReferenceBlockTlvs(), Tlv(0x10, "")), MyIp, 44431,
              fixtures::Invitation("bob", fixtures::ReferenceBlockTlvs(), Tlv(0x10, "")), {}}),
    [](const testing::TestParamInfo<ClientRow>& info) { return fixtures::RowName(info.param.name); });

TEST(ProxyOffer, IsWalkedAndReportsNoPort)
{
    QByteArray F = PurpleProxiedFileOffer(Proxy, Proxy, Complement(Proxy), Port4443, Complement(Port4443));
    const ClientRewrite done = RewriteInvitation(F, MyIp, 44431);
    EXPECT_TRUE(done.blnWalked);
    EXPECT_TRUE(done.blnProxied);
    EXPECT_TRUE(done.ports.isEmpty());

    QByteArray direct = PurpleProxiedFileOffer(Lan, Lan, Complement(Lan), Port4443, Complement(Port4443), false);
    const ClientRewrite rewritten = RewriteInvitation(direct, MyIp, 44431);
    EXPECT_FALSE(rewritten.blnProxied);
    EXPECT_EQ(rewritten.ports, (PortFields{InvitationPort{4443, 44431}}));
}

TEST(ReferenceFrame, BuiltFromItsPartsIsR)
{
    EXPECT_EQ(fixtures::Invitation("bob", fixtures::ReferenceBlockTlvs(), fixtures::ReferenceAfterTlvs()).toHex(' '),
              R.toHex(' '));
    EXPECT_EQ(R.size(), 88);
}

// The calling pattern on a monitored channel: append, cut, rewrite each frame, forward.
QList<QByteArray> Relay(ByteQueue& strInBuf, const QByteArray& D, QStringList& logs)
{
    QList<QByteArray> sent;
    strInBuf.append(D);
    QByteArray F;
    qint32 N = 0;
    while (GetPacket(strInBuf, F, N)) {
        logs += oracle::LogLines(oracle::RewriteClientFrame(F, MyIp, 44431));
        sent.append(F);
    }
    return sent;
}

TEST(ClientStream, HeaderOnlyFrameThenRInOneArrival)
{
    ByteQueue strInBuf;
    QStringList logs;
    const QList<QByteArray> sent = Relay(strInBuf, Hex("2A 05 00 02 00 00") + R, logs);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0], Hex("2A 05 00 02 00 00"));
    EXPECT_EQ(sent[1], RRewritten);
    EXPECT_EQ(logs, QStringList{Changed44431});
}

TEST(ClientStream, RInTwoPiecesIsSentOnceWhole)
{
    ByteQueue strInBuf;
    QStringList logs;
    EXPECT_TRUE(Relay(strInBuf, R.first(40), logs).isEmpty());
    EXPECT_TRUE(logs.isEmpty());
    const QList<QByteArray> sent = Relay(strInBuf, R.sliced(40), logs);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0], RRewritten);
    EXPECT_TRUE(strInBuf.isEmpty());
}

TEST(ClientStream, EveryFrameCutAndForwardedInOrderWithItsSize)
{
    const QList<QByteArray> frames = {Hex("2A 05 00 02 00 00"), Purple(ReferenceCapability()), R,
                                      fixtures::Flap(2, fixtures::Snac(0x13, 6, QByteArray(40, 'p'))),
                                      Purple(DirectImCapability())};
    QByteArray stream;
    for (const QByteArray& f : frames)
        stream += f;
    // Split at every point, and (split 0) one byte at a time.
    for (qsizetype lngSplit = 0; lngSplit < stream.size(); ++lngSplit) {
        SCOPED_TRACE(lngSplit);
        ByteQueue strInBuf;
        QStringList logs;
        QList<QByteArray> sent;
        if (lngSplit == 0) {
            for (char c : stream)
                sent += Relay(strInBuf, QByteArray(1, c), logs);
        } else {
            sent = Relay(strInBuf, stream.first(lngSplit), logs);
            sent += Relay(strInBuf, stream.sliced(lngSplit), logs);
        }
        ASSERT_EQ(sent.size(), frames.size());
        for (qsizetype i = 0; i < frames.size(); ++i)
            EXPECT_EQ(sent[i].size(), frames[i].size()) << "frame " << i;
        EXPECT_EQ(sent[1], PurpleInvitation(ReferenceCapability(), MyIp, Complement(MyIp), Port44431, Complement(Port44431)));
        EXPECT_EQ(sent[2], RRewritten);
        EXPECT_EQ(sent[3], frames[3]);
        EXPECT_EQ(logs, (QStringList{Changed44431, Changed44431, Changed44431}));
        EXPECT_TRUE(strInBuf.isEmpty());
    }
}

TEST(ClientStream, PartOfTheNextFrameWaits)
{
    ByteQueue strInBuf;
    QStringList logs;
    const QList<QByteArray> sent = Relay(strInBuf, R + Hex("2A 02 00"), logs);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].size(), 88);
    EXPECT_EQ(strInBuf.view().toByteArray(), Hex("2A 02 00"));
}

} // namespace
