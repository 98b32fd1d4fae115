// The icon's checkable entries: "Start Ostrel at Log-in", which shows the
// entry that is really there at every opening of the menu, and "Keep
// Running When Closed", under which a close only sends the window to the
// tray while the relay goes on; and a port that cannot be opened, told once
// from the icon and cleared when it opens. The window and the application
// are wired as the program wires them, over real loopback sockets.

#include "uitest.h"

#include "harness.h"

#include "app/application.h"
#include "ui/desktop.h"
#include "ui/frmmain.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>

namespace {

using testing_support::Client;
using testing_support::FakeServer;
using testing_support::waitFor;
using uitest::Find;

const QString StartAtLogIn = QStringLiteral("Start Ostrel at Log-in");
const QString KeepRunning = QStringLiteral("Keep Running When Closed");

bool checkedInMenu(const uitest::FakeTray& tray, const QString& entry)
{
    for (const auto& [text, checked] : tray.OpenMenu())
        if (text == entry)
            return checked;
    ADD_FAILURE() << "no entry " << entry.toStdString();
    return false;
}

// What the session would start, looked at the way anyone would: the file
// on Linux, the Run value on Windows. Empty while there is none.
#ifdef Q_OS_WIN
const QString RunKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
QString entryThere()
{
    return QSettings(RunKey, QSettings::NativeFormat).value(QStringLiteral("Ostrel")).toString();
}
void makeByHand()
{
    QSettings(RunKey, QSettings::NativeFormat).setValue(QStringLiteral("Ostrel"), QStringLiteral("\"C:\\o.exe\""));
}
void removeByHand()
{
    QSettings(RunKey, QSettings::NativeFormat).remove(QStringLiteral("Ostrel"));
}
#else
QString entryFile()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/example.tesmarin.Ostrel.desktop");
}
QString entryThere()
{
    QFile file(entryFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
void makeByHand()
{
    QDir().mkpath(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart"));
    QFile file(entryFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nName=Ostrel\nExec=ostrel\n");
}
void removeByHand()
{
    QFile::remove(entryFile());
}
#endif

using TrayMenu = uitest::MainWindowFromTray;

TEST_F(TrayMenu, BothEntriesComeBetweenShowAndQuitAndStartOff)
{
    Make();
    Load();
    EXPECT_EQ(tray->menu, (QStringList{QStringLiteral("Show Ostrel"), QStringLiteral("Quit")}));
    // The entry at log-in is the next test's: the Windows registry is shared
    // by tests that run at the same time.
    const QList<std::pair<QString, bool>> shown = tray->OpenMenu();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].first, StartAtLogIn);
    EXPECT_EQ(shown[1], std::make_pair(KeepRunning, false));
    EXPECT_FALSE(store.Exists()) << "nothing is stored before the user chooses";
}

TEST_F(TrayMenu, StartAtLogInMakesAndRemovesTheEntryAndSeesOneMadeByHand)
{
    removeByHand();
    Make();
    Load();
    const platform::AutostartEntry entry = ui::frmMain::LogInEntry();
    EXPECT_EQ(entry.strId, QStringLiteral("example.tesmarin.Ostrel"));
    EXPECT_EQ(entry.strName, QStringLiteral("Ostrel"));
    EXPECT_EQ(entry.strProgram, QCoreApplication::applicationFilePath());

    ASSERT_TRUE(tray->ChooseToggle(StartAtLogIn));
    const QString made = entryThere();
#ifdef Q_OS_WIN
    EXPECT_EQ(made, u'"' + QDir::toNativeSeparators(QCoreApplication::applicationFilePath()) + u'"');
#else
    EXPECT_TRUE(made.contains(QStringLiteral("\nExec=") + QCoreApplication::applicationFilePath() + u'\n'))
        << made.toStdString();
#endif
    EXPECT_TRUE(checkedInMenu(*tray, StartAtLogIn));

    removeByHand();
    EXPECT_FALSE(checkedInMenu(*tray, StartAtLogIn)) << "a removal by hand is seen at the next opening";
    makeByHand();
    EXPECT_TRUE(checkedInMenu(*tray, StartAtLogIn)) << "an entry made by hand is seen";

    ASSERT_TRUE(tray->ChooseToggle(StartAtLogIn));
    EXPECT_TRUE(entryThere().isEmpty());
    EXPECT_FALSE(checkedInMenu(*tray, StartAtLogIn));
    EXPECT_FALSE(store.Exists()) << "the entry is the only record of the choice";
}

// The window on an application, wired as the program wires them, with a
// tray the test watches; the login server a fake one, stored as a later
// start finds it; five listening ports from base, found free.
class WindowOnApplication : public ::testing::Test {
protected:
    static app::Environment environmentOn(qint32 listenBase)
    {
        app::Environment environment;
        environment.listenBase = listenBase;
        environment.router.enabled = false;
        return environment;
    }
    void SetUp() override
    {
        ASSERT_NE(base, 0);
        store.PutAt(QStringLiteral("LoginServer"), login.address());
        QObject::connect(&application, &app::Application::CannotListen, &frmMain, &ui::frmMain::ShowCannotListen);
        QObject::connect(&application, &app::Application::ListeningOnPort, &frmMain, &ui::frmMain::ShowListening);
    }
    void Load()
    {
        frmMain.Form_Load([this] { application.Start(); });
    }

    uitest::TempStore store;
    FakeServer login;
    const qint32 base = testing_support::findListenBase();
    app::Application application{environmentOn(base)};
    std::unique_ptr<uitest::FakeTray> made = std::make_unique<uitest::FakeTray>();
    uitest::FakeTray* tray = made.get();
    ui::frmMain frmMain{application.Log(), application.Settings(), std::move(made)};
};

// Closed with Keep Running When Closed on, the window hides to the tray as
// minimising does and a client's channel keeps relaying; Quit in the menu
// ends the run. Off, closing ends the run as before.
using KeepRunningWhenClosed = WindowOnApplication;

TEST_F(KeepRunningWhenClosed, TheWindowHidesAndTheRelayGoesOnUntilQuit)
{
    QSignalSpy unloaded(&frmMain, &ui::frmMain::Unloaded);
    Load();
    ASSERT_TRUE(application.ListeningPorts().contains(base)) << "another test took the port";

    ASSERT_TRUE(tray->ChooseToggle(KeepRunning));
    EXPECT_TRUE(application.Settings().KeepRunning().Value());
    EXPECT_EQ(store.StoredAt(QStringLiteral("KeepRunning")), QStringLiteral("1"));
    EXPECT_TRUE(checkedInMenu(*tray, KeepRunning));

    Client client{quint16(base)};
    ASSERT_TRUE(login.waitForConnections(1));
    ASSERT_TRUE(client.waitConnected());

    tray->Click(QSystemTrayIcon::DoubleClick);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frmMain));
    EXPECT_FALSE(tray->present);
    frmMain.close();
    EXPECT_FALSE(frmMain.isVisible());
    EXPECT_TRUE(tray->present) << "the window went to the tray";
    EXPECT_EQ(unloaded.count(), 0);

    const QByteArray up = fixtures::Flap(2, QByteArrayLiteral("after the close"));
    client.socket.write(up);
    ASSERT_TRUE(login.waitForBytes(0, up.size()));
    EXPECT_EQ(login.received(0), up);
    const QByteArray down = fixtures::Flap(2, QByteArrayLiteral("and back"));
    login.conn(0)->write(down);
    ASSERT_TRUE(client.waitForBytes(down.size()));
    EXPECT_EQ(client.data, down);

    ASSERT_TRUE(tray->Choose(QStringLiteral("Quit")));
    EXPECT_EQ(unloaded.count(), 1);
    EXPECT_FALSE(tray->present);
}

