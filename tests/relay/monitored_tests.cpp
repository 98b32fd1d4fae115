#include "monitored_fixture.h"

using fixtures::Flap;
using fixtures::Hex;
using fixtures::ReferenceInvitation;
using testing_support::Client;
using testing_support::FakeServer;
using testing_support::settle;
using testing_support::waitFor;
using monitored::ownInfo;
using monitored::rewrittenInvitation;

TEST_F(MonitoredTest, FrameSplitAcrossArrivalsIsForwardedOnceWhole)
{
    const QByteArray r = ReferenceInvitation();
    client->socket.write(r.left(40));
    ASSERT_TRUE(testing_support::waitFor([&] { return relay->FlowState(1).strInBuf().size() == 40; }));
    settle(); // anything sent with the first piece would arrive meanwhile
    EXPECT_EQ(bos.received(0).size(), 0);

    client->socket.write(r.mid(40));
    ASSERT_TRUE(bos.waitForBytes(0, r.size()));
    EXPECT_EQ(bos.received(0), rewrittenInvitation());
    EXPECT_TRUE(relay->FlowState(1).strInBuf().isEmpty());
}

TEST_F(MonitoredTest, SeveralFramesAndAPartOneInOneArrival)
{
    const QByteArray empty = Hex("2A 05 00 02 00 00");
    const QByteArray next = Flap(2, fixtures::Snac(0x13, 2, Hex("00 01 02 03")));
    client->socket.write(empty + ReferenceInvitation() + next.left(3));
    ASSERT_TRUE(bos.waitForBytes(0, empty.size() + 88));
    settle(); // the part frame stays held
    EXPECT_EQ(bos.received(0), empty + rewrittenInvitation());
    EXPECT_EQ(relay->FlowState(1).strInBuf().size(), 3);

    client->socket.write(next.mid(3));
    ASSERT_TRUE(bos.waitForBytes(0, empty.size() + 88 + next.size()));
    EXPECT_EQ(bos.received(0).mid(empty.size() + 88), next);
}

TEST_F(MonitoredTest, ServerFramesPerByteArriveUnchangedAndWhole)
{
    // A stream of frames the relay does not touch, written a byte at a time.
    QByteArray stream;
    for (int i = 0; i < 20; ++i)
        stream += Flap(2, fixtures::Snac(0x13, 6, QByteArray(i * 7, char(i))));
    for (char byte : stream) {
        bos.conn(0)->write(&byte, 1);
        bos.conn(0)->flush();
    }
    ASSERT_TRUE(client->waitForBytes(stream.size()));
    EXPECT_EQ(client->data, stream);
}

TEST_F(MonitoredTest, ServiceRedirectLeadsToAnUnmonitoredChannel)
{
    FakeServer service;
    const QByteArray redirect = fixtures::ServiceRedirect(
        Hex("00 0D 00 02 00 10 00 00"), fixtures::Tlv(5, service.address().toLatin1()) + fixtures::Tlv(6, "ck"));
    bos.conn(0)->write(redirect);
    const QByteArray local = (QStringLiteral("127.0.0.1:") + QString::number(base + 2)).toLatin1();
    const QByteArray expected = fixtures::FixFlapLength(fixtures::ServiceRedirect(
        Hex("00 0D 00 02 00 10 00 00"), fixtures::Tlv(5, local) + fixtures::Tlv(6, "ck")));
    ASSERT_TRUE(client->waitForBytes(expected.size()));
    EXPECT_EQ(client->data, expected);
    EXPECT_EQ(log.lines.last(), QStringLiteral("Incoming New Service Request"));

    // Through the new slot bytes pass in whatever pieces they come.
    auto second = openClient(2, service);
    ASSERT_TRUE(waitFor([&] { return log.countOf(line(2, " Created")) == 1; }));
    EXPECT_FALSE(relay->ChannelState(2).blnMonitor);
    second->socket.write(ReferenceInvitation().left(30));
    ASSERT_TRUE(service.waitForBytes(0, 30));
    EXPECT_EQ(service.received(0), ReferenceInvitation().left(30));
}
