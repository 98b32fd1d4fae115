// What the relay reports to the keeper of the rendezvous state and reads
// from it: the addresses the service reported, the invitations forwarded
// with their final ports, and the address and Replace Port in force at each
// invitation.

#include "relay_fixture.h"

using fixtures::Hex;
using fixtures::OwnInfo;
using fixtures::Patch;
using fixtures::ReferenceInvitation;
using testing_support::Client;
using testing_support::FakeServer;
using testing_support::waitFor;

// A monitored channel to a BOS server that has said nothing yet.
class RouterHookTest : public RelayTest {
protected:
    void SetUp() override
    {
        RelayTest::SetUp();
        relay->NewListen(bos.address(), true);
        client = openClient(1, bos);
        ASSERT_TRUE(waitFor([&] { return log.countOf(line(1, " Created")) == 1; }));
    }

    // Sends frame from the client and returns it as the server got it.
    QByteArray send(const QByteArray& frame)
    {
        const qsizetype before = bos.received(0).size();
        client->socket.write(frame);
        EXPECT_TRUE(bos.waitForBytes(0, before + frame.size()));
        return bos.received(0).mid(before);
    }

    void serverSays(const QByteArray& frame)
    {
        const qsizetype before = client->data.size();
        bos.conn(0)->write(frame);
        ASSERT_TRUE(client->waitForBytes(before + frame.size()));
    }

    FakeServer bos;
    std::unique_ptr<Client> client;
};

// The address in force when an invitation comes is the one written into it;
// the one the service reports afterwards is reported, and the next
// invitation carries it once the keeper has taken it.
TEST_F(RouterHookTest, EachInvitationGetsTheAddressInForceThen)
{
    rendezvous.lngReplacePort = 44431;
    rendezvous.strMyIP = Hex("CB 00 71 07"); // as the router may have told the keeper
    EXPECT_EQ(send(ReferenceInvitation()), Patch(Patch(ReferenceInvitation(), 75, "CB 00 71 07"), 83, "AD 8F"));
    EXPECT_EQ(rendezvous.invitations, (QList<QList<qint32>>{{44431}}));

    serverSays(OwnInfo("C6 33 64 09"));
    EXPECT_EQ(rendezvous.serviceAddresses, QList<QByteArray>{Hex("C6 33 64 09")});
    EXPECT_EQ(log.lines.last(), QStringLiteral("Determined IP Address: 198.51.100.9"));
    EXPECT_EQ(send(ReferenceInvitation()), Patch(Patch(ReferenceInvitation(), 75, "C6 33 64 09"), 83, "AD 8F"));
}

// Every address of own user information is reported, in frame order and
// repeats included; what the keeper makes of them is its own affair.
TEST_F(RouterHookTest, EveryAddressOfOwnInformationIsReported)
{
    rendezvous.keepAddresses = false;
    const QByteArray info = fixtures::OwnUserInfo(
        "bob", fixtures::Tlv(0x0A, Hex("C6 33 64 09")) + fixtures::Tlv(1, Hex("00 10")) + fixtures::Tlv(0x0A, Hex("CB 00 71 07")));
    serverSays(info);
    serverSays(OwnInfo("C6 33 64 09"));
    EXPECT_EQ(rendezvous.serviceAddresses,
              (QList<QByteArray>{Hex("C6 33 64 09"), Hex("CB 00 71 07"), Hex("C6 33 64 09")}));
    EXPECT_TRUE(rendezvous.MyIP().isEmpty());
    EXPECT_EQ(client->data, info + OwnInfo("C6 33 64 09"));
    EXPECT_EQ(log.lines.filter(QStringLiteral("Determined IP Address")), QStringList{})
        << "the relay writes no address line of its own";
}

