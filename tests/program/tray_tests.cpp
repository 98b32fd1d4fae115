// The tray icon where the notification area is a StatusNotifierItem host:
// the real program on a desktop of the test's own (desktop_fixture.h).

#include "desktop_fixture.h"

#include <QDBusArgument>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>

#include <csignal>

using testing_support::Client;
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

// One entry of an exported D-Bus menu (com.canonical.dbusmenu), read from
// its layout: (id, properties, children).
struct MenuEntry {
    int id = 0;
    QVariantMap properties;
    QList<MenuEntry> children;
};

MenuEntry readEntry(const QDBusArgument& argument)
{
    MenuEntry entry;
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        entry.children << readEntry(qvariant_cast<QDBusArgument>(child.variant()));
    }
    argument.endArray();
    argument.endStructure();
    return entry;
}

class TrayMenuOnStatusNotifierHost : public TrayOnStatusNotifierHost {
protected:
    // The item's menu as the host would read it: the labels of the visible
    // entries, with their ids.
    QList<std::pair<QString, int>> menuOf(const QString& item)
    {
        QDBusMessage get = QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
        const QDBusMessage path = bus.connection().call(get, QDBus::Block, 5000);
        EXPECT_EQ(path.type(), QDBusMessage::ReplyMessage) << path.errorMessage().toStdString();
        if (path.arguments().isEmpty())
            return {};
        m_menuPath = qvariant_cast<QDBusObjectPath>(qvariant_cast<QDBusVariant>(path.arguments().first()).variant()).path();
        QDBusMessage layout = QDBusMessage::createMethodCall(item, m_menuPath, QStringLiteral("com.canonical.dbusmenu"),
                                                             QStringLiteral("GetLayout"));
        layout << 0 << -1 << QStringList();
        const QDBusMessage reply = bus.connection().call(layout, QDBus::Block, 5000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        if (reply.arguments().size() < 2)
            return {};
        QList<std::pair<QString, int>> entries;
        for (const MenuEntry& entry : readEntry(qvariant_cast<QDBusArgument>(reply.arguments().at(1))).children)
            if (entry.properties.value(QStringLiteral("visible"), true).toBool())
                entries.append({entry.properties.value(QStringLiteral("label")).toString(), entry.id});
        return entries;
    }

    void click(const QString& item, int id)
    {
        QDBusMessage event = QDBusMessage::createMethodCall(item, m_menuPath, QStringLiteral("com.canonical.dbusmenu"),
                                                            QStringLiteral("Event"));
        event << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
        bus.connection().asyncCall(event);
    }

    // Starts the program in the tray and returns its item's menu.
    QList<std::pair<QString, int>> startAndReadMenu()
    {
        EXPECT_TRUE(program.start()) << program.err().toStdString();
        EXPECT_TRUE(waitFor([&] { return items().size() == 1; })) << program.err().toStdString();
        if (items().size() != 1)
            return {};
        m_item = items().first();
        return menuOf(m_item);
    }

    QString m_item;
    QString m_menuPath;
};

TEST_F(TrayMenuOnStatusNotifierHost, ShowOstrelBringsTheWindowBack)
{
    const auto menu = startAndReadMenu();
    ASSERT_EQ(menu.size(), 4);
    EXPECT_EQ(menu[0].first, QStringLiteral("Show Ostrel"));
    EXPECT_EQ(menu[1].first, QStringLiteral("Start Ostrel at Log-in"));
    EXPECT_EQ(menu[2].first, QStringLiteral("Keep Running When Closed"));
    EXPECT_EQ(menu[3].first, QStringLiteral("Quit"));

    click(m_item, menu[0].second);
    EXPECT_TRUE(waitFor([&] { return items().isEmpty(); }, 5000)) << "the icon goes as the window comes back";
    testing_support::settle(200); // and the run does not end
    EXPECT_TRUE(program.running());
}

TEST_F(TrayMenuOnStatusNotifierHost, QuitEndsTheRunLikeClosingTheWindow)
{
    const auto menu = startAndReadMenu();
    ASSERT_EQ(menu.size(), 4);
    click(m_item, menu[3].second);
    ASSERT_TRUE(program.waitForExit(5000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(waitFor([&] { return items().isEmpty(); }, 5000));
}

// "Start Ostrel at Log-in" in the real program's menu makes the autostart
// entry in the user's own folder and removes it again; the entry's check,
// read as a host reads it after telling the menu it opens, follows what is
// there, an entry removed by hand included.
TEST_F(TrayMenuOnStatusNotifierHost, StartAtLogInMakesTheEntryTheSessionStarts)
{
    const auto menu = startAndReadMenu();
    ASSERT_EQ(menu.size(), 4);
    const QString entry = program.env.value(QStringLiteral("XDG_CONFIG_HOME"))
                          + QStringLiteral("/autostart/example.tesmarin.Ostrel.desktop");
    ASSERT_FALSE(QFile::exists(entry));
    const auto checked = [&] {
        const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");
        QDBusMessage open =
            QDBusMessage::createMethodCall(m_item, m_menuPath, menuInterface, QStringLiteral("AboutToShow"));
        open << 0;
        bus.connection().call(open, QDBus::Block, 5000);
        QDBusMessage layout =
            QDBusMessage::createMethodCall(m_item, m_menuPath, menuInterface, QStringLiteral("GetLayout"));
        layout << 0 << -1 << QStringList();
        const QDBusMessage reply = bus.connection().call(layout, QDBus::Block, 5000);
        if (reply.arguments().size() < 2)
            return -1;
        for (const MenuEntry& child : readEntry(qvariant_cast<QDBusArgument>(reply.arguments().at(1))).children)
            if (child.id == menu[1].second)
                return child.properties.value(QStringLiteral("toggle-state"), -1).toInt();
        return -1;
    };
    EXPECT_EQ(checked(), 0);

    click(m_item, menu[1].second);
    ASSERT_TRUE(waitFor([&] { return QFile::exists(entry); }, 5000)) << program.err().toStdString();
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=") + program.binary() + u'\n')) << text.toStdString();
    EXPECT_EQ(checked(), 1);
    QFile::remove(entry);
    EXPECT_EQ(checked(), 0) << "a removal by hand is seen";

    click(m_item, menu[1].second);
    ASSERT_TRUE(waitFor([&] { return QFile::exists(entry); }, 5000));
    click(m_item, menu[1].second);
    EXPECT_TRUE(waitFor([&] { return !QFile::exists(entry); }, 5000));
    EXPECT_TRUE(program.running());
}

// A port another program holds at start-up: one notification says so in
// plain words, the program tries the port again and listens on it within a
// few seconds of its being freed, and the specified log lines stay.
TEST_F(TrayOnStatusNotifierHost, AHeldPortIsToldOnceAndListenedOnOnceFreed)
{
    testing_support::NotificationServer notifications(bus.connection());
    ASSERT_TRUE(notifications.isRegistered());
    const qint32 base = testing_support::findListenBase();
    ASSERT_NE(base, 0);
    auto holder = std::make_unique<QTcpServer>();
    ASSERT_TRUE(holder->listen(QHostAddress::LocalHost, quint16(base)));
    program.base = base;
    ASSERT_TRUE(program.start(false)) << program.err().toStdString();
    ASSERT_TRUE(program.waitForLine(QStringLiteral("Sockets Listening"))) << program.err().toStdString();
    ASSERT_TRUE(waitFor([&] { return !notifications.shown.isEmpty(); }, 10000)) << program.err().toStdString();
    EXPECT_EQ(notifications.shown[0].summary, QStringLiteral("Ostrel"));
    EXPECT_EQ(notifications.shown[0].body,
              QStringLiteral("Cannot listen on port %1: another program holds it. Ostrel keeps trying.").arg(base));

    // Tried again meanwhile and not told again: the program retries every
    // 3 s and says nothing outside of it, so this is a pause over one retry
    // in which no second notification may come.
    testing_support::settle(4000);
    EXPECT_EQ(notifications.shown.size(), 1);
    holder.reset();
    const QString listening = QStringLiteral("Listening on Port %1").arg(base);
    ASSERT_TRUE(program.waitForLine(listening, 8000)) << program.err().toStdString();
    // In this order, once each, whatever else Qt may write on standard error.
    const QStringList lines = program.logLines();
    const QStringList expected{QStringLiteral("Cannot Listen on Port %1").arg(base),
                               QStringLiteral("Sockets Listening"), listening};
    qsizetype at = -1;
    for (const QString& line : expected) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_EQ(lines.count(line), 1) << lines.join(u'|').toStdString();
        const qsizetype next = lines.indexOf(line);
        EXPECT_GT(next, at);
        at = next;
    }
    Client client{quint16(base)};
    EXPECT_TRUE(login.waitForConnections(1)) << "the port leads to the login server";
    EXPECT_EQ(notifications.shown.size(), 1);
}

// Whether the display shows a top-level window of that title, as xwininfo
// (x11-utils) reads the X server.
bool windowViewable(const QString& display, const QString& title)
{
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-display"), display, QStringLiteral("-name"), title});
    if (!xwininfo.waitForFinished(5000) || xwininfo.exitCode() != 0)
        return false;
    return QString::fromLocal8Bit(xwininfo.readAllStandardOutput()).contains(QStringLiteral("Map State: IsViewable"));
}

// The host (its watcher) goes away and comes back: the window has come up
// meanwhile, and the icon registers again with the new watcher.
TEST_F(TrayOnStatusNotifierHost, AHostThatComesBackGetsTheIconAgain)
{
    const QString title = QStringLiteral("Ostrel v1.3");
    ASSERT_TRUE(program.start()) << program.err().toStdString();
    ASSERT_TRUE(waitFor([&] { return items().size() == 1; })) << program.err().toStdString();
    ASSERT_FALSE(windowViewable(display.name(), title)) << "it starts in the tray";
    watcher.reset();
    EXPECT_TRUE(waitFor([&] { return windowViewable(display.name(), title); }, 5000))
        << "nothing else would bring the hidden window back";
    watcher = std::make_unique<testing_support::StatusNotifierWatcher>(bus.connection());
    ASSERT_TRUE(watcher->isRegistered());
    EXPECT_TRUE(waitFor([&] { return items().size() == 1; }, 5000)) << program.err().toStdString();
    EXPECT_TRUE(program.running());
    EXPECT_TRUE(windowViewable(display.name(), title));
}

// An xembed notification area (trayer, with no session bus, so no
// StatusNotifierItem) that goes away and comes back, on a display of the
// test's own: the hidden window comes up, and the icon docks again.
class TrayOnXembedHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
        program.env.insert(QStringLiteral("DISPLAY"), display.name());
        program.env.remove(QStringLiteral("XAUTHORITY"));
    }
    void TearDown() override { stopTray(); }

