// A direct IM offer as libpurple lays it out, to today's server, which never
// tells the client its address: the Replace Port still goes on, with its
// check field, and the address is left to the server. In-process and through
// the real program.

#include "relay_fixture.h"

#include "program.h"


using fixtures::Complement;
using fixtures::Hex;
using fixtures::Tlv;
using testing_support::Client;
using testing_support::FakeServer;
using testing_support::waitFor;

namespace {

const QByteArray Lan = Hex("C0 A8 00 01");

// The value of the first TLV of the given type and length header in the
// rendezvous block of an offer in libpurple's order (from position 65 on).
QByteArray blockValue(const QByteArray& frame, const char* header, int width)
{
    const qsizetype at = frame.indexOf(Hex(header), 64);
    return at < 0 ? QByteArray() : frame.mid(at + 4, width);
}

// Plays the client and today's servers through a SNAC login reply; the BOS
// server sends the user's information without an address.
void runOfferWithoutTheServicesAddress(qint32 base, FakeServer& login, const std::function<QStringList()>& logLines)
{
    FakeServer bos;
    Client first{quint16(base)};
    ASSERT_TRUE(login.waitForConnections(1));
    ASSERT_TRUE(first.waitConnected());
    login.conn(0)->write(fixtures::LoginReply(Tlv(1, "bob") + Tlv(5, bos.address().toLatin1()) + Tlv(6, "cookie")));
    ASSERT_TRUE(first.waitForBytes(6));
    first.socket.disconnectFromHost();

    Client main{quint16(base + 1)};
    ASSERT_TRUE(bos.waitForConnections(1));
    ASSERT_TRUE(main.waitConnected());
    const QByteArray info = fixtures::OwnUserInfo("bob", Tlv(1, Hex("00 10")) + Tlv(0x0F, Hex("00 00 00 05")));
    bos.conn(0)->write(info);
    ASSERT_TRUE(main.waitForBytes(info.size()));

    const QByteArray offer =
        fixtures::PurpleInvitation(fixtures::DirectImCapability(), Lan, Complement(Lan), Hex("11 5B"), Complement(Hex("11 5B")));
    main.socket.write(offer);
    ASSERT_TRUE(bos.waitForBytes(0, offer.size()));
    const QByteArray got = bos.received(0);
    // 5566 is 15 BE; its complement EA 41.
    EXPECT_EQ(got, fixtures::PurpleInvitation(fixtures::DirectImCapability(), Lan, Complement(Lan), Hex("15 BE"),
                                              Hex("EA 41")));
    EXPECT_EQ(blockValue(got, "00 05 00 02", 2), Hex("15 BE"));
    EXPECT_EQ(blockValue(got, "00 17 00 02", 2), Hex("EA 41"));
    EXPECT_EQ(blockValue(got, "00 03 00 04", 4), Lan);
    EXPECT_EQ(blockValue(got, "00 16 00 04", 4), Complement(Lan));

    ASSERT_TRUE(waitFor([&] { return logLines().contains(QStringLiteral("DC Requested on Port 4443 (Changed to 5566)")); }));
    for (const QString& l : logLines())
        EXPECT_FALSE(l.startsWith(QStringLiteral("Determined IP Address"))) << l.toStdString();
}

} // namespace

TEST_F(RelayTest, OfferWithoutTheServicesAddressInProcess)
{
    rendezvous.lngReplacePort = 5566;
    runOfferWithoutTheServicesAddress(base, login, [&] { return log.lines; });
    EXPECT_TRUE(rendezvous.serviceAddresses.isEmpty());
    EXPECT_TRUE(rendezvous.MyIP().isEmpty());
}

TEST(OstrelProgram, OfferWithoutTheServicesAddressThroughTheProgram)
{
    testing_support::playThroughProgram("[Ostrel]\nReplacePort=5566\n", runOfferWithoutTheServicesAddress);
}
