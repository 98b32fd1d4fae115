// The one instance through the real program: its place is never one that
// other users of the machine share, and a second start finds it there. A
// later run's --quit ends the running program through it and waits for its
// end; a later start believes that the window came up only when the running
// program says so, and one made while the running program ends waits for
// that end.

#include "platform/singleinstance.h"

#include "harness.h"
#include "instanceplace.h"
#include "program.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>
#include <vector>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using platform::SingleInstance;
using testing_support::Program;
using testing_support::waitFor;
using namespace instance_testing;

namespace {

// The real program with a runtime directory it cannot use, and Qt's own
// fallback beside it taken by another user: its socket goes to a private
// directory of this user, never to a bare name in the temporary directory,
// and a second start still finds it.
TEST(InstanceProgram, WithAnUnusableRuntimeDirectoryUsesAPrivateDirectoryAndAnswersASecondStart)
{
    testing_support::FakeServer login;
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString runtimeFile = tmp.filePath(QStringLiteral("runtime"));
    QFile(runtimeFile).open(QIODevice::WriteOnly);
    const QString qtFallback = tmp.filePath(QStringLiteral("runtime-") + qEnvironmentVariable("USER", QStringLiteral("root")));
    ASSERT_NO_FATAL_FAILURE(takeForAnotherUser(qtFallback));

    Program first(login.port(), runtimeFile);
    first.env.insert(QStringLiteral("TMPDIR"), tmp.path());
    ASSERT_TRUE(first.start()) << first.err().toStdString();
    const QString socket = fallbackIn(tmp.path()) + QStringLiteral("/ostrel.socket");
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(socket); }, 5000)) << first.err().toStdString();
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath(QStringLiteral("ostrel.socket")))) << "a name every user shares";

    Program second(login.port(), runtimeFile);
    second.env.insert(QStringLiteral("TMPDIR"), tmp.path());
    ASSERT_TRUE(second.start(false));
    ASSERT_TRUE(second.waitForExit(10000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.err().contains(QStringLiteral("already running; it has been asked to show its window")))
        << second.err().toStdString();
}

// Many connections that each send part of a line to the real program: it
// closes every one of them, and holds no more than a few at a time.
TEST(InstanceProgram, ClosesConnectionsThatSendPartOfALine)
{
    testing_support::FakeServer login;
    Program program(login.port());
    ASSERT_TRUE(program.start()) << program.err().toStdString();
    const QString name = program.runtimeDir() + QStringLiteral("/ostrel.socket");
    std::vector<std::unique_ptr<QLocalSocket>> partial;
    for (int i = 0; i < 40; ++i) {
        partial.push_back(std::make_unique<QLocalSocket>());
        ASSERT_TRUE(connectedTo(*partial.back(), name));
        partial.back()->write("s");
        partial.back()->flush();
    }
    EXPECT_TRUE(waitFor([&] {
        for (const auto& socket : partial)
            if (!closed(*socket))
                return false;
        return true;
    }, 10000)) << "connections held open";
    EXPECT_TRUE(program.running());
}

// Whether the main thread of process pid sleeps in the system's sleep call
// (clock_nanosleep or nanosleep), as /proc tells: a later run that waits for
// the lock does so between its looks.
bool sleeping(qint64 pid)
{
    QFile call(QStringLiteral("/proc/%1/syscall").arg(pid));
    if (!call.open(QIODevice::ReadOnly))
        return false;
    const QByteArray number = call.readAll().split(' ').value(0).trimmed();
    return number == QByteArray::number(SYS_clock_nanosleep) || number == QByteArray::number(SYS_nanosleep);
}

