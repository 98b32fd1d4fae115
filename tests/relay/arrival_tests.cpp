// One arrival of several frames on a monitored channel: the frames that no
// rewriter looks at go on together, a rewritten frame keeps its place among
// them, and its log line is written after the frames before it were sent and
// before the frames after it.

#include "monitored_fixture.h"

using fixtures::Flap;
using fixtures::Hex;
using fixtures::ReferenceInvitation;
using testing_support::settle;
using testing_support::waitFor;

namespace {

// Frames that neither rewriter looks at.
QByteArray plain(int n, int size)
{
    return Flap(2, fixtures::Snac(0x13, 6, QByteArray(size, char('a' + n))));
}

const QByteArray Empty = Hex("2A 05 00 02 00 00");

} // namespace

TEST_F(MonitoredTest, InvitationAmongPlainFramesKeepsItsPlaceAndLogsBetweenTheSends)
{
    const QByteArray before = Empty + plain(0, 300);
    const QByteArray after = plain(1, 40) + Empty;
    // What the upstream socket had been handed in this arrival when the line was logged.
    const qint64 sentBefore = relay->ServerSocket(1)->BytesSent();
    qint64 handedAtLog = -1;
    log.onLine = [&](const QString& l) {
        if (l.startsWith(QStringLiteral("DC Requested")))
            handedAtLog = relay->ServerSocket(1)->BytesSent() - sentBefore;
    };
    // Written before the relay's event loop runs again, so it reads all of it at once.
    client->socket.write(before + ReferenceInvitation() + after);
    client->socket.flush();
    ASSERT_TRUE(bos.waitForBytes(0, before.size() + 88 + after.size()));
    settle(); // nothing more may follow
    EXPECT_EQ(bos.received(0), before + monitored::rewrittenInvitation() + after);
    EXPECT_EQ(log.countOf(QStringLiteral("DC Requested on Port 4443 (Changed to 44431)")), 1);
    EXPECT_EQ(handedAtLog, before.size());
    EXPECT_TRUE(relay->FlowState(1).strInBuf().isEmpty());
}

TEST_F(MonitoredTest, RedirectAmongPlainFramesKeepsItsPlaceAndLogsBetweenTheSends)
{
    testing_support::FakeServer service;
    const QByteArray redirect = fixtures::ServiceRedirect(Hex("00 0D 00 02 00 10 00 00"),
                                                          fixtures::Tlv(5, service.address().toLatin1()));
    const QByteArray local = (QStringLiteral("127.0.0.1:") + QString::number(base + 2)).toLatin1();
    const QByteArray rewritten =
        fixtures::FixFlapLength(fixtures::ServiceRedirect(Hex("00 0D 00 02 00 10 00 00"), fixtures::Tlv(5, local)));
    const QByteArray before = plain(2, 700) + plain(3, 10);
    const QByteArray after = plain(4, 1200);
    const qint64 sentBefore = relay->ClientSocket(1)->BytesSent();
    qint64 handedAtLog = -1;
    log.onLine = [&](const QString& l) {
        if (l == QStringLiteral("Incoming New Service Request"))
            handedAtLog = relay->ClientSocket(1)->BytesSent() - sentBefore;
    };
    bos.conn(0)->write(before + redirect + after);
    bos.conn(0)->flush();
    ASSERT_TRUE(client->waitForBytes(before.size() + rewritten.size() + after.size()));
    settle(); // nothing more may follow
    EXPECT_EQ(client->data, before + rewritten + after);
    EXPECT_EQ(handedAtLog, before.size());
    EXPECT_EQ(relay->Listener(2).strHost, QStringLiteral("127.0.0.1"));
}

TEST_F(MonitoredTest, PlainFramesGoOnAtOnceWhileAnInvitationWaitsForItsRest)
{
    const QByteArray r = ReferenceInvitation();
    const QByteArray first = plain(5, 100) + plain(6, 2000);
    client->socket.write(first + r.left(50));
    client->socket.flush();
    ASSERT_TRUE(bos.waitForBytes(0, first.size()));
    settle(); // the invitation's part stays held
    EXPECT_EQ(bos.received(0), first);
    EXPECT_EQ(relay->FlowState(1).strInBuf().size(), 50);

    const QByteArray last = plain(7, 5);
    client->socket.write(r.mid(50) + last);
    ASSERT_TRUE(bos.waitForBytes(0, first.size() + r.size() + last.size()));
    settle(); // nothing more may follow
    EXPECT_EQ(bos.received(0), first + monitored::rewrittenInvitation() + last);
    EXPECT_TRUE(relay->FlowState(1).strInBuf().isEmpty());
}

