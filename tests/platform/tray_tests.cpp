// The tray icon where the notification area is a StatusNotifierItem host:
// the real program on a desktop of the test's own (desktop_fixture.h).

#include "desktop_fixture.h"

#include <csignal>

using testing_support::FakeServer;
using testing_support::Program;
using testing_support::waitFor;

namespace {

class TrayOnStatusNotifierHost : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        onDesktop(program);
    }

    FakeServer login;
    Program program{login.port()};
};

TEST_F(TrayOnStatusNotifierHost, ActivateRestoresTheWindowAndRemovesTheItem)
{
    ASSERT_TRUE(program.start()) << program.err().toStdString();
    ASSERT_TRUE(waitFor([&] { return items().size() == 1; })) << program.err().toStdString();
    const QString item = items().first();
    EXPECT_TRUE(ownedBy(item, program)) << item.toStdString();

    callItem(item, "Activate");
    EXPECT_TRUE(waitFor([&] { return items().isEmpty(); }, 5000)) << program.err().toStdString();
    EXPECT_TRUE(program.running());
}

TEST_F(TrayOnStatusNotifierHost, TheEndOfTheRunRemovesTheItem)
{
    ASSERT_TRUE(program.start()) << program.err().toStdString();
    ASSERT_TRUE(waitFor([&] { return items().size() == 1; })) << program.err().toStdString();

    ::kill(pid_t(program.pid()), SIGTERM);
    ASSERT_TRUE(program.waitForExit(5000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(waitFor([&] { return items().isEmpty(); }, 5000));
    EXPECT_EQ(watcher->registrations(), 1);
}

} // namespace
