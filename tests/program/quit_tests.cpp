// The system's requests to end the program (SIGTERM, SIGINT, SIGHUP) end it
// as closing its window does, promptly even while connection requests wait
// for a stalled upstream connect: the waits end as init failures, nested
// ones first, and the process exits with status 0.

#include "harness.h"
#include "program.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>

using testing_support::Client;
using testing_support::FakeServer;
using testing_support::Program;
using testing_support::StalledServer;
using testing_support::waitFor;

namespace {

// Generous against a loaded machine; what the runs take is printed.
constexpr qint64 ExitWithinMs = 1000;

struct QuitCase {
    const char* name;
    int signalNumber;
    friend void PrintTo(const QuitCase& c, std::ostream* os) { *os << "SIG" << c.name; }
};

const QuitCase QuitCases[] = {
    {"Term", SIGTERM},
    {"Int", SIGINT},
    {"Hup", SIGHUP},
};

class QuitSignal : public ::testing::TestWithParam<QuitCase> {
protected:
    // Sends the signal and returns how long the process took to be gone.
    qint64 signalAndTime(Program& program)
    {
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(program.pid()), GetParam().signalNumber);
        EXPECT_TRUE(program.waitForExit(10000)) << "still running after the signal";
        const qint64 ms = clock.elapsed();
        std::printf("[ time ] %s: gone %lld ms after the signal\n", GetParam().name, static_cast<long long>(ms));
        return ms;
    }

    static bool refused(quint16 port)
    {
        Client probe(port);
        return waitFor([&] { return probe.closed; }, 3000) && probe.socket.state() != QAbstractSocket::ConnectedState;
    }
};

TEST_P(QuitSignal, EndsAnIdleRunWithStatusZeroAndClosesItsPorts)
{
    FakeServer login;
    Program program(login.port());
    ASSERT_TRUE(program.start()) << program.err().toStdString();

    EXPECT_LT(signalAndTime(program), ExitWithinMs);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(program.logLines(), QStringList{QStringLiteral("Sockets Listening")});
    EXPECT_TRUE(refused(quint16(program.base)));
}

TEST_P(QuitSignal, EndsNestedConnectionWaitsAsInitFailuresAtOnce)
{
    StalledServer stalled;
    Program program(stalled.port());
    ASSERT_TRUE(program.start()) << program.err().toStdString();
    // The second request is taken inside the first one's wait, and waits in
    // turn: each wait is under way once its connect to the stalled server is.
    const int before = testing_support::connectingTo(stalled.port());
    Client first(quint16(program.base));
    ASSERT_TRUE(first.waitConnected());
    ASSERT_TRUE(waitFor([&] { return testing_support::connectingTo(stalled.port()) == before + 1; }));
    Client second(quint16(program.base));
    ASSERT_TRUE(second.waitConnected());
    ASSERT_TRUE(waitFor([&] { return testing_support::connectingTo(stalled.port()) == before + 2; }));
    ASSERT_TRUE(program.running());
    ASSERT_EQ(program.logLines(), QStringList{QStringLiteral("Sockets Listening")});

    EXPECT_LT(signalAndTime(program), ExitWithinMs);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(program.logLines(), testing_support::endOfRunWithNestedWaits());
    EXPECT_TRUE(first.waitForClose());
    EXPECT_TRUE(second.waitForClose());
    stalled.refuse();
}

INSTANTIATE_TEST_SUITE_P(EachSignal, QuitSignal, ::testing::ValuesIn(QuitCases),
                         [](const ::testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

} // namespace
