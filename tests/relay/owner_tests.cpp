// The relay serves the processes of the user it runs as, and no other
// user's, although they all connect from 127.0.0.1: another user could
// otherwise make it forward ports on the router to this computer. The
// clients here are run as the test's user and as nobody (setpriv).

#include "harness.h"
#include "program.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <ostream>

#include <unistd.h>

using testing_support::FakeServer;
using testing_support::Program;
using testing_support::waitFor;

namespace {

struct OwnerCase {
    const char* name;
    bool asNobody;
    bool served;
    friend void PrintTo(const OwnerCase& c, std::ostream* os) { *os << c.name; }
};

const OwnerCase OwnerCases[] = {
    {"ThisUser", false, true},
    {"Nobody", true, false},
};

class ClientOwner : public ::testing::TestWithParam<OwnerCase> {};

// FLAP sign-on frames (channel 1, version 1): the login port reads frames.
const QByteArray SignOn = QByteArray::fromHex("2a0100000004" "00000001");

// A client in a process of its own: bash connects to the port, sends a
// sign-on frame and prints what comes back until the relay or the server
// closes.
QProcess* startClient(quint16 port, bool asNobody, QObject* parent)
{
    auto* process = new QProcess(parent);
    const QString script = QStringLiteral("exec 3<>/dev/tcp/127.0.0.1/%1 || exit 3; printf '\\x2a\\x01\\x00\\x00\\x00\\x04\\x00\\x00\\x00\\x01' >&3; cat <&3").arg(port);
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

TEST_P(ClientOwner, IsServedOnlyWhenItRunsAsTheProgramsUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "running a client as another user needs root";
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty());
    FakeServer login;
    login.greeting = SignOn;
    Program program(login.port());
    ASSERT_TRUE(program.start()) << program.err().toStdString();

    QObject owner;
    QProcess* client = startClient(quint16(program.base), GetParam().asNobody, &owner);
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

} // namespace
