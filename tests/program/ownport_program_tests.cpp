// Through the real program: a Login Server set to the program's own login
// port (an easy slip when reading the instructions), and a login reply that
// names one of its own ports, by address or by a name that resolves to this
// machine. Before, one client connection looped through the program until
// all 256 channel numbers were taken.

#include "relay_fixture.h"

#include "program.h"
#include "surroundings.h"

#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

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

// What a loop through the program would show: the channels it made and the
// lines it logged.
std::string figures(const QStringList& lines)
{
    return std::to_string(lines.filter(QRegularExpression(QStringLiteral("^Channel #\\d+ Created$"))).size())
        + " channels made, " + std::to_string(lines.size()) + " log lines";
}

// The program's resolver on files of the test's own: a hosts file with
// entries, and nothing asked of any name server.
class OwnResolver {
public:
    explicit OwnResolver(const QByteArray& entries)
        : m_hosts(m_dir.filePath(QStringLiteral("hosts")).toLocal8Bit())
        , m_nsswitch(m_dir.filePath(QStringLiteral("nsswitch.conf")).toLocal8Bit())
    {
        write(m_hosts, entries);
        write(m_nsswitch, "hosts: files\n");
    }
    std::function<bool()> inChild() const
    {
        return [hosts = m_hosts, nsswitch = m_nsswitch] {
            return testing_support::OwnHostsFile(hosts.constData(), nsswitch.constData());
        };
    }
    // Whether this system lets a child have them (root, mount namespaces).
    bool possible() const
    {
        const std::function<bool()> setUp = inChild();
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(setUp() ? 0 : 1);
        int status = 0;
        return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    static void write(const QByteArray& path, const QByteArray& text)
    {
        QFile file(QString::fromLocal8Bit(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QTemporaryDir m_dir;
    QByteArray m_hosts;
    QByteArray m_nsswitch;
};

const QByteArray SelfName = "self.ostrel.test";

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

// A name for this machine, as many hosts files have one, with one of the
// program's ports: refused as its address would be, whichever loopback
// address the name stands for. A name on another port is relayed.
TEST(OstrelProgram, ANameThatResolvesToThisMachineOnAnOwnPortIsRefusedWithOneLine)
{
    const struct {
        const char* name;
        QByteArray address; // what the hosts file gives the name
        bool stored;        // the stored login server, else a login reply's BOS server
    } rows[] = {
        {"stored login server, 127.0.0.1", "127.0.0.1", true},
        {"stored login server, another loopback address", "127.8.9.10", true},
        {"login reply, 127.0.0.1", "127.0.0.1", false},
        {"login reply, ::1", "::1", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const OwnResolver resolver(row.address + " " + SelfName + "\n");
        if (!resolver.possible())
            GTEST_SKIP() << "a hosts file of the program's own needs root and mount namespaces";
        FakeServer login;
        testing_support::Program ostrel(login.port());
        ostrel.inChild = resolver.inChild();
        if (row.stored) {
            ostrel.env.remove(QStringLiteral("OSTREL_LOGIN_HOST"));
            ostrel.env.remove(QStringLiteral("OSTREL_LOGIN_PORT"));
            // The base the program is started on; one moved on at start
            // (another process took a port) is written again.
            for (int attempt = 0; attempt < 10; ++attempt) {
                const qint32 base = ostrel.base;
                ostrel.writeSettings("[Ostrel]\nLoginServer=" + SelfName + ":" + QByteArray::number(base) + "\n");
                ASSERT_TRUE(ostrel.start()) << ostrel.err().toStdString();
                if (ostrel.base == base)
                    break;
                ::kill(pid_t(ostrel.pid()), SIGTERM);
                ASSERT_TRUE(ostrel.waitForExit());
            }
            Client client(quint16(ostrel.base));
            EXPECT_TRUE(client.waitForClose()) << ostrel.err().toStdString();
            EXPECT_TRUE(ostrel.waitForLine(refused(ostrel.base))) << figures(ostrel.logLines());
            testing_support::settle(); // no channel may follow
            EXPECT_EQ(ostrel.logLines(), (QStringList{QStringLiteral("Sockets Listening"), refused(ostrel.base)}))
                << figures(ostrel.logLines());
            EXPECT_EQ(login.count(), 0);
        } else {
            ASSERT_TRUE(ostrel.start()) << ostrel.err().toStdString();
            const qint32 base = ostrel.base;
            Client first{quint16(base)};
            ASSERT_TRUE(login.waitForConnections(1));
            ASSERT_TRUE(first.waitConnected());
            // The BOS server: the name on the port of the very slot that
            // the reply is given, which so leads to itself.
            login.conn(0)->write(
                fixtures::LoginReply(Tlv(1, "bob") + Tlv(5, SelfName + ":" + QByteArray::number(base + 1)) + Tlv(6, "c")));
            ASSERT_TRUE(ostrel.waitForLine(QStringLiteral("Redirecting to BOS Server")));
            first.socket.disconnectFromHost();
            ASSERT_TRUE(ostrel.waitForLine(QStringLiteral("Channel #1 Terminated")));

            Client main{quint16(base + 1)};
            EXPECT_TRUE(main.waitForClose());
            EXPECT_TRUE(ostrel.waitForLine(refused(base + 1))) << figures(ostrel.logLines());
            testing_support::settle(); // no channel may follow
            const QStringList lines = ostrel.logLines();
            EXPECT_EQ(lines.count(refused(base + 1)), 1);
            EXPECT_FALSE(anyChannelLine(lines.mid(lines.indexOf(QStringLiteral("Channel #1 Terminated")) + 1)))
                << figures(lines);
            EXPECT_EQ(login.count(), 1);
        }
        ::kill(pid_t(ostrel.pid()), SIGTERM);
        EXPECT_TRUE(ostrel.waitForExit());
        EXPECT_EQ(ostrel.exitCode(), 0);
    }
}

TEST(OstrelProgram, ANameForThisMachineOnTheLoginServersPortIsRelayed)
{
    const OwnResolver resolver("127.0.0.1 " + SelfName + "\n");
    if (!resolver.possible())
        GTEST_SKIP() << "a hosts file of the program's own needs root and mount namespaces";
    FakeServer login;
    testing_support::Program ostrel(login.port());
    ostrel.inChild = resolver.inChild();
    ostrel.env.insert(QStringLiteral("OSTREL_LOGIN_HOST"), QString::fromLatin1(SelfName));
    ASSERT_TRUE(ostrel.start()) << ostrel.err().toStdString();
    Client client(quint16(ostrel.base));
    EXPECT_TRUE(login.waitForConnections(1));
    EXPECT_TRUE(ostrel.waitForLine(QStringLiteral("Channel #1 Created"))) << ostrel.err().toStdString();
    EXPECT_EQ(ostrel.logLines().filter(QStringLiteral("Refused")), QStringList());
    ::kill(pid_t(ostrel.pid()), SIGTERM);
    EXPECT_TRUE(ostrel.waitForExit());
    EXPECT_EQ(ostrel.exitCode(), 0);
}
