// Through the real program: a Login Server set to the program's own login
// port (an easy slip when reading the instructions), and a login reply that
// names one of its own ports. Before, one client connection looped through
// the program until all 256 channel numbers were taken.

#include "relay_fixture.h"

#include "program.h"

#include <csignal>

using fixtures::Tlv;
using testing_support::Client;
using testing_support::FakeServer;
using testing_support::waitFor;

namespace {

QString refused(qint32 lngPort) { return QStringLiteral("Refused Connection to Own Port ") + QString::number(lngPort); }

bool anyChannelLine(const QStringList& lines)
{
    for (const QString& l : lines)
        if (l.startsWith(QStringLiteral("Channel #")))
            return true;
    return false;
}

} // namespace

TEST(OstrelProgram, ALoginServerOnItsOwnLoginPortIsRefusedWithOneLine)
{
    // The stored server names the base the program is started on; a base
    // moved on at start (another process took a port) is tried again.
    std::unique_ptr<testing_support::Program> ostrel;
    for (int attempt = 0; attempt < 10; ++attempt) {
        auto started = std::make_unique<testing_support::Program>(0);
        started->env.remove(QStringLiteral("OSTREL_LOGIN_HOST"));
        started->env.remove(QStringLiteral("OSTREL_LOGIN_PORT"));
        const qint32 base = started->base;
        started->writeSettings("[Ostrel]\nLoginServer=127.0.0.1:" + QByteArray::number(base) + "\n");
        ASSERT_TRUE(started->start()) << started->err().toStdString();
        if (started->base == base) {
            ostrel = std::move(started);
            break;
        }
    }
    ASSERT_TRUE(ostrel);
    Client client(quint16(ostrel->base));
    EXPECT_TRUE(client.waitForClose()) << ostrel->err().toStdString();
    EXPECT_TRUE(ostrel->waitForLine(refused(ostrel->base)));
    testing_support::settle(); // no channel may follow
    EXPECT_EQ(ostrel->logLines(), (QStringList{QStringLiteral("Sockets Listening"), refused(ostrel->base)}));
    EXPECT_EQ(ostrel->details(), QStringList{QStringLiteral("127.0.0.1:") + QString::number(ostrel->base)
                                             + QStringLiteral(": the relay itself listens there; a connection to "
                                                              "it would only come back here")});
    ::kill(pid_t(ostrel->pid()), SIGTERM);
    EXPECT_TRUE(ostrel->waitForExit());
    EXPECT_EQ(ostrel->exitCode(), 0);
}

TEST(OstrelProgram, ALoginReplyNamingAnOwnPortIsRefusedWithOneLine)
{
    testing_support::playThroughProgram("", [](qint32 base, FakeServer& login, const std::function<QStringList()>& logLines) {
        // The BOS address in the reply is the program's own second redirect port.
        const QByteArray own = "127.0.0.1:" + QByteArray::number(base + 2);
        Client first{quint16(base)};
        ASSERT_TRUE(login.waitForConnections(1));
        ASSERT_TRUE(first.waitConnected());
        login.conn(0)->write(fixtures::LoginReply(Tlv(1, "bob") + Tlv(5, own) + Tlv(6, "cookie")));
        ASSERT_TRUE(waitFor([&] { return logLines().contains(QStringLiteral("Redirecting to BOS Server")); }));
        first.socket.disconnectFromHost();
        ASSERT_TRUE(waitFor([&] { return logLines().contains(QStringLiteral("Channel #1 Terminated")); }));

        // The client follows the rewritten reply to base + 1, whose slot now
        // names base + 2: refused, and nothing connects anywhere.
        Client main{quint16(base + 1)};
        EXPECT_TRUE(main.waitForClose());
        EXPECT_TRUE(waitFor([&] { return logLines().contains(refused(base + 2)); }));
        testing_support::settle(); // no channel may follow
        const QStringList lines = logLines();
        EXPECT_EQ(lines.count(refused(base + 2)), 1);
        EXPECT_FALSE(anyChannelLine(lines.mid(lines.indexOf(QStringLiteral("Channel #1 Terminated")) + 1)));
        EXPECT_EQ(login.count(), 1);
    });
}