// A report of the service's address comes before its frame goes to the
// client (so the keeper's line precedes the send); an invitation is
// reported once the frame is on its way.
TEST_F(RouterHookTest, ReportsComeBeforeOrAfterTheirFramesSend)
{
    struct Row {
        const char* name;
        bool fromServer;
        QByteArray frame;
        qint64 sentAtReport; // by the socket the frame leaves on, beyond what it sent before
    };
    const Row rows[] = {
        {"own user information, before", true, OwnInfo("C6 33 64 09"), 0},
        {"an invitation, after", false, ReferenceInvitation(), ReferenceInvitation().size()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        platform::StreamSocket* out = row.fromServer ? relay->ClientSocket(1) : relay->ServerSocket(1);
        ASSERT_NE(out, nullptr);
        const qint64 before = out->BytesSent();
        QList<qint64> sentAtReport;
        rendezvous.onReport = [&] { sentAtReport.append(out->BytesSent() - before); };
        if (row.fromServer)
            serverSays(row.frame);
        else
            send(row.frame);
        rendezvous.onReport = nullptr;
        EXPECT_EQ(sentAtReport, QList<qint64>{row.sentAtReport});
    }
}

TEST_F(RouterHookTest, InvitationsReportTheirPortAsForwarded)
{
    struct Row {
        const char* name;
        bool knownAddress;
        qint32 replacePort;
        const char* port; // bytes 83-84 as the client sends them
        QList<qint32> reported;
    };
    const Row rows[] = {
        {"4443 replaced without an address", false, 44431, "11 5B", {44431}},
        {"4443 replaced", true, 44431, "11 5B", {44431}},
        {"4443 kept when the Replace Port is 4443", true, 4443, "11 5B", {4443}},
        {"another port is no 4443 offer", true, 44431, "14 46", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        rendezvous.invitations.clear();
        rendezvous.lngReplacePort = row.replacePort;
        rendezvous.strMyIP = row.knownAddress ? Hex("CB 00 71 07") : QByteArray();
        send(Patch(ReferenceInvitation(), 83, row.port));
        EXPECT_EQ(rendezvous.invitations, QList<QList<qint32>>{row.reported});
    }
}

TEST_F(RouterHookTest, OtherFramesAreNoInvitations)
{
    send(Patch(ReferenceInvitation(), 25, "00 01"));   // ICBM channel 1
    send(fixtures::Flap(2, Hex("00 04 00 06 00 00 00 00 00 01") + QByteArray(20, '\x01'))); // too short
    send(Patch(ReferenceInvitation(), 9, "00 07")); // another SNAC
    // An invitation is reported right after its send, before it can arrive.
    EXPECT_TRUE(rendezvous.invitations.isEmpty());
}

TEST_F(RelayTest, UnmonitoredChannelsReportNoInvitations)
{
    FakeServer other;
    relay->NewListen(other.address(), false);
    auto client = openClient(1, other);
    client->socket.write(ReferenceInvitation());
    ASSERT_TRUE(other.waitForBytes(0, ReferenceInvitation().size()));
    // An invitation is reported right after its send, before it can arrive.
    EXPECT_TRUE(rendezvous.invitations.isEmpty());
}

// A file offer through a proxy server, in libpurple's layout, names the
// proxy and the port the proxy gave (4443 here, the worst case): it reaches
// the server byte for byte, logs no port and asks nothing of the router.
// A direct offer after it is rewritten and reported as before.
TEST_F(RouterHookTest, AnOfferThroughAProxyGoesOnAsItCame)
{
    rendezvous.lngReplacePort = 44431;
    rendezvous.strMyIP = Hex("CB 00 71 07");
    const QByteArray proxy = Hex("CD BC 00 01");
    const QByteArray offer = fixtures::PurpleProxiedFileOffer(proxy, proxy, fixtures::Complement(proxy), Hex("11 5B"),
                                                              fixtures::Complement(Hex("11 5B")));
    log.lines.clear();
    EXPECT_EQ(send(offer), offer);
    EXPECT_TRUE(rendezvous.invitations.isEmpty());
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join(u'\n').toStdString();

    EXPECT_EQ(send(ReferenceInvitation()), Patch(Patch(ReferenceInvitation(), 75, "CB 00 71 07"), 83, "AD 8F"));
    EXPECT_EQ(rendezvous.invitations, (QList<QList<qint32>>{{44431}}));
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("DC Requested on Port 4443 (Changed to 44431)")});
}