// The running program is ending (SIGTERM) with bytes still on their way to
// a client that does not read them, so that its end lasts; once its
// listening ports are closed it is held still there (SIGSTOP) while a later
// run asks it something, and let go once that run waits (or has ended).
class DuringTheEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 16 MB of frames from the server: far more than the system's
        // buffers hold, so that the relay is still writing at its end.
        for (int i = 0; i < 16000; ++i)
            login.greeting += fixtures::Flap(2, QByteArray(1000, char('a' + i % 26)), i);
        ASSERT_TRUE(ending.start()) << ending.err().toStdString();
        reader.setReadBufferSize(1);
        reader.connectToHost(QHostAddress::LocalHost, quint16(ending.base));
        ASSERT_TRUE(reader.waitForConnected(5000));
        // Once the unread bytes stop growing, the relay holds the rest.
        qint64 last = -1;
        QElapsedTimer unchanged;
        unchanged.start();
        ASSERT_TRUE(waitFor([&] {
            const qint64 now = testing_support::unreadOnLoopback(reader.localPort(), quint16(ending.base));
            if (now != last) {
                last = now;
                unchanged.restart();
            }
            return now > 0 && unchanged.elapsed() >= 100;
        })) << "the relay never passed the server's bytes on: " << ending.err().toStdString();
        ::kill(pid_t(ending.pid()), SIGTERM);
        ASSERT_TRUE(waitFor([&] { return !testing_support::listeningOnLoopback(quint16(ending.base)); }, 5000));
        ::kill(pid_t(ending.pid()), SIGSTOP);
        ASSERT_TRUE(ending.running()) << "it ended before it could be held in its end";
    }
    void TearDown() override
    {
        if (ending.running())
            ::kill(pid_t(ending.pid()), SIGCONT);
    }

    // Starts later with arguments and lets the ending one go on once its
    // request has reached it (or it has ended without making one).
    void startLater(const QStringList& arguments)
    {
        later.arguments = arguments;
        ASSERT_TRUE(later.start(false));
        ASSERT_TRUE(waitFor([&] { return !later.running() || sleeping(later.pid()); })) << "the later run never waited";
        ::kill(pid_t(ending.pid()), SIGCONT);
        ASSERT_TRUE(ending.waitForExit(10000));
        EXPECT_EQ(ending.exitCode(), 0);
    }

    testing_support::FakeServer login;
    Program ending{login.port()};
    Program later{login.port(), ending.runtimeDir()};
    QTcpSocket reader;
};

TEST_F(DuringTheEnd, ALaterStartWaitsForTheEndAndThenRuns)
{
    startLater({});
    EXPECT_TRUE(later.waitForLine(QStringLiteral("Sockets Listening"))) << later.err().toStdString();
    EXPECT_TRUE(later.running()) << later.err().toStdString();
    EXPECT_FALSE(later.err().contains(QStringLiteral("asked to show"))) << later.err().toStdString();
    // It holds the place now: a further start is sent to it.
    Program third(login.port(), ending.runtimeDir());
    ASSERT_TRUE(third.start(false));
    ASSERT_TRUE(third.waitForExit(10000));
    EXPECT_EQ(third.exitCode(), 0);
    EXPECT_EQ(third.err(), QStringLiteral("ostrel: already running; it has been asked to show its window\n"));
}

TEST_F(DuringTheEnd, ALaterQuitWaitsForTheEndAndSaysItHasEnded)
{
    startLater({QStringLiteral("--quit")});
    ASSERT_TRUE(later.waitForExit(10000));
    EXPECT_EQ(later.exitCode(), 0);
    EXPECT_EQ(later.err(), QStringLiteral("ostrel: the running one was asked to end and has ended\n"));
}

// A program of this user that holds the lock and takes a request but does
// not answer it (as versions before the answer did, or one that is stuck):
// a later start cannot know that the window came up, and says that it did
// not start, once, after asking only once.
TEST(InstanceProgram, ALaterStartThatGetsNoAnswerSaysItDidNotStart)
{
    testing_support::FakeServer login;
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    QLockFile lock(runtime.filePath(QStringLiteral("ostrel.lock")));
    ASSERT_TRUE(lock.tryLock(0));
    QLocalServer silent;
    silent.setSocketOptions(QLocalServer::UserAccessOption);
    ASSERT_TRUE(silent.listen(runtime.filePath(QStringLiteral("ostrel.socket"))));
    QByteArray requests;
    QObject::connect(&silent, &QLocalServer::newConnection, &silent, [&] {
        QLocalSocket* socket = silent.nextPendingConnection();
        const auto take = [&requests, socket] {
            requests += socket->readAll();
            if (requests.endsWith('\n'))
                socket->disconnectFromServer();
        };
        QObject::connect(socket, &QLocalSocket::readyRead, socket, take);
        take();
    });

    Program later(login.port(), runtime.path());
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(later.start(false));
    ASSERT_TRUE(waitFor([&] { return !later.running(); }, 20000));
    std::printf("[ time ] gave up after %lld ms\n", static_cast<long long>(clock.elapsed()));
    EXPECT_EQ(later.exitCode(), 1);
    EXPECT_TRUE(later.err().startsWith(QStringLiteral("ostrel: did not start"))) << later.err().toStdString();
    EXPECT_FALSE(later.err().contains(QStringLiteral("has been asked"))) << later.err().toStdString();
    EXPECT_EQ(requests, QByteArray("show\n"));
    EXPECT_FALSE(testing_support::listeningOnLoopback(quint16(later.base)));
}