// The client side has gone without the relay hearing of it, so the one send
// of an arrival's plain frames fails.
TEST_F(MonitoredTest, FailedSendOfAnArrivalTearsDownOnceAndExaminesNothingAfterIt)
{
    const int slotBefore = relay->NextSlot();
    const QByteArray redirect = fixtures::ServiceRedirect(Hex("00 0D 00 02 00 10 00 00"),
                                                          fixtures::Tlv(5, QByteArrayLiteral("192.0.2.1:5190")));
    relay->ClientSocket(1)->shutDown();
    const qsizetype linesBefore = log.lines.size();
    bos.conn(0)->write(plain(8, 400) + plain(9, 30) + redirect + plain(10, 60));
    bos.conn(0)->flush();
    ASSERT_TRUE(waitFor([&] { return log.countOf(line(1, " Terminated")) == 1; }));
    settle(); // no line may follow
    EXPECT_EQ(log.lines.mid(linesBefore), QStringList{line(1, " Terminated")});
    EXPECT_EQ(relay->NextSlot(), slotBefore);
    EXPECT_FALSE(relay->ChannelState(1).blnActive);
    EXPECT_TRUE(relay->FlowState(1).strOutBuf().isEmpty());
    EXPECT_TRUE(waitFor([&] { return bos.conn(0)->state() == QAbstractSocket::UnconnectedState; }));
}

TEST_F(MonitoredTest, FailedSendOfARewrittenFrameTearsDownOnce)
{
    relay->ServerSocket(1)->shutDown();
    const qsizetype linesBefore = log.lines.size();
    client->socket.write(ReferenceInvitation() + plain(11, 80) + ReferenceInvitation());
    client->socket.flush();
    ASSERT_TRUE(waitFor([&] { return log.countOf(line(1, " Terminated")) == 1; }));
    settle(); // no line may follow
    // The first invitation was rewritten and logged before its send failed;
    // nothing after it was looked at.
    EXPECT_EQ(log.lines.mid(linesBefore),
              (QStringList{QStringLiteral("DC Requested on Port 4443 (Changed to 44431)"), line(1, " Terminated")}));
    EXPECT_FALSE(relay->ChannelState(1).blnActive);
    EXPECT_TRUE(client->waitForClose());
}

TEST_F(MonitoredTest, BothSocketsOfTheChannelSendWithoutDelay)
{
    EXPECT_TRUE(relay->ClientSocket(1)->IsLowDelay());
    EXPECT_TRUE(relay->ServerSocket(1)->IsLowDelay());
}

TEST_F(RelayTest, BothSocketsOfAnUnmonitoredChannelSendWithoutDelay)
{
    testing_support::FakeServer server;
    relay->NewListen(server.address(), false);
    auto client = openClient(1, server);
    ASSERT_TRUE(waitFor([&] { return log.countOf(line(1, " Created")) == 1; }));
    EXPECT_TRUE(relay->ClientSocket(1)->IsLowDelay());
    EXPECT_TRUE(relay->ServerSocket(1)->IsLowDelay());
}

// Before the external address is known an invitation is not rewritten, but
// the router still hears of it, also from the middle of an arrival.
TEST_F(RelayTest, InvitationAmongPlainFramesIsReportedBeforeTheAddressIsKnown)
{
    testing_support::FakeServer bos;
    relay->NewListen(bos.address(), true);
    auto client = openClient(1, bos);
    ASSERT_TRUE(waitFor([&] { return log.countOf(line(1, " Created")) == 1; }));
    ASSERT_TRUE(rendezvous.MyIP().isEmpty());
    const QByteArray all = plain(12, 500) + ReferenceInvitation() + plain(13, 20);
    client->socket.write(all);
    client->socket.flush();
    ASSERT_TRUE(bos.waitForBytes(0, all.size()));
    settle(); // nothing more may follow
    EXPECT_EQ(bos.received(0), all);
    EXPECT_EQ(rendezvous.invitations, QList<QList<qint32>>{{4443}});
}
