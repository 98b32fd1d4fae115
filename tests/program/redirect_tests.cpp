// Service redirects (SNAC 1/5) on the BOS connection: today's server writes
// SNAC flags 0 and its TLVs right after the SNAC header; older servers set
// flag 0x8000 and put 8 bytes of optional data first. Either way each server
// address is pointed at a redirect slot, unmonitored, so that the client's
// alerts, chat navigation, chat and icon connections run through the relay.
// In-process and through the real program.

#include "relay_fixture.h"

#include "program.h"

using fixtures::Hex;
using fixtures::PlainServiceRedirect;
using fixtures::ServiceRedirect;
using fixtures::Tlv;
using fixtures::TodaysRedirectTlvs;
using testing_support::Client;
using testing_support::FakeServer;
using testing_support::loopbackAddress;
using testing_support::waitFor;

namespace {

const QString Service = QStringLiteral("Incoming New Service Request");

// Signs on through the relay and plays three redirects on the BOS
// connection: alerts and chat navigation as today's server sends them, a chat
// room in the older layout. Each reaches the client pointed at its own
// redirect slot, and the client's connection to that slot reaches the
// service's server, unread.
void runRedirects(qint32 base, FakeServer& login, const std::function<QStringList()>& logLines)
{
    FakeServer bos, alerts, chatNav, chat;
    const QByteArray cookie(256, '\x5a');

    Client first{quint16(base)};
    ASSERT_TRUE(login.waitForConnections(1));
    ASSERT_TRUE(first.waitConnected());
    login.conn(0)->write(fixtures::LoginReply(Tlv(1, "bob") + Tlv(5, bos.address().toLatin1()) + Tlv(6, cookie)));
    ASSERT_TRUE(waitFor([&] { return logLines().contains(QStringLiteral("Redirecting to BOS Server")); }));
    first.socket.disconnectFromHost();

    Client main{quint16(base + 1)};
    ASSERT_TRUE(bos.waitForConnections(1));
    ASSERT_TRUE(main.waitConnected());

    const QByteArray chatBlock = Hex("00 06 00 01 00 02 00 01");
    const QByteArray chatTlvs = Tlv(0x0D, Hex("00 0E")) + Tlv(6, QByteArray(40, 'r'));
    const QByteArray sent = PlainServiceRedirect(TodaysRedirectTlvs(alerts.address().toLatin1(), 0x18))
        + PlainServiceRedirect(TodaysRedirectTlvs(chatNav.address().toLatin1(), 0x0D))
        + ServiceRedirect(chatBlock, Tlv(5, chat.address().toLatin1()) + chatTlvs);
    const QByteArray expected = PlainServiceRedirect(TodaysRedirectTlvs(loopbackAddress(base + 2).toLatin1(), 0x18))
        + PlainServiceRedirect(TodaysRedirectTlvs(loopbackAddress(base + 3).toLatin1(), 0x0D))
        + ServiceRedirect(chatBlock, Tlv(5, loopbackAddress(base + 4).toLatin1()) + chatTlvs);
    bos.conn(0)->write(sent);
    ASSERT_TRUE(main.waitForBytes(expected.size()));
    EXPECT_EQ(main.data, expected);

    // Each slot leads to its own server, and what passes there is not read:
    // an invitation goes on as the client wrote it.
    const struct {
        int slot;
        FakeServer& server;
    } rows[] = {{2, alerts}, {3, chatNav}, {4, chat}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.slot);
        Client client{quint16(base + row.slot)};
        ASSERT_TRUE(row.server.waitForConnections(1));
        ASSERT_TRUE(client.waitConnected());
        client.socket.write(fixtures::ReferenceInvitation());
        ASSERT_TRUE(row.server.waitForBytes(0, 88));
        EXPECT_EQ(row.server.received(0), fixtures::ReferenceInvitation());
    }
    EXPECT_EQ(logLines().count(Service), 3);
    EXPECT_FALSE(logLines().join(QLatin1Char('\n')).contains(QStringLiteral("DC Requested")));
}

} // namespace

TEST_F(RelayTest, ServiceRedirectsOfBothLayoutsInProcess)
{
    runRedirects(base, login, [&] { return log.lines; });
    for (int slot = 2; slot <= 4; ++slot)
        EXPECT_FALSE(relay->Listener(slot).blnMonitor) << slot;
}

TEST(OstrelProgram, ServiceRedirectsOfBothLayoutsThroughTheProgram)
{
    testing_support::playThroughProgram("[Ostrel]\nReplacePort=44431\n", runRedirects);
}