// Without a runtime directory, in a shared temporary directory where
// another user has made the folder of this user's name first, and the same
// in the home's cache folder: no start can
// tell whether another runs, so none runs, each says why, and --quit fails
// rather than answer "not running".
TEST(InstanceProgram, WithItsFolderTakenByAnotherUserNoStartRunsAndQuitFails)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a folder of another user needs root";
    testing_support::FakeServer login;
    QTemporaryDir top;
    ASSERT_TRUE(top.isValid());
    const QString tmp = top.filePath(QStringLiteral("tmp"));
    ASSERT_NO_FATAL_FAILURE(makeShared(tmp));
    const QString taken = fallbackIn(tmp);
    ASSERT_NO_FATAL_FAILURE(takeForAnotherUser(taken));
    const QString cache = top.filePath(QStringLiteral("cache"));
    const QString alsoTaken = homePlaceIn(cache);
    ASSERT_NO_FATAL_FAILURE(takeForAnotherUser(alsoTaken));

    const struct {
        const char* name;
        QStringList arguments;
    } rows[] = {
        {"a start", {}},
        {"a second start", {}},
        {"--quit", {QStringLiteral("--quit")}},
    };
    std::vector<std::unique_ptr<Program>> runs;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        runs.push_back(std::make_unique<Program>(login.port()));
        Program& run = *runs.back();
        run.env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        run.env.insert(QStringLiteral("TMPDIR"), tmp);
        run.env.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
        run.arguments = row.arguments;
        ASSERT_TRUE(run.start(false));
        ASSERT_TRUE(run.waitForExit(20000)) << "it runs";
        EXPECT_EQ(run.exitCode(), 1);
        EXPECT_TRUE(run.err().contains(taken)) << run.err().toStdString();
        EXPECT_TRUE(run.err().contains(alsoTaken)) << run.err().toStdString();
        EXPECT_TRUE(run.err().contains(QStringLiteral("another user"))) << run.err().toStdString();
        EXPECT_FALSE(run.err().contains(QStringLiteral("not running"))) << run.err().toStdString();
        EXPECT_FALSE(testing_support::listeningOnLoopback(quint16(run.base)));
    }
    EXPECT_EQ(QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{taken.section(QLatin1Char('/'), -1)})
        << "nothing of ours in the shared directory";
}

// The real program, with no runtime directory and the temporary directory's
// folder of its name taken by another user: it runs with its lock in the
// home's cache folder, where a second start and --quit find it too.
TEST(InstanceProgram, WithItsTemporaryFolderTakenRunsFromTheHomeAndIsFoundThere)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a folder of another user needs root";
    testing_support::FakeServer login;
    QTemporaryDir top;
    ASSERT_TRUE(top.isValid());
    const QString tmp = top.filePath(QStringLiteral("tmp"));
    ASSERT_NO_FATAL_FAILURE(makeShared(tmp));
    ASSERT_NO_FATAL_FAILURE(takeForAnotherUser(fallbackIn(tmp)));
    const QString cache = top.filePath(QStringLiteral("home/.cache"));
    const auto program = [&](const QStringList& arguments) {
        auto run = std::make_unique<Program>(login.port());
        run->env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        run->env.insert(QStringLiteral("TMPDIR"), tmp);
        run->env.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
        run->arguments = arguments;
        return run;
    };

    const auto first = program({});
    ASSERT_TRUE(first->start()) << first->err().toStdString();
    const QString socket = homePlaceIn(cache) + QStringLiteral("/ostrel.socket");
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(socket); }, 5000)) << first->err().toStdString();
    EXPECT_TRUE(QFileInfo::exists(homePlaceIn(cache) + QStringLiteral("/ostrel.lock")));

    const auto second = program({});
    ASSERT_TRUE(second->start(false));
    ASSERT_TRUE(second->waitForExit(20000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(second->err().contains(QStringLiteral("already running; it has been asked to show its window")))
        << second->err().toStdString();

    const auto quitter = program({QStringLiteral("--quit")});
    ASSERT_TRUE(quitter->start(false));
    ASSERT_TRUE(quitter->waitForExit(20000));
    EXPECT_EQ(quitter->exitCode(), 0);
    EXPECT_EQ(quitter->err(), QStringLiteral("ostrel: the running one was asked to end and has ended\n"));
    ASSERT_TRUE(first->waitForExit(5000));
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_EQ(QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{fallbackIn(tmp).section(QLatin1Char('/'), -1)})
        << "nothing of ours in the shared directory";
}


} // namespace

