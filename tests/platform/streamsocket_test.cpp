// A stream element's connection to the addresses it is given: tried in
// order, one failure reported only once none is left, and nothing looked up.

#include "harness.h"
#include "platform/hostlookup.h"
#include "platform/sockets.h"

#include <QSignalSpy>
#include <QTcpServer>

#include <gtest/gtest.h>

using testing_support::FakeServer;
using testing_support::waitFor;

namespace {

// A loopback port where nothing listens any more.
quint16 closedPort()
{
    QTcpServer gone;
    gone.listen(QHostAddress::LocalHost);
    return gone.serverPort();
}

TEST(StreamSocketConnect, AnAddressThatCannotBeReachedIsFollowedByTheNext)
{
    FakeServer server; // on 127.0.0.1 alone: 127.0.0.2 refuses the same port
    platform::StreamSocket socket(7);
    QSignalSpy errors(&socket, &platform::StreamSocket::Error);
    socket.Connect({QHostAddress(QStringLiteral("127.0.0.2")), QHostAddress::LocalHost}, server.port(),
                   QStringLiteral("unused"));
    EXPECT_TRUE(waitFor([&] { return socket.IsConnected(); }));
    ASSERT_TRUE(server.waitForConnections(1));
    EXPECT_EQ(errors.size(), 0);

    // Once connected, the connection's own failure is reported, not retried.
    server.conn(0)->abort();
    EXPECT_TRUE(waitFor([&] { return !socket.IsConnected(); }));
    testing_support::settle(); // no second attempt may follow
    EXPECT_EQ(server.count(), 1);
}

TEST(StreamSocketConnect, OneErrorComesOnceEveryAddressHasFailed)
{
    const struct {
        const char* name;
        QList<QHostAddress> addresses;
        const char* error; // what the Error event says; empty: the system's words
    } rows[] = {
        {"one address", {QHostAddress::LocalHost}, ""},
        {"three addresses", {QHostAddress(QStringLiteral("127.0.0.2")), QHostAddress(QStringLiteral("127.0.0.3")),
                             QHostAddress::LocalHost}, ""},
        {"no address", {}, "Host not found"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        platform::StreamSocket socket(3);
        QSignalSpy errors(&socket, &platform::StreamSocket::Error);
        socket.Connect(row.addresses, closedPort(), QStringLiteral("Host not found"));
        EXPECT_EQ(errors.size(), 0) << "reported from inside the call";
        EXPECT_TRUE(waitFor([&] { return errors.size() >= 1; }));
        testing_support::settle(); // no second report may follow
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(errors.at(0).at(0).toInt(), 3);
        if (*row.error) {
            EXPECT_EQ(errors.at(0).at(2).toString(), QString::fromLatin1(row.error));
        }
        EXPECT_FALSE(socket.IsConnected());
    }
}

TEST(HostLookup, ALiteralAddressIsAnsweredAtOnceAsItStands)
{
    const struct {
        const char* host;
        const char* address;
    } rows[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"127.1", "127.0.0.1"},
        {"::1", "::1"},
        {"::ffff:127.0.0.1", "::ffff:127.0.0.1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.host);
        const platform::HostLookup lookup(QString::fromLatin1(row.host));
        ASSERT_TRUE(lookup.Answered());
        EXPECT_EQ(lookup.Addresses(), QList<QHostAddress>{QHostAddress(QString::fromLatin1(row.address))});
        EXPECT_EQ(lookup.ErrorText(), QString());
    }
}

TEST(HostLookup, ATextThatIsNoHostNameHasNoAddressAndAReason)
{
    // Turned down before any resolver is asked.
    const platform::HostLookup lookup(QStringLiteral("bos\x1b]0;x\x07\r\n"));
    EXPECT_TRUE(waitFor([&] { return lookup.Answered(); }));
    EXPECT_TRUE(lookup.Addresses().isEmpty());
    EXPECT_FALSE(lookup.ErrorText().isEmpty());
}

} // namespace
