// The FLAP-level sign-on of older clients (AIM 1.x to 3.x, ICQ): today's
// server answers on FLAP channel 4 with the BOS address in TLV 5. The relay
// points that address at a redirect slot, so that the client's BOS connection
// comes back through it, monitored. In-process and through the real program.

#include "relay_fixture.h"

#include "program.h"


using fixtures::Flap;
using fixtures::Hex;
using fixtures::Latin1;
using fixtures::SignOnReply;
using fixtures::Tlv;
using testing_support::Client;
using testing_support::FakeServer;
using testing_support::waitFor;

namespace {

const QString Bos = QStringLiteral("Redirecting to BOS Server");

// Plays the older client, today's login server and the BOS server: the
// client signs on on FLAP channel 1, the reply comes on channel 4 and the
// server hangs up; the client's next connection, to the address in the
// reply, reaches the BOS server through the relay and is monitored.
void runFlapSignOn(qint32 base, FakeServer& login, const std::function<QStringList()>& logLines)
{
    FakeServer bos;
    const QByteArray cookie(256, '\x5a');

    Client first{quint16(base)};
    ASSERT_TRUE(login.waitForConnections(1));
    ASSERT_TRUE(first.waitConnected());
    const QByteArray hello = Flap(1, Hex("00 00 00 01") + Tlv(1, "bob") + Tlv(2, Hex("01 02 03")));
    first.socket.write(hello);
    ASSERT_TRUE(login.waitForBytes(0, hello.size()));
    EXPECT_EQ(login.received(0), hello);

    login.conn(0)->write(SignOnReply(bos.address().toLatin1(), cookie));
    login.conn(0)->disconnectFromHost();
    const QByteArray expectedReply = SignOnReply(testing_support::loopbackAddress(base + 1).toLatin1(), cookie);
    ASSERT_TRUE(first.waitForBytes(expectedReply.size()));
    EXPECT_EQ(first.data, expectedReply);
    EXPECT_EQ(fixtures::Be16(int(first.data.size()) - 6), first.data.mid(4, 2)) << "FLAP length";
    ASSERT_TRUE(first.waitForClose());

    Client main{quint16(base + 1)};
    ASSERT_TRUE(bos.waitForConnections(1));
    ASSERT_TRUE(main.waitConnected());
    const QByteArray cookieFrame = Flap(1, Hex("00 00 00 01") + Tlv(6, cookie));
    main.socket.write(cookieFrame);
    ASSERT_TRUE(bos.waitForBytes(0, cookieFrame.size()));
    EXPECT_EQ(bos.received(0), cookieFrame);

    // Monitored: an offer on it is rewritten (no address known: the port only).
    main.socket.write(fixtures::ReferenceInvitation());
    ASSERT_TRUE(bos.waitForBytes(0, cookieFrame.size() + 88));
    EXPECT_EQ(bos.received(0).mid(cookieFrame.size()), fixtures::Patch(fixtures::ReferenceInvitation(), 83, "AD 8F"));

    ASSERT_TRUE(waitFor([&] { return logLines().contains(QStringLiteral("DC Requested on Port 4443 (Changed to 44431)")); }));
    const QStringList expected = {
        QStringLiteral("Sockets Listening"),
        QStringLiteral("Channel #1 Created"),
        Bos,
        QStringLiteral("Channel #1 Terminated"),
        QStringLiteral("Channel #1 Created"),
        QStringLiteral("DC Requested on Port 4443 (Changed to 44431)"),
    };
    EXPECT_EQ(logLines(), expected);
}

} // namespace

TEST_F(RelayTest, FlapSignOnInProcess)
{
    rendezvous.lngReplacePort = 44431;
    runFlapSignOn(base, login, [&] { return log.lines; });
    EXPECT_TRUE(relay->ChannelState(1).blnMonitor);
}

TEST(OstrelProgram, FlapSignOnThroughTheProgram)
{
    testing_support::playThroughProgram("[Ostrel]\nReplacePort=44431\n", runFlapSignOn);
}

// Cut anywhere, the reply waits in the channel buffer until it is whole and
// then goes on rewritten, in one piece.
TEST_F(RelayTest, SignOnReplySplitAtEveryPointGoesOnWholeOnceRewritten)
{
    auto client = openClient(0, login);
    ASSERT_TRUE(waitFor([&] { return log.countOf(line(1, " Created")) == 1; }));
    const QByteArray reply = SignOnReply(Latin1("127.0.0.2:5190"), QByteArray(40, 'k'));
    for (qsizetype k = 1; k < reply.size(); ++k) {
        SCOPED_TRACE(k);
        const qint64 sent = relay->ClientSocket(1)->BytesSent();
        login.conn(0)->write(reply.left(k));
        ASSERT_TRUE(waitFor([&] { return relay->FlowState(1).strOutBuf().size() == k; }));
        EXPECT_EQ(relay->ClientSocket(1)->BytesSent(), sent) << "part of the reply went on";
        login.conn(0)->write(reply.mid(k));
        const int slot = int((k - 1) % 4) + 1;
        const QByteArray expected =
            SignOnReply(testing_support::loopbackAddress(base + slot).toLatin1(), QByteArray(40, 'k'));
        ASSERT_TRUE(client->waitForBytes(expected.size()));
        EXPECT_EQ(client->data, expected);
        client->data.clear();
        EXPECT_EQ(relay->Listener(slot).strHost, QStringLiteral("127.0.0.2"));
        EXPECT_TRUE(relay->Listener(slot).blnMonitor);
    }
    EXPECT_EQ(log.countOf(Bos), reply.size() - 1);
}

TEST_F(RelayTest, ChannelFourFramesWithoutAnAddressPassUnchanged)
{
    auto client = openClient(0, login);
    ASSERT_TRUE(waitFor([&] { return log.countOf(line(1, " Created")) == 1; }));
    const struct {
        const char* name;
        QByteArray frame;
    } rows[] = {
        {"sign-off", Flap(4, {})},
        {"error code", Flap(4, Tlv(1, "bob") + Tlv(4, "http://example.net/e") + Tlv(8, Hex("00 05")))},
        {"cookie without an address", Flap(4, Tlv(1, "bob") + Tlv(6, QByteArray(40, 'k')))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        client->data.clear();
        login.conn(0)->write(row.frame);
        ASSERT_TRUE(client->waitForBytes(row.frame.size()));
        EXPECT_EQ(client->data, row.frame);
    }
    EXPECT_EQ(log.countOf(Bos), 0);
    EXPECT_EQ(relay->NextSlot(), 1);
}