// A later run's --quit against the real program: it asks, waits for the
// end (the lock given up last of all) and tells how it went.
class QuitFromALaterRun : public ::testing::Test {
protected:
    // Runs `ostrel --quit` for the user of runtimeDir to its end.
    void quit(const QString& runtimeDir)
    {
        quitter = std::make_unique<Program>(login.port(), runtimeDir);
        quitter->arguments = {QStringLiteral("--quit")};
        ASSERT_TRUE(quitter->start(false));
        ASSERT_TRUE(quitter->waitForExit(20000));
        ASSERT_EQ(quitter->exitStatus(), QProcess::NormalExit);
    }

    testing_support::FakeServer login;
    std::unique_ptr<Program> quitter;
};

TEST_F(QuitFromALaterRun, EndsTheRunningOneCleanlyAndReturnsOnlyOnceItIsGone)
{
    Program running(login.port());
    ASSERT_TRUE(running.start()) << running.err().toStdString();
    quit(running.runtimeDir());
    EXPECT_EQ(quitter->exitCode(), 0);
    EXPECT_EQ(quitter->err(), QStringLiteral("ostrel: the running one was asked to end and has ended\n"));
    EXPECT_FALSE(QFileInfo::exists(running.runtimeDir() + QStringLiteral("/ostrel.lock")))
        << "the lock is given up when the run is over";
    ASSERT_TRUE(running.waitForExit(5000));
    EXPECT_EQ(running.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(running.exitCode(), 0);
    EXPECT_EQ(running.logLines(), QStringList{QStringLiteral("Sockets Listening")});
}

TEST_F(QuitFromALaterRun, WithNothingRunningSaysSoAndSucceeds)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    quit(runtime.path());
    EXPECT_EQ(quitter->exitCode(), 0);
    EXPECT_EQ(quitter->err(), QStringLiteral("ostrel: not running\n"));
    EXPECT_TRUE(QDir(runtime.path()).isEmpty()) << "the quitter takes no place of its own";
}

// A program that takes the request but does not end (here: stopped) is
// reported, with status 1, once the wait is over; an installer stops then.
TEST_F(QuitFromALaterRun, AProgramThatDoesNotEndIsReportedAfterTheWait)
{
    Program running(login.port());
    ASSERT_TRUE(running.start()) << running.err().toStdString();
    ::kill(pid_t(running.pid()), SIGSTOP);
    QElapsedTimer clock;
    clock.start();
    quit(running.runtimeDir());
    const qint64 ms = clock.elapsed();
    ::kill(pid_t(running.pid()), SIGCONT);
    std::printf("[ time ] --quit gave up after %lld ms\n", static_cast<long long>(ms));
    EXPECT_EQ(quitter->exitCode(), 1);
    EXPECT_EQ(quitter->err(), QStringLiteral("ostrel: the running one was asked to end, but it still runs\n"));
    EXPECT_GE(ms, SingleInstance::QuitWithinMs);
    EXPECT_LT(ms, SingleInstance::QuitWithinMs + 8000);
    // Woken up, it finds the request it was sent and ends.
    EXPECT_TRUE(running.waitForExit(10000));
    EXPECT_EQ(running.exitCode(), 0);
}
