// The tray icon where the notification area is a StatusNotifierItem host:
// a private session bus, a watcher on it played by the test, and the real
// program started against that bus on a virtual X display.

#include "harness.h"
#include "program.h"
#include "sessionbus.h"
#include "virtualdisplay.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>

#include <gtest/gtest.h>

#include <csignal>

using testing_support::FakeServer;
using testing_support::Program;
using testing_support::SessionBus;
using testing_support::StatusNotifierWatcher;
using testing_support::waitFor;

namespace {

class TrayOnStatusNotifierHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
        ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
        watcher = std::make_unique<StatusNotifierWatcher>(bus.connection());
        ASSERT_TRUE(watcher->isRegistered());
        program.env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        program.env.insert(QStringLiteral("DISPLAY"), display.name());
        program.env.remove(QStringLiteral("XAUTHORITY"));

    }

    QStringList items() const { return watcher->RegisteredStatusNotifierItems(); }

    // Calls a method of the item's org.kde.StatusNotifierItem interface.
    void callItem(const QString& service, const char* method, int x = 0, int y = 0)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                           QStringLiteral("org.kde.StatusNotifierItem"),
                                                           QLatin1String(method));
        call << x << y;
        bus.connection().asyncCall(call);
    }

    // The item's bus name belongs to the program.
    bool ownedByProgram(const QString& service) const
    {
        return bus.connection().interface()->servicePid(service).value() == uint(program.pid());
    }

    SessionBus bus;
    testing_support::VirtualDisplay display;
    std::unique_ptr<StatusNotifierWatcher> watcher;
    FakeServer login;
    Program program{login.port()};
};

TEST_F(TrayOnStatusNotifierHost, ActivateRestoresTheWindowAndRemovesTheItem)
{
    ASSERT_TRUE(program.start()) << program.err().toStdString();
    ASSERT_TRUE(waitFor([&] { return items().size() == 1; })) << program.err().toStdString();
    const QString item = items().first();
    EXPECT_TRUE(ownedByProgram(item)) << item.toStdString();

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

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
