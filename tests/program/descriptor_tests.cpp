// Running short of descriptors: the real program under a low limit on open
// files, with more clients than descriptors. It keeps running, turns away
// what it cannot serve, costs no CPU meanwhile, and serves again once
// clients have gone.

#include "harness.h"
#include "program.h"
#include "platform/descriptors.h"
#include "surroundings.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <ostream>
#include <unistd.h>
#include <vector>

using testing_support::Client;
using testing_support::FakeServer;
using testing_support::Program;
using testing_support::StalledServer;
using testing_support::waitFor;

namespace {

constexpr int FileLimit = 64;
constexpr int Clients = 135;
// Clients come in waves no larger than the listening queue (50), which would
// otherwise drop connects that the clients then retry only seconds later.
// Each wave arrives at once: many connects and host lookups under way
// together, while the descriptors run out.
constexpr int Wave = 45;

// The CPU time (user and system) the process has used so far, in clock ticks.
long cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which is in parentheses.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLong() + fields[12].toLong() : -1;
}

int countLines(const Program& program, const char* ending)
{
    int n = 0;
    for (const QString& line : program.logLines())
        n += line.endsWith(QLatin1String(ending)) ? 1 : 0;
    return n;
}

// How many of the clients were turned away (their connection closed).
int closedCount(const std::vector<std::unique_ptr<Client>>& clients)
{
    int n = 0;
    for (const auto& client : clients)
        n += client->closed ? 1 : 0;
    return n;
}

// One more client, once its connect has gone through or been turned away.
bool addClient(std::vector<std::unique_ptr<Client>>& clients, quint16 port)
{
    clients.push_back(std::make_unique<Client>(port));
    Client& added = *clients.back();
    return waitFor([&] { return added.socket.state() == QAbstractSocket::ConnectedState || added.closed; });
}

TEST(OutOfDescriptors, TurnsAwayWhatItCannotServeStaysIdleAndServesAgain)
{
    platform::RaiseOpenFileLimit(); // this test's own clients and fakes
    FakeServer login;
    Program program(login.port());
    program.openFileLimit = FileLimit;
    // A host name: every upstream connect starts a host lookup, whose thread
    // needs descriptors of its own.
    program.env.insert(QStringLiteral("OSTREL_LOGIN_HOST"), QStringLiteral("localhost"));
    ASSERT_TRUE(program.start()) << program.err().toStdString();

    std::vector<std::unique_ptr<Client>> clients;
    auto turnedAway = [&] { return closedCount(clients); };
    // Every client is served (its upstream connection made) or turned away.
    while (clients.size() < std::size_t(Clients)) {
        for (int i = 0; i < Wave; ++i)
            clients.push_back(std::make_unique<Client>(quint16(program.base)));
        const int sent = int(clients.size());
        ASSERT_TRUE(waitFor([&] { return login.count() + turnedAway() == sent || !program.running(); }))
            << "served " << login.count() << ", turned away " << turnedAway() << " of " << sent;
        ASSERT_TRUE(program.running()) << program.err().toStdString();
    }
    const int served = login.count();
    std::printf("[ fds  ] limit %d: %d of %d clients served, %d turned away\n", FileLimit, served, Clients,
                turnedAway());
    EXPECT_GT(served, 0);
    EXPECT_LT(served, FileLimit / 2);
    ASSERT_TRUE(waitFor([&] { return countLines(program, " Created") == served; }));

    // With as many channels open as fit, a few more clients come and are
    // turned away; the program stays idle meanwhile, and a listener whose
    // next connection it cannot take does not wake it again and again.
    // The measure is the program's CPU time over a stretch of time: once the
    // last lookups have wound down (its CPU time holds still over a few
    // looks in a row), then the clients, then a second.
    ASSERT_TRUE(waitFor([&, last = -1L, still = 0]() mutable {
        const long now = cpuTicks(program.pid());
        still = now >= 0 && now == last ? still + 1 : 0;
        last = now;
        return still >= 3;
    })) << "the program's CPU time never held still";
    const long before = cpuTicks(program.pid());
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(addClient(clients, quint16(program.base)));
    }
    testing_support::settle(1000);
    const long used = cpuTicks(program.pid()) - before;
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    std::printf("[ cpu  ] %ld of %ld ticks over a second with the table full\n", used, perSecond);
    ASSERT_GE(before, 0);
    EXPECT_LE(used, perSecond / 20) << "more than 5% of a CPU while it cannot serve";
    EXPECT_TRUE(waitFor([&] { return turnedAway() == int(clients.size()) - served; }, 3000))
        << "turned away " << turnedAway() << " of the " << clients.size() - served << " not served";
    EXPECT_EQ(login.count(), served);

    // Once the clients are gone, the next one is served.
    clients.clear();
    ASSERT_TRUE(waitFor([&] { return countLines(program, " Terminated") == served; }))
        << program.err().toStdString();
    Client again(quint16(program.base));
    EXPECT_TRUE(login.waitForConnections(served + 1));
    EXPECT_TRUE(again.waitConnected());
    EXPECT_TRUE(waitFor([&] { return countLines(program, " Created") == served + 1; }));

    ::kill(pid_t(program.pid()), SIGTERM);
    ASSERT_TRUE(program.waitForExit(5000));
    EXPECT_EQ(program.exitCode(), 0);
}