TEST_F(TrayMenu, OffClosingTheWindowEndsTheRunAndOnItIsKeptForTheNextStart)
{
    Make();
    Load();
    FromTray();
    QSignalSpy unloaded(frmMain.get(), &ui::frmMain::Unloaded);
    frmMain->close();
    EXPECT_EQ(unloaded.count(), 1);
    EXPECT_FALSE(tray->present);

    Remake();
    Load();
    ASSERT_TRUE(tray->ChooseToggle(KeepRunning));
    Remake();
    Load();
    EXPECT_TRUE(checkedInMenu(*tray, KeepRunning)) << "read back at the next start";
    FromTray();
    QSignalSpy kept(frmMain.get(), &ui::frmMain::Unloaded);
    frmMain->close();
    EXPECT_EQ(kept.count(), 0);
    EXPECT_TRUE(tray->present);
    ASSERT_TRUE(tray->ChooseToggle(KeepRunning));
    EXPECT_EQ(store.StoredAt(QStringLiteral("KeepRunning")), QStringLiteral("0"));
}

// Without a notification area a hidden window could not be had back: the
// close ends the run whatever the setting says.
TEST_F(TrayMenu, WithoutANotificationAreaClosingEndsTheRunEvenWhenKeptRunning)
{
    store.PutAt(QStringLiteral("KeepRunning"), QStringLiteral("1"));
    Make();
    tray->available = false;
    Load();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frmMain.get()));
    QSignalSpy unloaded(frmMain.get(), &ui::frmMain::Unloaded);
    frmMain->close();
    EXPECT_EQ(unloaded.count(), 1);
}

