// More service redirects at once than there are redirect given: the given
// turn 1, 2, 3, 4, 1, so the fifth redirect after the BOS reply takes the
// slot of the first before the client has followed it, and the client's
// connection for the first goes to the newest server of that slot. Today's
// servers name one address for every service and tell the services apart
// by the cookie, so there the connection still reaches the right server.

#include "relay_fixture.h"

using fixtures::Flap;
using fixtures::Hex;
using fixtures::PlainServiceRedirect;
using fixtures::Tlv;
using testing_support::Client;
using testing_support::FakeServer;
using testing_support::loopbackAddress;
using testing_support::waitFor;

namespace {

QByteArray redirectTlvs(const QByteArray& server, const QByteArray& cookie)
{
    return Tlv(5, server) + Tlv(6, cookie) + Tlv(0x0D, Hex("00 0E")) + Tlv(0x8E, Hex("00"));
}

} // namespace

TEST_F(RelayTest, FiveRedirectsBeforeAnyConnectionSendTheFirstToTheNewestServerOfItsSlot)
{
    FakeServer bos;
    auto first = openClient(0, login);
    login.conn(0)->write(fixtures::LoginReply(Tlv(5, bos.address().toLatin1()) + Tlv(6, QByteArray(16, 'b'))));
    ASSERT_TRUE(waitFor([&] { return log.countOf(QStringLiteral("Redirecting to BOS Server")) == 1; }));
    auto main = openClient(1, bos);

    int nextSlot = 2;  // the BOS reply took slot 1
    const struct {
        const char* name;
        bool serverPerService;
    } rows[] = {
        {"a server per service, as the older service had", true},
        {"one server for every service, as today's", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::unique_ptr<FakeServer>> servers;
        for (int i = 0; i < (row.serverPerService ? 5 : 1); ++i)
            servers.push_back(std::make_unique<FakeServer>());
        const auto serverOf = [&](int i) -> FakeServer& { return *servers[row.serverPerService ? i : 0]; };

        QByteArray sent, expected;
        std::vector<int> given;  // the slot of each reply
        std::vector<QByteArray> cookies;
        for (int i = 0; i < 5; ++i) {
            cookies.push_back(QByteArray(16, char('c' + i)) + QByteArray(row.name, 3));
            given.push_back(nextSlot);
            nextSlot = nextSlot % 4 + 1;
            sent += PlainServiceRedirect(redirectTlvs(serverOf(i).address().toLatin1(), cookies[i]));
            expected += PlainServiceRedirect(redirectTlvs(loopbackAddress(base + given[i]).toLatin1(), cookies[i]));
        }
        main->data.clear();
        bos.conn(0)->write(sent);
        ASSERT_TRUE(main->waitForBytes(expected.size()));
        ASSERT_EQ(main->data, expected);
        EXPECT_EQ(given.front(), given.back()) << "the fifth took the first one's slot";

        // The client follows the replies in order, each with its cookie.
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            // The newest of this row's servers in the reply's slot.
            int owner = i;
            for (int j = i; j < 5; ++j)
                if (given[j] == given[i])
                    owner = j;
            FakeServer& reached = serverOf(owner);
            const int before = reached.count();
            Client client{quint16(base + given[i])};
            ASSERT_TRUE(reached.waitForConnections(before + 1));
            ASSERT_TRUE(client.waitConnected());
            const QByteArray hello = Flap(1, Hex("00 00 00 01") + Tlv(6, cookies[i]));
            client.socket.write(hello);
            ASSERT_TRUE(reached.waitForBytes(before, hello.size()));
            EXPECT_EQ(reached.received(before), hello);
            if (row.serverPerService) {
                EXPECT_EQ(owner, i == 0 ? 4 : i);
            }
            client.socket.disconnectFromHost();
            ASSERT_TRUE(waitFor([&] { return reached.conn(before)->state() == QAbstractSocket::UnconnectedState; }));
        }
    }
}
