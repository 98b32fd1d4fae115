// One instance per user: a second start brings the running program's window
// up and ends; a lock and socket left by a killed program do not block the
// next start; users (runtime directories) do not see each other's program.
// A later run's --quit ends the program in the tray as its Quit does.

#include "desktop_fixture.h"

#include <QFileInfo>

#include <csignal>

using testing_support::FakeServer;
using testing_support::Program;
using testing_support::waitFor;

namespace {

const QString Told = QStringLiteral("ostrel: already running; it has been asked to show its window");

// Whether something accepts connections on the loopback port.
bool listening(qint32 port)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, quint16(port));
    return probe.waitForConnected(1000);
}

class SecondStart : public DesktopTest {
protected:
    FakeServer login;
};

TEST_F(SecondStart, BringsTheFirstOnesWindowUpAndEndsWithOneLine)
{
    Program first(login.port());
    onDesktop(first);
    ASSERT_TRUE(first.start()) << first.err().toStdString();
    ASSERT_TRUE(waitFor([&] { return items().size() == 1; })) << first.err().toStdString();

    // Same user, same ports: nothing of it may get as far as listening.
    Program second(login.port(), first.runtimeDir());
    onDesktop(second);
    second.base = first.base;
    ASSERT_TRUE(second.start(false));
    ASSERT_TRUE(second.waitForExit(5000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(second.err(), Told + u'\n');

    // The first one's icon goes as its window comes out of the tray.
    EXPECT_TRUE(waitFor([&] { return items().isEmpty(); }, 5000));
    testing_support::settle(200); // and it does not end
    EXPECT_TRUE(first.running());
    EXPECT_EQ(first.logLines(), QStringList{QStringLiteral("Sockets Listening")});
}

TEST_F(SecondStart, WithQuitEndsTheOneInTheTrayAsItsQuitDoes)
{
    Program first(login.port());
    onDesktop(first);
    ASSERT_TRUE(first.start()) << first.err().toStdString();
    ASSERT_TRUE(waitFor([&] { return items().size() == 1; })) << first.err().toStdString();

    Program quitter(login.port(), first.runtimeDir());
    onDesktop(quitter);
    quitter.arguments = {QStringLiteral("--quit")};
    ASSERT_TRUE(quitter.start(false));
    ASSERT_TRUE(quitter.waitForExit(20000));
    EXPECT_EQ(quitter.exitCode(), 0);
    EXPECT_EQ(quitter.err(), QStringLiteral("ostrel: the running one was asked to end and has ended\n"));
    ASSERT_TRUE(first.waitForExit(5000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_TRUE(items().isEmpty()) << "no icon left behind";
    EXPECT_EQ(first.logLines(), QStringList{QStringLiteral("Sockets Listening")});
    EXPECT_FALSE(listening(first.base));
}

TEST_F(SecondStart, OpensNoPort)
{
    Program first(login.port());
    ASSERT_TRUE(first.start()) << first.err().toStdString();
    Program second(login.port(), first.runtimeDir());
    ASSERT_NE(second.base, first.base);
    ASSERT_TRUE(second.start(false));
    ASSERT_TRUE(second.waitForExit(5000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(second.err(), Told + u'\n');
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(listening(second.base + i)) << "port " << second.base + i;
    EXPECT_TRUE(listening(first.base));
}

TEST_F(SecondStart, AfterTheFirstWasKilledTakesTheStaleLockAndSocketOver)
{
    Program killed(login.port());
    ASSERT_TRUE(killed.start()) << killed.err().toStdString();
    ::kill(pid_t(killed.pid()), SIGKILL);
    ASSERT_TRUE(killed.waitForExit(5000));
    const QString dir = killed.runtimeDir();
    ASSERT_TRUE(QFileInfo::exists(dir + QStringLiteral("/ostrel.lock")));
    ASSERT_TRUE(QFileInfo::exists(dir + QStringLiteral("/ostrel.socket")));

    Program next(login.port(), dir);
    ASSERT_TRUE(next.start()) << next.err().toStdString();
    EXPECT_TRUE(listening(next.base));

    // The new one holds the place now: a further start is sent to it.
    Program third(login.port(), dir);
    ASSERT_TRUE(third.start(false));
    ASSERT_TRUE(third.waitForExit(5000));
    EXPECT_EQ(third.exitCode(), 0);
    EXPECT_EQ(third.err(), Told + u'\n');
    EXPECT_TRUE(next.running());
}

TEST_F(SecondStart, OfAnotherUserRunsBesideTheFirst)
{
    Program mine(login.port());
    ASSERT_TRUE(mine.start()) << mine.err().toStdString();
    Program theirs(login.port()); // a runtime directory of its own
    ASSERT_TRUE(theirs.start()) << theirs.err().toStdString();
    EXPECT_TRUE(mine.running());
    EXPECT_TRUE(theirs.running());
}

} // namespace