// A port held at start-up: the window's row, the tip and one message from
// the icon say so; once it is freed the application listens, and the row
// and the tip clear.
using HeldPort = WindowOnApplication;

TEST_F(HeldPort, ToldOnceFromTheIconAndClearedWhenItOpens)
{
    auto holder = std::make_unique<QTcpServer>();
    ASSERT_TRUE(holder->listen(QHostAddress::LocalHost, quint16(base)));
    application.SetListenRetryInterval(std::chrono::milliseconds(50));
    const QSize plain = frmMain.size();
    Load();

    const QString failure = QStringLiteral("Cannot listen on port %1: another program holds it. Ostrel keeps trying.")
                                .arg(base);
    if (application.Log().Lines().first() != QStringLiteral("Cannot Listen on Port %1").arg(base)
        || application.Log().Lines().size() != 2)
        GTEST_SKIP() << "another test took a port: " << application.Log().Lines().join(u'|').toStdString();
    EXPECT_EQ(tray->strTip, QStringLiteral("Ostrel\n") + failure);
    EXPECT_EQ(Find<QLabel>(frmMain, "lblListenFailure").text(), failure);
    ASSERT_EQ(tray->notes.size(), 1u);
    EXPECT_EQ(tray->notes[0].text, failure);
    EXPECT_TRUE(tray->notes[0].iconPresent);
    // Tried again and still held: not told again. A retry that fails leaves
    // nothing to wait on: four retry intervals in which no second message
    // may come.
    testing_support::settle(200);
    EXPECT_EQ(tray->notes.size(), 1u);

    holder.reset();
    ASSERT_TRUE(waitFor([&] { return application.ListeningPorts().contains(base); }, 5000));
    EXPECT_EQ(tray->strTip, QStringLiteral("Ostrel"));
    EXPECT_TRUE(Find<QLabel>(frmMain, "lblListenFailure").text().isEmpty());
    EXPECT_FALSE(Find<QLabel>(frmMain, "lblListenFailure").isVisibleTo(&frmMain));
    EXPECT_EQ(frmMain.size(), plain);
    EXPECT_EQ(application.Log().Lines(),
              (QStringList{QStringLiteral("Cannot Listen on Port %1").arg(base), QStringLiteral("Sockets Listening"),
                           QStringLiteral("Listening on Port %1").arg(base)}));
    EXPECT_EQ(tray->notes.size(), 1u);

    Client client{quint16(base)};
    EXPECT_TRUE(login.waitForConnections(1)) << "the port that opened late leads to the login server";
}

} // namespace
