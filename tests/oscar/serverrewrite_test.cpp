#include "fixtures.h"

#include "oscar/bytequeue.h"
#include "oscar/serverrewrite.h"
#include "oscar/wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace oscar;
using fixtures::Hex;
using fixtures::Latin1;
using fixtures::Tlv;

namespace {

struct ListenCall {
    QString strAddr;
    bool blnMonitor;
    bool operator==(const ListenCall&) const = default;
};

void PrintTo(const ListenCall& c, std::ostream* os)
{
    *os << '{' << c.strAddr.toStdString() << ", " << (c.blnMonitor ? "monitored" : "unmonitored") << '}';
}

// Stands in for the relay and the keeper of strMyIP: records every NewListen
// call, hands out the redirect ports 51901 to 51904 in turn, logs what each
// rewrite logs, and takes each reported address as the keeper does: the
// line "Determined IP Address: ..." when it differs from strMyIP, then
// strMyIP becomes it.
struct FakeRelay {
    QList<ListenCall> calls;
    QStringList logs;
    QByteArray strMyIP;
    // Every address reported, in order.
    QList<QByteArray> reports;

    void Rewrite(QByteArray& F, qint32 N)
    {
        const ServerRewrite done = RewriteServerFrame(F, N, [this](const QString& strAddr, bool blnMonitor) {
            calls.append({strAddr, blnMonitor});
            return QStringLiteral("127.0.0.1:5190") + QString::number((calls.size() - 1) % 4 + 1);
        });
        logs += done.logLines;
        for (const QByteArray& strAddress : done.reportedAddresses) {
            if (strAddress != strMyIP)
                logs.append(AddressLine(strAddress));
            strMyIP = strAddress;
            reports.append(strAddress);
        }
    }
};

const QString Bos = QStringLiteral("Redirecting to BOS Server");
const QString Service = QStringLiteral("Incoming New Service Request");

QByteArray Addr(const char* s) { return Tlv(5, Latin1(s)); }

// Filler that brings a login reply's FLAP length to lngFlap once the TLVs
// strRest follow it.
QByteArray FillTo(int lngFlap, const QByteArray& strRest)
{
    return Tlv(0x8E, QByteArray(lngFlap - 10 - 4 - int(strRest.size()), 'f'));
}

QByteArray BigReply(int lngFlap, const QByteArray& strRest)
{
    return fixtures::LoginReply(FillTo(lngFlap, strRest) + strRest);
}

// A login reply whose last TLV claims 40 bytes of which only 10 arrived.
QByteArray TruncatedAddrReply()
{
    return fixtures::LoginReply(Tlv(1, Latin1("bob")) + Hex("00 05 00 28") + Latin1("192.0.2.10"));
}

struct ServerRow {
    std::string name;
    QByteArray frame;
    QByteArray strMyIPBefore;
    QByteArray expected;
    QList<ListenCall> calls;
    QStringList logs;
    QByteArray strMyIPAfter;
};

void PrintTo(const ServerRow& row, std::ostream* os) { *os << row.name; }

class ServerRewriteTest : public testing::TestWithParam<ServerRow> {};

TEST_P(ServerRewriteTest, RewritesTheThreeMessages)
{
    const ServerRow& row = GetParam();
    auto raw = std::make_unique<char[]>(size_t(row.frame.size()));
    std::memcpy(raw.get(), row.frame.constData(), size_t(row.frame.size()));
    QByteArray F = QByteArray::fromRawData(raw.get(), row.frame.size());

    FakeRelay relay;
    relay.strMyIP = row.strMyIPBefore;
    relay.Rewrite(F, qint32(row.frame.size()));

    EXPECT_EQ(F.toHex(' '), row.expected.toHex(' '));
    EXPECT_EQ(relay.calls, row.calls);
    EXPECT_EQ(relay.logs, row.logs);
    EXPECT_EQ(relay.strMyIP.toHex(' '), row.strMyIPAfter.toHex(' '));
    EXPECT_EQ(GetNum(F, 5, 2), quint32(F.size() - 6)) << "FLAP length";
}

const QByteArray Cookie = QByteArray(20, 'c');
const QByteArray Ip = Hex("C0 00 02 0A");

INSTANTIATE_TEST_SUITE_P(Login, ServerRewriteTest, testing::Values(
    ServerRow{"type 5 first, the TLVs after it unchanged",
              fixtures::LoginReply(Addr("192.0.2.10:443") + Tlv(6, Cookie) + Tlv(1, Latin1("bob"))), {},
              fixtures::LoginReply(Addr("127.0.0.1:51901") + Tlv(6, Cookie) + Tlv(1, Latin1("bob"))),
              {{QStringLiteral("192.0.2.10:443"), true}}, {Bos}, {}},
    ServerRow{"type 5 last, the frame ends with the new value",
              fixtures::LoginReply(Tlv(1, Latin1("bob")) + Addr("192.0.2.10:443")), {},
              fixtures::LoginReply(Tlv(1, Latin1("bob")) + Addr("127.0.0.1:51901")),
              {{QStringLiteral("192.0.2.10:443"), true}}, {Bos}, {}},
    ServerRow{"two type 5 TLVs take two slots",
              fixtures::LoginReply(Addr("192.0.2.10:443") + Tlv(6, Cookie) + Addr("192.0.2.11")), {},
              fixtures::LoginReply(Addr("127.0.0.1:51901") + Tlv(6, Cookie) + Addr("127.0.0.1:51902")),
              {{QStringLiteral("192.0.2.10:443"), true}, {QStringLiteral("192.0.2.11"), true}}, {Bos, Bos}, {}},
    ServerRow{"empty value gets the local address",
              fixtures::LoginReply(Tlv(5, {}) + Tlv(6, Cookie)), {},
              fixtures::LoginReply(Addr("127.0.0.1:51901") + Tlv(6, Cookie)),
              {{QString(), true}}, {Bos}, {}},
    ServerRow{"host without port grows the frame",
              fixtures::LoginReply(Addr("bos.example")), {},
              fixtures::LoginReply(Addr("127.0.0.1:51901")),
              {{QStringLiteral("bos.example"), true}}, {Bos}, {}},
    ServerRow{"long host with port shrinks the frame",
              fixtures::LoginReply(Addr("bos-server-07.example.net:5190") + Tlv(6, Cookie)), {},
              fixtures::LoginReply(Addr("127.0.0.1:51901") + Tlv(6, Cookie)),
              {{QStringLiteral("bos-server-07.example.net:5190"), true}}, {Bos}, {}},
    ServerRow{"address bytes taken as Latin-1",
              fixtures::LoginReply(Tlv(5, Hex("E9 FF 3A 31"))), {},
              fixtures::LoginReply(Addr("127.0.0.1:51901")),
              {{QString::fromLatin1(Hex("E9 FF 3A 31")), true}}, {Bos}, {}},
    ServerRow{"value running past the end is the rest of the frame",
              TruncatedAddrReply(), {},
              fixtures::LoginReply(Tlv(1, Latin1("bob")) + Addr("127.0.0.1:51901")),
              {{QStringLiteral("192.0.2.10"), true}}, {Bos}, {}},
    ServerRow{"TLV header cut short ends the walk",
              fixtures::LoginReply(Addr("192.0.2.10") + Hex("00 05 00")), {},
              fixtures::LoginReply(Addr("127.0.0.1:51901") + Hex("00 05 00")),
              {{QStringLiteral("192.0.2.10"), true}}, {Bos}, {}},
    ServerRow{"type 5 header with nothing after it",
              fixtures::LoginReply(Tlv(1, Latin1("bob")) + Hex("00 05 00 09")), {},
              fixtures::LoginReply(Tlv(1, Latin1("bob")) + Addr("127.0.0.1:51901")),
              {{QString(), true}}, {Bos}, {}},
    ServerRow{"rewrite reaching exactly 65535 is made",
              BigReply(65535 - 15 + 4, Addr("a:51")), {},
              fixtures::LoginReply(FillTo(65535 - 15 + 4, Addr("a:51")) + Addr("127.0.0.1:51901")),
              {{QStringLiteral("a:51"), true}}, {Bos}, {}},
    ServerRow{"rewrite reaching 65536 is skipped",
              BigReply(65536 - 15, Tlv(5, {})), {}, BigReply(65536 - 15, Tlv(5, {})), {}, {}, {}},
    ServerRow{"rewrite past 65535 is skipped and the walk goes on",
              BigReply(65530, Tlv(5, {}) + Addr("bos.example.net:5190")), {},
              fixtures::LoginReply(FillTo(65530, Tlv(5, {}) + Addr("bos.example.net:5190")) + Tlv(5, {})
                                   + Addr("127.0.0.1:51901")),
              {{QStringLiteral("bos.example.net:5190"), true}}, {Bos}, {}},
    ServerRow{"value that already is the local address is rewritten all the same",
              fixtures::LoginReply(Addr("127.0.0.1:51901") + Tlv(6, Cookie)), {},
              fixtures::LoginReply(Addr("127.0.0.1:51901") + Tlv(6, Cookie)),
              {{QStringLiteral("127.0.0.1:51901"), true}}, {Bos}, {}},
    ServerRow{"login reply on FLAP channel 1 is left alone",
              fixtures::Flap(1, fixtures::Snac(0x17, 3, Addr("192.0.2.10:443"))), {},
              fixtures::Flap(1, fixtures::Snac(0x17, 3, Addr("192.0.2.10:443"))), {}, {}, {}},
    ServerRow{"other SNAC is left alone",
              fixtures::Flap(2, fixtures::Snac(0x17, 7, Addr("192.0.2.10:443"))), {},
              fixtures::Flap(2, fixtures::Snac(0x17, 7, Addr("192.0.2.10:443"))), {}, {}, {}}),
    [](const testing::TestParamInfo<ServerRow>& info) { return fixtures::RowName(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Redirect, ServerRewriteTest, testing::Values(
    ServerRow{"walk starts at 25 and does not monitor",
              fixtures::ServiceRedirect(Hex("00 05 00 04 41 42 43 44"), Tlv(0x0D, Hex("00 10")) + Addr("198.51.100.7:5190")), {},
              fixtures::ServiceRedirect(Hex("00 05 00 04 41 42 43 44"), Tlv(0x0D, Hex("00 10")) + Addr("127.0.0.1:51901")),
              {{QStringLiteral("198.51.100.7:5190"), false}}, {Service}, {}},
    ServerRow{"type 5 at 17 alone is not rewritten",
              fixtures::ServiceRedirect(Hex("00 05 00 04 41 42 43 44"), Tlv(0x0D, Hex("00 10"))), {},
              fixtures::ServiceRedirect(Hex("00 05 00 04 41 42 43 44"), Tlv(0x0D, Hex("00 10"))), {}, {}, {}},
    ServerRow{"without flag 0x8000 the walk starts at 17",
              fixtures::PlainServiceRedirect(fixtures::TodaysRedirectTlvs("127.0.0.1:5190", 0x18)), {},
              fixtures::PlainServiceRedirect(fixtures::TodaysRedirectTlvs("127.0.0.1:51901", 0x18)),
              {{QStringLiteral("127.0.0.1:5190"), false}}, {Service}, {}},
    ServerRow{"without flag 0x8000 a type 5 at 17 is rewritten",
              fixtures::PlainServiceRedirect(Hex("00 05 00 04 41 42 43 44") + Tlv(0x0D, Hex("00 10"))), {},
              fixtures::PlainServiceRedirect(Addr("127.0.0.1:51901") + Tlv(0x0D, Hex("00 10"))),
              {{QStringLiteral("ABCD"), false}}, {Service}, {}},
    ServerRow{"flag 0x8000 among other flags still passes 8 bytes over",
              fixtures::PlainServiceRedirect(Hex("00 05 00 04 41 42 43 44") + Addr("chat.example"), 0x8001), {},
              fixtures::PlainServiceRedirect(Hex("00 05 00 04 41 42 43 44") + Addr("127.0.0.1:51901"), 0x8001),
              {{QStringLiteral("chat.example"), false}}, {Service}, {}},
    ServerRow{"other flags without 0x8000 start at 17",
              fixtures::PlainServiceRedirect(Addr("chat.example") + Tlv(6, Cookie), 0x0001), {},
              fixtures::PlainServiceRedirect(Addr("127.0.0.1:51901") + Tlv(6, Cookie), 0x0001),
              {{QStringLiteral("chat.example"), false}}, {Service}, {}},
    ServerRow{"without flag 0x8000 two type 5 TLVs take two slots",
              fixtures::PlainServiceRedirect(Addr("192.0.2.20:5190") + Tlv(6, Cookie) + Addr("192.0.2.21")), {},
              fixtures::PlainServiceRedirect(Addr("127.0.0.1:51901") + Tlv(6, Cookie) + Addr("127.0.0.1:51902")),
              {{QStringLiteral("192.0.2.20:5190"), false}, {QStringLiteral("192.0.2.21"), false}}, {Service, Service}, {}},
    ServerRow{"without flag 0x8000 and no type 5 nothing changes",
              fixtures::PlainServiceRedirect(Tlv(6, Cookie) + Tlv(0x0D, Hex("00 0E"))), {},
              fixtures::PlainServiceRedirect(Tlv(6, Cookie) + Tlv(0x0D, Hex("00 0E"))), {}, {}, {}},
    ServerRow{"without flag 0x8000 a cut-short TLV header ends the walk",
              fixtures::PlainServiceRedirect(Addr("192.0.2.20") + Hex("00 05 00")), {},
              fixtures::PlainServiceRedirect(Addr("127.0.0.1:51901") + Hex("00 05 00")),
              {{QStringLiteral("192.0.2.20"), false}}, {Service}, {}},
    ServerRow{"without flag 0x8000 on FLAP channel 1 is left alone",
              fixtures::Flap(1, fixtures::Snac(1, 5, Addr("192.0.2.20:5190"))), {},
              fixtures::Flap(1, fixtures::Snac(1, 5, Addr("192.0.2.20:5190"))), {}, {}, {}}),
    [](const testing::TestParamInfo<ServerRow>& info) { return fixtures::RowName(info.param.name); });

// The sign-on reply of the FLAP-level login, on FLAP channel 4: its TLVs
// follow the FLAP header.
INSTANTIATE_TEST_SUITE_P(SignOn, ServerRewriteTest, testing::Values(
    ServerRow{"as today's server sends it", fixtures::SignOnReply(Latin1("192.0.2.10:5190")), {},
              fixtures::SignOnReply(Latin1("127.0.0.1:51901")), {{QStringLiteral("192.0.2.10:5190"), true}}, {Bos}, {}},
    ServerRow{"host without port grows the frame", fixtures::SignOnReply(Latin1("bos")), {},
              fixtures::SignOnReply(Latin1("127.0.0.1:51901")), {{QStringLiteral("bos"), true}}, {Bos}, {}},
    ServerRow{"address first, right after the FLAP header",
              fixtures::Flap(4, Addr("bos.example.net:5190") + Tlv(6, Cookie)), {},
              fixtures::Flap(4, Addr("127.0.0.1:51901") + Tlv(6, Cookie)),
              {{QStringLiteral("bos.example.net:5190"), true}}, {Bos}, {}},
    ServerRow{"without TLV 5 it is left alone", fixtures::Flap(4, Tlv(1, Latin1("bob")) + Tlv(6, Cookie)), {},
              fixtures::Flap(4, Tlv(1, Latin1("bob")) + Tlv(6, Cookie)), {}, {}, {}},
    ServerRow{"an error code is left alone",
              fixtures::Flap(4, Tlv(1, Latin1("bob")) + Tlv(4, Latin1("http://example.net/e")) + Tlv(8, Hex("00 05"))), {},
              fixtures::Flap(4, Tlv(1, Latin1("bob")) + Tlv(4, Latin1("http://example.net/e")) + Tlv(8, Hex("00 05"))),
              {}, {}, {}},
    ServerRow{"a sign-off without data is left alone", fixtures::Flap(4, {}), {}, fixtures::Flap(4, {}), {}, {}, {}},
    ServerRow{"a TLV header cut short is left alone", fixtures::Flap(4, Hex("00 05 00")), {},
              fixtures::Flap(4, Hex("00 05 00")), {}, {}, {}},
    ServerRow{"another marker is left alone", fixtures::Patch(fixtures::SignOnReply(Latin1("192.0.2.10:5190")), 1, "2B"),
              {}, fixtures::Patch(fixtures::SignOnReply(Latin1("192.0.2.10:5190")), 1, "2B"), {}, {}, {}},
    ServerRow{"the same on FLAP channel 1 is left alone",
              fixtures::Patch(fixtures::SignOnReply(Latin1("192.0.2.10:5190")), 2, "01"), {},
              fixtures::Patch(fixtures::SignOnReply(Latin1("192.0.2.10:5190")), 2, "01"), {}, {}, {}}),
    [](const testing::TestParamInfo<ServerRow>& info) { return fixtures::RowName(info.param.name); });

const QByteArray Info = fixtures::OwnUserInfo(Latin1("bob"), Tlv(1, Hex("00 10")) + Tlv(0x0A, Ip) + Tlv(0x0F, Hex("00 00 00 05")));
const QString Determined = QStringLiteral("Determined IP Address: 192.0.2.10");

INSTANTIATE_TEST_SUITE_P(OwnInfo, ServerRewriteTest, testing::Values(
    ServerRow{"address learned, frame unchanged", Info, {}, Info, {}, {Determined}, Ip},
    ServerRow{"later address replaces the one known", Info, Hex("01 02 03 04"), Info, {}, {Determined}, Ip},
    ServerRow{"address bytes 0 and 255 logged in decimal",
              fixtures::OwnUserInfo(Latin1("bob"), Tlv(0x0A, Hex("00 FF 7F 80"))), {},
              fixtures::OwnUserInfo(Latin1("bob"), Tlv(0x0A, Hex("00 FF 7F 80"))), {},
              {QStringLiteral("Determined IP Address: 0.255.127.128")}, Hex("00 FF 7F 80")},
    ServerRow{"two address TLVs, the last one kept",
              fixtures::OwnUserInfo({}, Tlv(0x0A, Hex("01 01 01 01")) + Tlv(0x0A, Ip)), {},
              fixtures::OwnUserInfo({}, Tlv(0x0A, Hex("01 01 01 01")) + Tlv(0x0A, Ip)), {},
              {QStringLiteral("Determined IP Address: 1.1.1.1"), Determined}, Ip},
    ServerRow{"the address already held is not logged again", Info, Ip, Info, {}, {}, Ip},
    ServerRow{"the same address twice in one frame is logged once",
              fixtures::OwnUserInfo({}, Tlv(0x0A, Ip) + Tlv(0x0A, Ip)), {},
              fixtures::OwnUserInfo({}, Tlv(0x0A, Ip) + Tlv(0x0A, Ip)), {}, {Determined}, Ip},
    ServerRow{"no type 10 TLV", fixtures::OwnUserInfo(Latin1("bob"), Tlv(1, Hex("00 10"))), Hex("01 02 03 04"),
              fixtures::OwnUserInfo(Latin1("bob"), Tlv(1, Hex("00 10"))), {}, {}, Hex("01 02 03 04")},
    ServerRow{"type 10 of length 6", fixtures::OwnUserInfo(Latin1("bob"), Tlv(0x0A, Hex("C0 00 02 0A 00 00"))), {},
              fixtures::OwnUserInfo(Latin1("bob"), Tlv(0x0A, Hex("C0 00 02 0A 00 00"))), {}, {}, {}},
    ServerRow{"type 10 of length 4 running past the end",
              fixtures::FixFlapLength(fixtures::OwnUserInfo(Latin1("bob"), Tlv(0x0A, Ip)).chopped(1)), {},
              fixtures::FixFlapLength(fixtures::OwnUserInfo(Latin1("bob"), Tlv(0x0A, Ip)).chopped(1)), {}, {}, {}},
    ServerRow{"exactly 17 bytes", fixtures::Flap(2, fixtures::Snac(1, 0x0F, Hex("00"))), {},
              fixtures::Flap(2, fixtures::Snac(1, 0x0F, Hex("00"))), {}, {}, {}},
    ServerRow{"screen name length beyond the frame",
              fixtures::Flap(2, fixtures::Snac(1, 0x0F, Hex("C8 00 0A 00 04 C0 00 02 0A"))), {},
              fixtures::Flap(2, fixtures::Snac(1, 0x0F, Hex("C8 00 0A 00 04 C0 00 02 0A"))), {}, {}, {}}),
    [](const testing::TestParamInfo<ServerRow>& info) { return fixtures::RowName(info.param.name); });

// What own user information reports: the value of every type-10 TLV of 4
// bytes, in frame order and repeats included, whatever strMyIP holds; any
// other frame reports nothing.
TEST(ServerRewrite, ReportsEveryAddressOfOwnInformationInOrder)
{
    struct Row {
        const char* name;
        QByteArray frame;
        QList<QByteArray> reported;
    };
    const Row rows[] = {
        {"one address", Info, {Ip}},
        {"two addresses in frame order",
         fixtures::OwnUserInfo({}, Tlv(0x0A, Hex("01 01 01 01")) + Tlv(1, Hex("00 10")) + Tlv(0x0A, Ip)),
         {Hex("01 01 01 01"), Ip}},
        {"the same address twice", fixtures::OwnUserInfo({}, Tlv(0x0A, Ip) + Tlv(0x0A, Ip)), {Ip, Ip}},
        {"no type 10 TLV", fixtures::OwnUserInfo(Latin1("bob"), Tlv(1, Hex("00 10"))), {}},
        {"type 10 of length 6", fixtures::OwnUserInfo(Latin1("bob"), Tlv(0x0A, Hex("C0 00 02 0A 00 00"))), {}},
        {"type 10 running past the end",
         fixtures::FixFlapLength(fixtures::OwnUserInfo(Latin1("bob"), Tlv(0x0A, Ip)).chopped(1)), {}},
        {"a login reply", fixtures::LoginReply(Addr("192.0.2.10:443") + Tlv(0x0A, Ip)), {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QByteArray F = row.frame;
        const ServerRewrite done = RewriteServerFrame(F, qint32(F.size()), [](const QString&, bool) {
            return QStringLiteral("127.0.0.1:51901");
        });
        EXPECT_EQ(done.reportedAddresses, row.reported);
        if (!row.reported.isEmpty()) {
            EXPECT_TRUE(done.logLines.isEmpty()) << "the keeper of strMyIP writes the address lines";
        }
    }
}

// The worked example: a 70-byte reply naming 192.0.2.10:443 becomes 71 bytes
// with FLAP length 65, and nothing outside the TLV's length and value moves.
TEST(ServerRewrite, SeventyByteLoginReply)
{
    const QByteArray strHead = Tlv(1, QByteArray(12, 'n'));
    const QByteArray strTail = Tlv(6, QByteArray(16, 'c'));
    QByteArray F = fixtures::LoginReply(strHead + Addr("192.0.2.10:443") + strTail);
    ASSERT_EQ(F.size(), 70);
    const QByteArray strBefore = F;

    FakeRelay relay;
    relay.Rewrite(F, 70);

    ASSERT_EQ(F.size(), 71);
    EXPECT_EQ(GetNum(F, 5, 2), 65u);
    const int p = 17 + int(strHead.size());
    EXPECT_EQ(F.first(4), strBefore.first(4));
    EXPECT_EQ(F.sliced(6, p + 1 - 6), strBefore.sliced(6, p + 1 - 6));
    EXPECT_EQ(GetNum(F, p + 2, 2), 15u);
    EXPECT_EQ(F.sliced(p + 3, 15), Latin1("127.0.0.1:51901"));
    EXPECT_EQ(F.sliced(p + 18), strTail);
}

// One stream with all three messages, cut as the relay cuts it: the log
// follows the order of the frames and of the TLVs inside each.
TEST(ServerStream, LogLinesInOrder)
{
    const QByteArray strStream =
        fixtures::LoginReply(Addr("192.0.2.10:443") + Addr("192.0.2.11:443"))
        + Info
        + fixtures::ServiceRedirect(QByteArray(8, '\0'), Addr("198.51.100.7:5190"))
        + fixtures::Flap(5, {})
        + fixtures::LoginReply(Addr("192.0.2.12")).first(10);

    FakeRelay relay;
    ByteQueue strOutBuf;
    strOutBuf.append(strStream);
    QByteArray F;
    qint32 N = 0;
    int lngSent = 0;
    while (GetPacket(strOutBuf, F, N)) {
        relay.Rewrite(F, N);
        ++lngSent;
    }
    EXPECT_EQ(lngSent, 4);
    EXPECT_EQ(strOutBuf.size(), 10);
    EXPECT_EQ(relay.logs, (QStringList{Bos, Bos, Determined, Service}));
    EXPECT_EQ(relay.calls, (QList<ListenCall>{{QStringLiteral("192.0.2.10:443"), true},
                                              {QStringLiteral("192.0.2.11:443"), true},
                                              {QStringLiteral("198.51.100.7:5190"), false}}));
    EXPECT_EQ(relay.strMyIP, Ip);
}

} // namespace

namespace {

// The server sends the user's information again at every change of status;
// the log names the address once, and again only when it changes, while
// every report still reaches the relay.
TEST(ServerStream, RepeatedOwnInformationLogsTheAddressOnce)
{
    FakeRelay relay;
    const QByteArray strOther = fixtures::OwnUserInfo(Latin1("bob"), Tlv(0x0A, Hex("C6 33 64 09")));
    for (const QByteArray& f : {Info, Info, Info, Info, strOther, Info}) {
        QByteArray F = f;
        relay.Rewrite(F, qint32(F.size()));
    }
    EXPECT_EQ(relay.logs, (QStringList{Determined, QStringLiteral("Determined IP Address: 198.51.100.9"), Determined}));
    EXPECT_EQ(relay.strMyIP, Ip);
    EXPECT_EQ(relay.reports.size(), 6);
}

} // namespace
