#pragma once

// A desktop of the test's own for runs of the real program: a private
// session bus with a StatusNotifierWatcher played by the test, and a
// virtual X display. The program's tray icon shows as an item registered
// with the watcher; the item goes away when the window comes out of the
// tray (the icon is deleted) and at the end of the run.

#include "harness.h"
#include "program.h"
#include "sessionbus.h"
#include "virtualdisplay.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <gtest/gtest.h>

#include <memory>

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
        ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
        watcher = std::make_unique<testing_support::StatusNotifierWatcher>(bus.connection());
        ASSERT_TRUE(watcher->isRegistered());
    }

    // Puts a program on this desktop; call before its start.
    void onDesktop(testing_support::Program& program) const
    {
        program.env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        program.env.insert(QStringLiteral("DISPLAY"), display.name());
        program.env.remove(QStringLiteral("XAUTHORITY"));
    }

    QStringList items() const { return watcher->RegisteredStatusNotifierItems(); }

    // Whether the bus name belongs to that program.
    bool ownedBy(const QString& service, const testing_support::Program& program) const
    {
        return bus.connection().interface()->servicePid(service).value() == uint(program.pid());
    }

    // Calls a method of the item's org.kde.StatusNotifierItem interface.
    void callItem(const QString& service, const char* method, int x = 0, int y = 0)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                           QStringLiteral("org.kde.StatusNotifierItem"),
                                                           QLatin1String(method));
        call << x << y;
        bus.connection().asyncCall(call);
    }

    testing_support::SessionBus bus;
    testing_support::VirtualDisplay display;
    std::unique_ptr<testing_support::StatusNotifierWatcher> watcher;
};
