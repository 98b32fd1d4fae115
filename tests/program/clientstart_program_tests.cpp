// Through the real program: a client that encrypts, and one that speaks
// HTTP, on the login port each get their line, once, and their connection
// closed; a FLAP client after them is relayed as ever.

#include "relay_fixture.h"

#include "program.h"

using fixtures::Hex;
using fixtures::Latin1;
using testing_support::Client;
using testing_support::FakeServer;
using testing_support::waitFor;

namespace {

void runEncryptingClients(qint32 base, FakeServer& login, const std::function<QStringList()>& logLines)
{
    const struct {
        QByteArray start;
        QString line;
    } rows[] = {
        {Hex("16 03 01 00 F8 01 00 00 F4 03 03") + QByteArray(32, '\x11'),
         QStringLiteral("Channel #1 Closed: Client Uses Encryption (TLS); Turn It Off in the Client's Account Settings")},
        {Latin1("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
         QStringLiteral("Channel #1 Closed: Client Uses clientLogin (HTTP); Turn It Off in the Client's Account Settings")},
    };
    QStringList expected{QStringLiteral("Sockets Listening")};
    int connections = 0;
    for (const auto& row : rows) {
        Client client{quint16(base)};
        ASSERT_TRUE(login.waitForConnections(++connections));
        ASSERT_TRUE(client.waitConnected());
        client.socket.write(row.start);
        ASSERT_TRUE(client.waitForClose());
        expected << QStringLiteral("Channel #1 Created") << row.line << QStringLiteral("Channel #1 Terminated");
        ASSERT_TRUE(waitFor([&] { return logLines().size() == expected.size(); }));
        EXPECT_EQ(login.received(connections - 1), QByteArray());
    }

    Client flap{quint16(base)};
    ASSERT_TRUE(login.waitForConnections(++connections));
    ASSERT_TRUE(flap.waitConnected());
    const QByteArray hello = fixtures::Flap(1, Hex("00 00 00 01"));
    flap.socket.write(hello);
    ASSERT_TRUE(login.waitForBytes(connections - 1, hello.size()));
    EXPECT_EQ(login.received(connections - 1), hello);
    expected << QStringLiteral("Channel #1 Created");
    EXPECT_EQ(logLines(), expected);
}

} // namespace

TEST(OstrelProgram, EncryptingClientsAreToldWhyThroughTheProgram)
{
    testing_support::playThroughProgram("[Ostrel]\n", runEncryptingClients);
}
