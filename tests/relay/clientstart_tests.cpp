// A client on the login port that encrypts (TLS) or signs on over the web
// (HTTP) cannot be relayed: its connection is closed with one line that says
// why and what to change, and its server sees none of its bytes. A client
// that speaks FLAP, and any other first byte, goes on as before.

#include "relay_fixture.h"

using fixtures::Hex;
using fixtures::Latin1;
using testing_support::Client;
using testing_support::FakeServer;
using testing_support::waitFor;

namespace {

const QString TlsLine = QStringLiteral(
    "Channel #1 Closed: Client Uses Encryption (TLS); Turn It Off in the Client's Account Settings");
const QString HttpLine = QStringLiteral(
    "Channel #1 Closed: Client Uses clientLogin (HTTP); Turn It Off in the Client's Account Settings");

// The start of a TLS 1.2 ClientHello record.
QByteArray ClientHello() { return Hex("16 03 01 00 F8 01 00 00 F4 03 03") + QByteArray(32, '\x11'); }

} // namespace

TEST_F(RelayTest, TlsOrHttpOnTheLoginPortIsClosedWithOneLine)
{
    const struct {
        const char* name;
        QByteArray start;
        QString line;
    } rows[] = {
        {"TLS ClientHello", ClientHello(), TlsLine},
        {"HTTP POST", Latin1("POST /auth/clientLogin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), HttpLine},
        {"HTTP CONNECT", Latin1("CONNECT login.example.net:5190 HTTP/1.1\r\n\r\n"), HttpLine},
    };
    int connections = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        log.lines.clear();
        auto client = openClient(0, login);
        ++connections;
        client->socket.write(row.start);
        ASSERT_TRUE(client->waitForClose());
        ASSERT_TRUE(waitFor([&] { return log.countOf(line(1, " Terminated")) == 1; }));
        EXPECT_EQ(log.lines, (QStringList{line(1, " Created"), row.line, line(1, " Terminated")}));
        EXPECT_EQ(login.received(connections - 1), QByteArray());
    }
}

// The line comes as soon as the bytes tell, before the rest of the request
// is there, and only once, whatever else the client sends meanwhile.
TEST_F(RelayTest, EncryptingClientIsToldAsSoonAsItsBytesShow)
{
    const struct {
        const char* name;
        QByteArray before; // not enough to tell
        QByteArray telling;
        QString line;
    } rows[] = {
        {"TLS at its second byte", Hex("16"), Hex("03"), TlsLine},
        {"GET at its blank", Latin1("GE"), Latin1("T "), HttpLine},
        {"OPTIONS at its blank", Latin1("OPTIONS"), Latin1(" "), HttpLine},
    };
    int connections = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        log.lines.clear();
        auto client = openClient(0, login);
        ++connections;
        client->socket.write(row.before);
        ASSERT_TRUE(waitFor([&] { return relay->FlowState(1).strInBuf().size() == row.before.size(); }));
        EXPECT_FALSE(client->closed);
        EXPECT_EQ(log.lines, QStringList{line(1, " Created")});
        client->socket.write(row.telling + ClientHello() + Latin1("GET / HTTP/1.1\r\n"));
        ASSERT_TRUE(client->waitForClose());
        ASSERT_TRUE(waitFor([&] { return log.countOf(line(1, " Terminated")) == 1; }));
        EXPECT_EQ(log.lines, (QStringList{line(1, " Created"), row.line, line(1, " Terminated")}));
        EXPECT_EQ(login.received(connections - 1), QByteArray());
    }
}

// FLAP, and bytes that begin neither TLS nor HTTP, go on as they always did:
// cut into frames by their length field and sent to the server.
TEST_F(RelayTest, OtherFirstBytesOnTheLoginPortGoOnAsBefore)
{
    const struct {
        const char* name;
        QByteArray stream;
    } rows[] = {
        {"FLAP sign-on", fixtures::Flap(1, Hex("00 00 00 01"))},
        {"marker 0x2B", Hex("2B 01 00 00 00 02 AA BB")},
        {"a method's letters without the blank", Latin1("GETX") + Hex("00 02 AA BB")},
        {"0x16 without version 3", Hex("16 02 00 00 00 02 AA BB")},
    };
    int connections = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto client = openClient(0, login);
        const int i = connections++;
        // Byte by byte: a start that could still be TLS or HTTP waits, then goes on.
        for (const char byte : row.stream) {
            client->socket.write(&byte, 1);
            client->socket.flush();
        }
        ASSERT_TRUE(login.waitForBytes(i, row.stream.size()));
        EXPECT_EQ(login.received(i), row.stream);
        EXPECT_FALSE(client->closed);
        client->socket.disconnectFromHost();
        ASSERT_TRUE(waitFor([&] { return log.countOf(line(1, " Terminated")) == connections; }));
    }
    EXPECT_FALSE(log.lines.join(QLatin1Char('\n')).contains(QStringLiteral("Closed:")));
}

// Only the login port's first bytes are looked at: on a redirect port the
// client has signed on already, and bytes go on as they come.
TEST_F(RelayTest, TlsBytesOnARedirectPortAreNotLookedAt)
{
    FakeServer bos;
    relay->NewListen(bos.address(), true);
    auto client = openClient(1, bos);
    const QByteArray stream = Hex("16 03 01 00 00 02 AA BB");
    client->socket.write(stream);
    ASSERT_TRUE(bos.waitForBytes(0, stream.size()));
    EXPECT_EQ(bos.received(0), stream);
    EXPECT_FALSE(client->closed);
    EXPECT_EQ(log.lines.size(), 2) << log.lines.join(QLatin1Char('\n')).toStdString();
}
