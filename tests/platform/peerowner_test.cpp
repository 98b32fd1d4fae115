// The owner of a local connection's far end, asked for connections this
// test makes to itself: its own live sockets are this user's; a socket
// closed already, or one that never was, is nobody's. Runs on Linux and,
// with the Windows lookup of the TCP tables, under Wine (where the program
// itself does not ask the tables).

#include "platform/peerowner.h"
#ifdef Q_OS_WIN
#include "platform/peerowner_win.h"
#endif

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace {

constexpr int WaitMs = 10000;

#ifdef Q_OS_WIN
constexpr auto Lookup = platform::OwnerInTcpTables;
// Wine names no process for a socket whose process has not used it itself,
// as Qt's dual-stack connect leaves it.
bool tablesNameDualStackOwners()
{
    return !platform::UnderWine();
}
#else
constexpr auto Lookup = platform::OwnerOfPeer;
bool tablesNameDualStackOwners()
{
    return true;
}
#endif

// A connection from a socket of this process to a listener of its own, seen
// from the accepting side.
struct Connection {
    QTcpServer server;
    std::unique_ptr<QTcpSocket> client = std::make_unique<QTcpSocket>();
    QTcpSocket* accepted = nullptr;

    // false when the system does not make it (a dual-stack connect where
    // sockets are IPv6-only).
    bool open(const QHostAddress& to)
    {
        if (!server.listen(QHostAddress::LocalHost))
            return false;
        client->connectToHost(to, server.serverPort());
        if (!client->waitForConnected(WaitMs) || !server.waitForNewConnection(WaitMs))
            return false;
        accepted = server.nextPendingConnection();
        return accepted != nullptr;
    }
    platform::PeerOwner owner() const
    {
        return Lookup(accepted->peerAddress(), accepted->peerPort(), accepted->localAddress(),
                                     accepted->localPort());
    }
};

struct Family {
    const char* name;
    const char* address;
    bool dualStack() const
    {
        return QHostAddress(QString::fromLatin1(address)).protocol() == QAbstractSocket::IPv6Protocol;
    }
    friend void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }
};

const Family Families[] = {
    {"IPv4", "127.0.0.1"},
    {"DualStack", "::ffff:127.0.0.1"},
};

class PeerOwnerOf : public ::testing::TestWithParam<Family> {};

TEST_P(PeerOwnerOf, ALiveSocketOfThisProcessIsThisUsers)
{
    if (GetParam().dualStack() && !tablesNameDualStackOwners())
        GTEST_SKIP() << "the tables name no process for this dual-stack socket here";
    Connection connection;
    if (!connection.open(QHostAddress(QString::fromLatin1(GetParam().address))))
        GTEST_SKIP() << "no connection from " << GetParam().address << " here";
    EXPECT_EQ(connection.owner(), platform::PeerOwner::ThisUser);
}

// The client closes first: what is left of its socket names no owner
// (on Linux it reads as root's), and is never this user's.
TEST_P(PeerOwnerOf, AClosedSocketsRemainsAreNobodys)
{
    Connection connection;
    if (!connection.open(QHostAddress(QString::fromLatin1(GetParam().address))))
        GTEST_SKIP() << "no connection from " << GetParam().address << " here";
    const QHostAddress peer = connection.accepted->peerAddress();
    const quint16 peerPort = connection.accepted->peerPort();
    const QHostAddress local = connection.accepted->localAddress();
    const quint16 localPort = connection.accepted->localPort();
    // Live, the same socket is this user's (where the tables name its process).
    if (!GetParam().dualStack() || tablesNameDualStackOwners()) {
        ASSERT_EQ(connection.owner(), platform::PeerOwner::ThisUser);
    }

    connection.client->close();
    connection.client.reset();
    // The accepting side reads the client's end of the stream.
    ASSERT_TRUE(connection.accepted->state() != QAbstractSocket::ConnectedState
                || connection.accepted->waitForDisconnected(WaitMs));
    EXPECT_EQ(Lookup(peer, peerPort, local, localPort), platform::PeerOwner::NotThisUser);
}

INSTANTIATE_TEST_SUITE_P(Families, PeerOwnerOf, ::testing::ValuesIn(Families),
                         [](const ::testing::TestParamInfo<Family>& info) { return std::string(info.param.name); });

// Ends that no socket has: nobody's, not "cannot tell".
TEST(PeerOwner, NoSuchSocketIsNobodys)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    // A port of the loopback address that nothing connects from.
    QTcpServer unused;
    ASSERT_TRUE(unused.listen(QHostAddress::LocalHost));
    const quint16 nobodysPort = unused.serverPort();
    unused.close();
    EXPECT_EQ(Lookup(QHostAddress::LocalHost, nobodysPort, QHostAddress::LocalHost, server.serverPort()),
              platform::PeerOwner::NotThisUser);
}

// Only IPv4 ends (or their mapped form) are looked up.
TEST(PeerOwner, AnAddressThatIsNoIPv4OneIsNobodys)
{
    EXPECT_EQ(Lookup(QHostAddress::LocalHostIPv6, 1, QHostAddress::LocalHost, 2),
              platform::PeerOwner::NotThisUser);
}

} // namespace
