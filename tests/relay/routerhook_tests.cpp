// What the relay tells the router and takes from it: the address the
// service reported, the invitations forwarded with their final ports, and
// the router's address, which the service's word outranks.

#include "relay_fixture.h"

using fixtures::Hex;
using fixtures::Patch;
using fixtures::ReferenceInvitation;
using testing_support::Client;
using testing_support::FakeServer;
using testing_support::waitFor;

namespace {

QByteArray ownInfo(const char* address)
{
    return fixtures::OwnUserInfo("bob", fixtures::Tlv(0x0A, Hex(address)));
}

} // namespace

// A monitored channel to a BOS server that has said nothing yet.
class RouterHookTest : public RelayTest {
protected:
    void SetUp() override
    {
        RelayTest::SetUp();
        connect();
        relay->NewListen(bos.address(), true);
        client = openClient(1, bos);
        ASSERT_TRUE(waitFor([&] { return log.countOf(line(1, " Created")) == 1; }));
    }

    void connect()
    {
        QObject::connect(relay.get(), &relay::Relay::InvitationForwarded, relay.get(),
                         [this](const QList<qint32>& ports) { invitations.append(ports); });
        QObject::connect(relay.get(), &relay::Relay::ServiceAddressLearned, relay.get(),
                         [this](const QByteArray& address) { serviceAddresses.append(address); });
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
    QList<QList<qint32>> invitations;
    QList<QByteArray> serviceAddresses;
};

TEST_F(RouterHookTest, TheRoutersAddressIsWrittenUntilTheServiceSpeaks)
{
    relay->SetReplacePort(44431);
    relay->SetRouterAddress(Hex("CB 00 71 07"));
    EXPECT_EQ(log.lines.last(), QStringLiteral("Determined IP Address: 203.0.113.7 (from router)"));
    EXPECT_EQ(send(ReferenceInvitation()), Patch(Patch(ReferenceInvitation(), 75, "CB 00 71 07"), 83, "AD 8F"));
    EXPECT_EQ(invitations, (QList<QList<qint32>>{{44431}}));

    // The service's address replaces the router's, and a later router
    // answer changes nothing.
    serverSays(ownInfo("C6 33 64 09"));
    EXPECT_EQ(serviceAddresses, QList<QByteArray>{Hex("C6 33 64 09")});
    const int lines = int(log.lines.size());
    relay->SetRouterAddress(Hex("CB 00 71 08"));
    EXPECT_EQ(log.lines.size(), lines);
    EXPECT_EQ(relay->MyIP(), Hex("C6 33 64 09"));
    EXPECT_EQ(send(ReferenceInvitation()), Patch(Patch(ReferenceInvitation(), 75, "C6 33 64 09"), 83, "AD 8F"));
}

TEST_F(RouterHookTest, TheServicesAddressFirstKeepsTheRoutersOut)
{
    serverSays(ownInfo("C6 33 64 09"));
    relay->SetRouterAddress(Hex("CB 00 71 07"));
    EXPECT_EQ(relay->MyIP(), Hex("C6 33 64 09"));
    EXPECT_EQ(log.countOf(QStringLiteral("Determined IP Address: 203.0.113.7 (from router)")), 0);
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
        invitations.clear();
        relay->SetReplacePort(row.replacePort);
        if (row.knownAddress && relay->MyIP().isEmpty())
            relay->SetRouterAddress(Hex("CB 00 71 07"));
        if (!row.knownAddress) {
            ASSERT_TRUE(relay->MyIP().isEmpty());
        }
        send(Patch(ReferenceInvitation(), 83, row.port));
        EXPECT_EQ(invitations, QList<QList<qint32>>{row.reported});
    }
}

TEST_F(RouterHookTest, OtherFramesAreNoInvitations)
{
    send(Patch(ReferenceInvitation(), 25, "00 01"));   // ICBM channel 1
    send(fixtures::Flap(2, Hex("00 04 00 06 00 00 00 00 00 01") + QByteArray(20, '\x01'))); // too short
    send(Patch(ReferenceInvitation(), 9, "00 07")); // another SNAC
    // An invitation is reported right after its send, before it can arrive.
    EXPECT_TRUE(invitations.isEmpty());
}

TEST_F(RelayTest, UnmonitoredChannelsReportNoInvitations)
{
    FakeServer other;
    QList<QList<qint32>> invitations;
    QObject::connect(relay.get(), &relay::Relay::InvitationForwarded, relay.get(),
                     [&](const QList<qint32>& ports) { invitations.append(ports); });
    relay->NewListen(other.address(), false);
    auto client = openClient(1, other);
    client->socket.write(ReferenceInvitation());
    ASSERT_TRUE(other.waitForBytes(0, ReferenceInvitation().size()));
    // An invitation is reported right after its send, before it can arrive.
    EXPECT_TRUE(invitations.isEmpty());
}