    void startTray()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display.name());
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_tray.setProcessEnvironment(env);
        m_tray.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("bottom"),
                                                QStringLiteral("--widthtype"), QStringLiteral("request"),
                                                QStringLiteral("--height"), QStringLiteral("24")});
        ASSERT_TRUE(m_tray.waitForStarted()) << "trayer (Debian package trayer) is needed";
        // The area is there once its panel is: an icon made before would
        // find no area to dock in.
        ASSERT_TRUE(waitFor([&] { return panelWidth() >= 0; })) << "trayer put up no panel";
    }
    void stopTray()
    {
        if (m_tray.state() == QProcess::NotRunning)
            return;
        m_tray.kill();
        m_tray.waitForFinished(5000);
    }

    // The width of the tray's panel; -1 while there is none.
    int panelWidth() const
    {
        QProcess xwininfo;
        xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-display"), display.name(), QStringLiteral("-root"),
                                                    QStringLiteral("-tree")});
        if (!xwininfo.waitForFinished(5000))
            return -1;
        static const QRegularExpression panel(QStringLiteral("\"panel\": \\(\"panel\" \"trayer\"\\)\\s+(\\d+)x"));
        const QRegularExpressionMatch match = panel.match(QString::fromLocal8Bit(xwininfo.readAllStandardOutput()));
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }
    // Whether the tray's panel holds an icon: it grows from its empty width.
    bool docked() const { return panelWidth() > 10; }

    testing_support::VirtualDisplay display;
    FakeServer login;
    Program program{login.port()};
    QProcess m_tray;
};

TEST_F(TrayOnXembedHost, WhenTheAreaGoesTheWindowComesUpAndTheIconDocksWhenItReturns)
{
    const QString title = QStringLiteral("Ostrel v1.3");
    startTray();
    ASSERT_TRUE(program.start()) << program.err().toStdString();
    ASSERT_TRUE(waitFor([&] { return docked(); })) << "the icon docks";
    ASSERT_FALSE(windowViewable(display.name(), title)) << "it starts in the tray";

    stopTray();
    EXPECT_TRUE(waitFor([&] { return windowViewable(display.name(), title); }, 5000))
        << "nothing else would bring the hidden window back";

    startTray();
    EXPECT_TRUE(waitFor([&] { return docked(); }, 5000)) << "the icon docks in the new area";
    EXPECT_TRUE(windowViewable(display.name(), title));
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
