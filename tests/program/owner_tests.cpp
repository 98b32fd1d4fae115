// The relay serves the live connections of the user it runs as, and no other
// user's, although they all connect from 127.0.0.1: another user could
// otherwise make it forward ports on the router to this computer. The
// program runs as root; the clients run as root too and as nobody
// (setpriv), on IPv4 sockets and on dual-stack ones (::ffff:127.0.0.1),
// with the system's ways of telling the owner taken away one by one.

#include "harness.h"
#include "program.h"
#include "surroundings.h"

#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>

#include <unistd.h>

using testing_support::FakeServer;
using testing_support::Program;
using testing_support::socketsTowards;
using testing_support::waitFor;

namespace {

// Which of the system's ways of telling a socket's owner the program keeps.
enum class Tables {
    All,
    NoSockDiag, // /proc/net/tcp and tcp6 only
    ProcHidden, // sock_diag only; no /proc at all (nor its descriptor list)
    None,
};

void takeAway(Program& program, Tables tables)
{
    switch (tables) {
    case Tables::All:
        break;
    case Tables::NoSockDiag:
        program.inChild = testing_support::NoSockDiag;
        break;
    case Tables::ProcHidden:
        program.inChild = testing_support::HideProc;
        break;
    case Tables::None:
        program.inChild = [] { return testing_support::HideProc() && testing_support::NoSockDiag(); };
        break;
    }
}

// FLAP sign-on frames (channel 1, version 1): the login port reads frames.
const QByteArray SignOn = QByteArray::fromHex("2a0100000004" "00000001");

enum class Ending { StaysOpen, ClosesAtOnce };

// A client in a process of its own: bash connects to the port, sends a
// sign-on frame and then either prints what comes back until the relay or
// the server closes, or closes its socket at once and exits.
QProcess* startClient(quint16 port, bool asNobody, bool dualStack, Ending ending, QObject* parent)
{
    auto* process = new QProcess(parent);
    const QString host = dualStack ? QStringLiteral("::ffff:127.0.0.1") : QStringLiteral("127.0.0.1");
    const QString after = ending == Ending::StaysOpen ? QStringLiteral("cat <&3") : QStringLiteral("exec 3>&-");
    const QString script = QStringLiteral("exec 3<>/dev/tcp/%1/%2 || exit 3; "
                                          "printf '\\x2a\\x01\\x00\\x00\\x00\\x04\\x00\\x00\\x00\\x01' >&3; %3")
                               .arg(host)
                               .arg(port)
                               .arg(after);
    QStringList args;
    QString program = QStandardPaths::findExecutable(QStringLiteral("bash"));
    if (asNobody) {
        args = {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                program};
        program = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    }
    args << QStringLiteral("-c") << script;
    process->start(program, args);
    return process;
}

// FIN-WAIT-2 in the kernel's numbering: a closed client's remains once the
// program's side (the system, without the program) has acknowledged its FIN.
const QByteArray FinWait2 = "05";

bool canRunAsOthers()
{
    return ::geteuid() == 0 && !QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty();
}

struct OwnerCase {
    const char* name;
    bool asNobody;
    bool dualStack;
    Tables tables;
    bool served;
    friend void PrintTo(const OwnerCase& c, std::ostream* os) { *os << c.name; }
};

const OwnerCase OwnerCases[] = {
    {"ThisUser", false, false, Tables::All, true},
    {"Nobody", true, false, Tables::All, false},
    {"ThisUserDualStack", false, true, Tables::All, true},
    {"NobodyDualStack", true, true, Tables::All, false},
    {"ThisUserWithoutSockDiag", false, false, Tables::NoSockDiag, true},
    {"ThisUserDualStackWithoutSockDiag", false, true, Tables::NoSockDiag, true},
    {"NobodyWithoutSockDiag", true, false, Tables::NoSockDiag, false},
    {"NobodyDualStackWithoutSockDiag", true, true, Tables::NoSockDiag, false},
    {"ThisUserWithProcHidden", false, false, Tables::ProcHidden, true},
    {"NobodyWithProcHidden", true, false, Tables::ProcHidden, false},
};

class ClientOwner : public ::testing::TestWithParam<OwnerCase> {};

TEST_P(ClientOwner, IsServedOnlyWhenItRunsAsTheProgramsUser)
{
    if (!canRunAsOthers())
        GTEST_SKIP() << "running a client as another user needs root and setpriv";
    if (GetParam().tables == Tables::ProcHidden && !testing_support::CanHideProc)
        GTEST_SKIP() << "a sanitizer build's program needs /proc";
    FakeServer login;
    login.greeting = SignOn;
    Program program(login.port());
    takeAway(program, GetParam().tables);
    ASSERT_TRUE(program.start()) << program.err().toStdString();

    QObject owner;
    QProcess* client =
        startClient(quint16(program.base), GetParam().asNobody, GetParam().dualStack, Ending::StaysOpen, &owner);
    ASSERT_TRUE(client->waitForStarted());
    if (GetParam().served) {
        ASSERT_TRUE(login.waitForBytes(0, SignOn.size())) << program.err().toStdString();
        EXPECT_EQ(login.received(0), SignOn);
        QByteArray back;
        EXPECT_TRUE(waitFor([&] {
            back += client->readAllStandardOutput();
            return back.size() >= SignOn.size();
        }));
        EXPECT_EQ(back, SignOn);
        EXPECT_TRUE(program.waitForLine(QStringLiteral("Channel #1 Created")));
        client->kill();
    } else {
        // Turned away at once: the client's connection ends, nothing reached
        // the server, nothing was logged.
        EXPECT_TRUE(client->waitForFinished(10000));
        testing_support::settle(200); // no connection upstream, no line may follow
        EXPECT_EQ(login.count(), 0);
        EXPECT_EQ(program.logLines(), QStringList{QStringLiteral("Sockets Listening")});
    }
    client->waitForFinished(5000);

    // The port goes on serving this user afterwards.
    testing_support::Client mine(quint16(program.base));
    EXPECT_TRUE(login.waitForConnections(GetParam().served ? 2 : 1));
    EXPECT_TRUE(mine.waitConnected());
}

INSTANTIATE_TEST_SUITE_P(Owners, ClientOwner, ::testing::ValuesIn(OwnerCases),
                         [](const ::testing::TestParamInfo<OwnerCase>& info) { return std::string(info.param.name); });

struct RemnantCase {
    const char* name;
    bool asNobody;
    Tables tables;
    friend void PrintTo(const RemnantCase& c, std::ostream* os) { *os << c.name; }
};

const RemnantCase RemnantCases[] = {
    {"Nobodys", true, Tables::All},
    {"ThisUsers", false, Tables::All},
    {"NobodysWithoutSockDiag", true, Tables::NoSockDiag},
    {"ThisUsersWithoutSockDiag", false, Tables::NoSockDiag},
};

class ClosedClient : public ::testing::TestWithParam<RemnantCase> {};

// A client that sends and closes before the program takes its connection:
// what is left of its socket (FIN-WAIT-2, no file) reads as owned by root,
// the program's own user here, whoever the client ran as. It is nobody's,
// and never served.
TEST_P(ClosedClient, LeavesARemnantThatIsNeverServed)
{
    if (!canRunAsOthers())
        GTEST_SKIP() << "running a client as another user needs root and setpriv";
    FakeServer login;
    login.greeting = SignOn;
    Program program(login.port());
    takeAway(program, GetParam().tables);
    ASSERT_TRUE(program.start()) << program.err().toStdString();

    // The program stopped, the system takes the connection into the
    // listener's queue; the client sends, closes and exits meanwhile.
    ASSERT_EQ(::kill(pid_t(program.pid()), SIGSTOP), 0);
    const QSet<QByteArray> before = socketsTowards(quint16(program.base));
    QObject owner;
    QProcess* client = startClient(quint16(program.base), GetParam().asNobody, false, Ending::ClosesAtOnce, &owner);
    const bool clientRan = client->waitForFinished(10000) && client->exitCode() == 0;
    const bool remnant = clientRan && waitFor([&] {
        return !(socketsTowards(quint16(program.base), FinWait2) - before).isEmpty();
    });
    ASSERT_EQ(::kill(pid_t(program.pid()), SIGCONT), 0);
    ASSERT_TRUE(clientRan) << client->readAllStandardError().toStdString();
    ASSERT_TRUE(remnant);

    // This user's live client, behind the remnant in the queue, is served.
    testing_support::Client mine(quint16(program.base));
    EXPECT_TRUE(mine.waitConnected()) << program.err().toStdString();
    ASSERT_TRUE(login.waitForConnections(1));
    testing_support::settle(300); // the remnant's channel may not follow
    EXPECT_EQ(login.count(), 1);
    EXPECT_EQ(program.logLines(),
              (QStringList{QStringLiteral("Sockets Listening"), QStringLiteral("Channel #1 Created")}));
}

INSTANTIATE_TEST_SUITE_P(Remnants, ClosedClient, ::testing::ValuesIn(RemnantCases),
                         [](const ::testing::TestParamInfo<RemnantCase>& info) { return std::string(info.param.name); });

// Neither sock_diag nor /proc: no connection's owner can be read. Every
// client is refused, and the log says why, once.
TEST(NoOwnerReadable, RefusesEveryClientAndSaysWhyOnce)
{
    if (!canRunAsOthers())
        GTEST_SKIP() << "hiding /proc and filtering system calls for the program need root";
    if (!testing_support::CanHideProc)
        GTEST_SKIP() << "a sanitizer build's program needs /proc";
    FakeServer login;
    Program program(login.port());
    takeAway(program, Tables::None);
    ASSERT_TRUE(program.start()) << program.err().toStdString();

    for (int i = 0; i < 3; ++i) {
        testing_support::Client mine(quint16(program.base));
        EXPECT_TRUE(waitFor([&] { return mine.closed; })) << "client " << i << " was not turned away";
    }
    testing_support::settle(200); // no connection upstream, no line may follow
    EXPECT_EQ(login.count(), 0);
    EXPECT_EQ(program.logLines(), (QStringList{QStringLiteral("Sockets Listening"),
                                               QStringLiteral("Cannot Tell Who Connects: Connection Refused")}));
}

} // namespace