// Where the program finds its count of open descriptors: /proc/self/fd, or,
// with /proc hidden from it (a mount namespace of its own), by asking every
// descriptor number below its limit.
struct CountCase {
    const char* name;
    bool hideProc;
    friend void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }
};

const CountCase CountCases[] = {
    {"FromProc", false},
    {"WithProcHidden", true},
};

class WaitingRequests : public ::testing::TestWithParam<CountCase> {};

// Requests waiting for a stalled upstream connect hold two descriptors each
// and take them from under the listener: the last ones must not go, or the
// listener could not take its next client and would wake the program
// without end.
TEST_P(WaitingRequests, LeaveTheListenerItsDescriptors)
{
    if (GetParam().hideProc && ::geteuid() != 0)
        GTEST_SKIP() << "a mount namespace of the program's own needs root";
    if (GetParam().hideProc && !testing_support::CanHideProc)
        GTEST_SKIP() << "a sanitizer build's program needs /proc";
    StalledServer stalled;
    Program program(stalled.port());
    program.openFileLimit = 64;
    if (GetParam().hideProc)
        program.inChild = testing_support::HideProc;
    ASSERT_TRUE(program.start()) << program.err().toStdString();

    std::vector<std::unique_ptr<Client>> clients;
    auto turnedAway = [&] { return closedCount(clients); };
    QElapsedTimer measured;
    measured.start();
    const long before = cpuTicks(program.pid());
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(addClient(clients, quint16(program.base)));
    }
    // The measure is the program's CPU time over a second with the waits open.
    testing_support::settle(1000);
    const long used = cpuTicks(program.pid()) - before;
    std::printf("[ cpu  ] %ld of %ld ticks over %lld ms with the waits holding the descriptors\n", used,
                ::sysconf(_SC_CLK_TCK), static_cast<long long>(measured.elapsed()));
    ASSERT_TRUE(program.running()) << program.err().toStdString();
    EXPECT_LE(used, ::sysconf(_SC_CLK_TCK) / 10);
    const int waiting = int(clients.size()) - turnedAway();
    std::printf("[ fds  ] limit 64: %d requests waiting, %d turned away\n", waiting, turnedAway());
    EXPECT_GT(waiting, 0);
    EXPECT_GT(turnedAway(), 0);

    // The upstream comes through: every waiting request is served.
    stalled.release();
    EXPECT_TRUE(waitFor([&] { return countLines(program, " Created") == waiting; }, 20000))
        << program.err().toStdString();
    EXPECT_EQ(countLines(program, " Init Failed"), 0);

    ::kill(pid_t(program.pid()), SIGTERM);
    ASSERT_TRUE(program.waitForExit(5000));
    EXPECT_EQ(program.exitCode(), 0) << program.err().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Counts, WaitingRequests, ::testing::ValuesIn(CountCases),
                         [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

} // namespace
