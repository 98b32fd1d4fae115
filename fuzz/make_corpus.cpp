// Writes the fuzz seed corpus from the test fixtures:
//   fuzz_make_corpus DIR   ->  DIR/client/*.bin and DIR/server/*.bin

#include "fixtures.h"
#include "properties.h"

#include <QDir>
#include <QFile>

#include <cstdio>

using namespace fixtures;

namespace {

const std::uint8_t MyIp[4] = {0xCB, 0x00, 0x71, 0x07};

std::vector<std::uint8_t> Bytes(const QByteArray& b) { return std::vector<std::uint8_t>(b.begin(), b.end()); }

bool Write(const QString& strPath, bool blnKnowsIp, std::int32_t lngPort, const std::vector<std::uint16_t>& arrivals,
           const QByteArray& strStream)
{
    const std::vector<std::uint8_t> data = fuzzcheck::EncodeInput(blnKnowsIp, MyIp, lngPort, arrivals, Bytes(strStream));
    QFile f(strPath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(reinterpret_cast<const char*>(data.data()), qint64(data.size())) == qint64(data.size());
}

QByteArray Addr(const char* s) { return Tlv(5, Latin1(s)); }

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    root.mkpath(QStringLiteral("client"));
    root.mkpath(QStringLiteral("server"));
    const QString c = root.filePath(QStringLiteral("client/"));
    const QString s = root.filePath(QStringLiteral("server/"));
    bool ok = true;

    const QByteArray R = ReferenceInvitation();
    const QByteArray strTwoPorts = Invitation("bob", ReferenceBlockTlvs(), Tlv(5, Hex("14 46")) + Tlv(5, Hex("11 5B")));
    ok &= Write(c + QStringLiteral("r-whole.bin"), true, 44431, {}, R);
    ok &= Write(c + QStringLiteral("r-replace-off.bin"), true, 4443, {}, R);
    ok &= Write(c + QStringLiteral("r-no-address.bin"), false, 44431, {}, R);
    ok &= Write(c + QStringLiteral("r-two-pieces.bin"), true, 44431, {40, 48}, R);
    ok &= Write(c + QStringLiteral("r-per-byte.bin"), true, 44431, {1}, R);
    ok &= Write(c + QStringLiteral("header-frame-then-r.bin"), true, 44431, {}, Hex("2A 05 00 02 00 00") + R);
    ok &= Write(c + QStringLiteral("r-and-part-of-next.bin"), true, 44431, {}, R + Hex("2A 02 00"));
    ok &= Write(c + QStringLiteral("r-cut-short.bin"), true, 44431, {}, FixFlapLength(R.first(83)));
    ok &= Write(c + QStringLiteral("two-ports.bin"), true, 44431, {7, 50}, strTwoPorts);
    ok &= Write(c + QStringLiteral("no-screen-name.bin"), true, 44431, {},
                Invitation("", ReferenceBlockTlvs(), ReferenceAfterTlvs()));
    ok &= Write(c + QStringLiteral("icbm-channel-1.bin"), true, 44431, {}, Invitation("bob", ReferenceBlockTlvs(), {}, 1));
    // libpurple's order: an empty type-3 TLV before the block, check fields 0x16 and 0x17.
    const QByteArray strLan = Hex("C0 A8 00 01");
    const QByteArray strPurple =
        PurpleInvitation(DirectImCapability(), strLan, Complement(strLan), Hex("11 5B"), Complement(Hex("11 5B")));
    ok &= Write(c + QStringLiteral("purple-order.bin"), true, 44431, {}, strPurple);
    ok &= Write(c + QStringLiteral("purple-no-address.bin"), false, 5566, {5, 60}, strPurple);
    // A file offer through a proxy whose port happens to be 4443: it goes on unchanged.
    const QByteArray strProxy = Hex("CD BC 00 01");
    ok &= Write(c + QStringLiteral("purple-proxy-offer.bin"), true, 44431, {},
                PurpleProxiedFileOffer(strProxy, strProxy, Complement(strProxy), Hex("11 5B"),
                                                 Complement(Hex("11 5B"))));
    ok &= Write(c + QStringLiteral("purple-other-capability.bin"), true, 44431, {},
                PurpleInvitation(ReferenceCapability(), strLan, Hex("01 02 03 04"), Hex("11 5B"), Complement(Hex("11 5B"))));
    ok &= Write(c + QStringLiteral("no-block.bin"), true, 44431, {},
                FixFlapLength(R.first(30) + Tlv(3, {}) + Tlv(0x2711, QByteArray(22, 'x') + Tlv(3, strLan) + Tlv(5, Hex("11 5B")))));

    const QByteArray Cookie(20, 'c');
    const QByteArray strInfo = OwnUserInfo(Latin1("bob"), Tlv(1, Hex("00 10")) + Tlv(0x0A, Hex("C0 00 02 0A")));
    ok &= Write(s + QStringLiteral("login-first.bin"), false, 0, {},
                LoginReply(Addr("192.0.2.10:443") + Tlv(6, Cookie) + Tlv(1, Latin1("bob"))));
    ok &= Write(s + QStringLiteral("login-two.bin"), false, 0, {3, 30},
                LoginReply(Addr("192.0.2.10:443") + Tlv(6, Cookie) + Addr("192.0.2.11")));
    ok &= Write(s + QStringLiteral("login-empty-value.bin"), false, 0, {}, LoginReply(Tlv(5, {})));
    ok &= Write(s + QStringLiteral("login-truncated-value.bin"), false, 0, {},
                LoginReply(Tlv(1, Latin1("bob")) + Hex("00 05 00 28") + Latin1("192.0.2.10")));
    ok &= Write(s + QStringLiteral("redirect.bin"), false, 0, {},
                ServiceRedirect(Hex("00 05 00 04 41 42 43 44"), Tlv(0x0D, Hex("00 10")) + Addr("198.51.100.7:5190")));
    // As today's server sends them: SNAC flags 0, the TLVs at once.
    ok &= Write(s + QStringLiteral("redirect-today.bin"), false, 0, {},
                PlainServiceRedirect(TodaysRedirectTlvs(Latin1("127.0.0.1:5190"), 0x18)));
    ok &= Write(s + QStringLiteral("redirect-today-two.bin"), false, 0, {17, 40},
                PlainServiceRedirect(Addr("192.0.2.20:5190") + Tlv(6, Cookie) + Addr("chat.example"))
                    + PlainServiceRedirect(TodaysRedirectTlvs(Latin1("bos"), 0x0D)));
    ok &= Write(s + QStringLiteral("own-info.bin"), true, 0, {1}, strInfo);
    ok &= Write(s + QStringLiteral("mixed-stream.bin"), false, 0, {},
                LoginReply(Addr("192.0.2.10:443")) + strInfo + Flap(5, {}) + LoginReply(Addr("x")).first(9));
    ok &= Write(s + QStringLiteral("signon-reply.bin"), false, 0, {}, SignOnReply(Latin1("192.0.2.10:5190"), Cookie));
    ok &= Write(s + QStringLiteral("signon-split.bin"), false, 0, {9, 20},
                SignOnReply(Latin1("bos"), Cookie) + Flap(4, Tlv(8, Hex("00 05"))) + Flap(4, {}));
    ok &= Write(s + QStringLiteral("own-info-repeated.bin"), true, 0, {}, strInfo + strInfo);
    // A reply whose FLAP length is close to the 16-bit limit, to reach the overflow check.
    const QByteArray strNear = Tlv(5, {}) + Addr("bos.example.net:5190");
    ok &= Write(s + QStringLiteral("login-near-limit.bin"), false, 0, {},
                LoginReply(Tlv(0x8E, QByteArray(65530 - 14 - int(strNear.size()), 'f')) + strNear));

    if (!ok) {
        std::fprintf(stderr, "could not write the corpus\n");
        return 1;
    }
    return 0;
}
