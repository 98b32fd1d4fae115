#include "uitest.h"

#include "ui/frmmain.h"

#include <QLabel>
#include "ui/logview.h"
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

using uitest::Find;

class MainWindow : public uitest::MainWindowFromTray {
protected:
    // A later start: a login server has been chosen in an earlier run.
    MainWindow()
    {
        store.PutAt(QStringLiteral("LoginServer"), QStringLiteral("login.example.net:5190"));
        Make();
    }

    // The start-up with the relay's part standing in.
    void load()
    {
        Load([this] { parts->log.AddLog(QStringLiteral("Sockets Listening")); });
    }

    void show()
    {
        frmMain->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frmMain.get()));
    }

};

TEST_F(MainWindow, StartUpRunsItsStepsInOrderAndEndsInTheTray)
{
    QApplication::setQuitOnLastWindowClosed(true);
    bool relayStarted = false;
    frmMain->Form_Load([&] {
        // By the time the relay starts, the earlier steps have run and the
        // window is not yet in the tray.
        EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
        EXPECT_EQ(Find<QLabel>(*frmMain, "lblRepPort").text(), QStringLiteral("4443"));
        EXPECT_EQ(tray->strTip, QStringLiteral("Ostrel"));
        EXPECT_EQ(tray->adds, 0);
        relayStarted = true;
        parts->log.AddLog(QStringLiteral("Sockets Listening"));
    });

    EXPECT_TRUE(relayStarted);
    EXPECT_FALSE(frmMain->isVisible());
    EXPECT_TRUE(tray->present);
    EXPECT_EQ(tray->adds, 1);
    ASSERT_FALSE(tray->icon.isNull());
    EXPECT_EQ(tray->icon.availableSizes(), QList<QSize>{QSize(16, 16)});
    auto& lstLog = Find<ui::LogView>(*frmMain, "lstLog");
    ASSERT_EQ(lstLog.count(), 1);
    EXPECT_EQ(lstLog.line(0), QStringLiteral("Sockets Listening"));
}

TEST_F(MainWindow, DoubleClickOnTheIconBringsTheWindowBackAndRemovesTheIcon)
{
    load();
    tray->Click(QSystemTrayIcon::DoubleClick);

    EXPECT_TRUE(frmMain->isVisible());
    EXPECT_FALSE(frmMain->isMinimized());
    EXPECT_FALSE(tray->present);
}

TEST_F(MainWindow, EveryOtherEventOnTheIconIsIgnored)
{
    load();
    struct Row {
        const char* name;
        QSystemTrayIcon::ActivationReason reason;
    };
    const Row rows[] = {
        {"single click", QSystemTrayIcon::Trigger},
        {"right click", QSystemTrayIcon::Context},
        {"middle click", QSystemTrayIcon::MiddleClick},
        {"unknown", QSystemTrayIcon::Unknown},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        tray->Click(row.reason);
        EXPECT_FALSE(frmMain->isVisible());
        EXPECT_TRUE(tray->present);
        EXPECT_EQ(tray->deletes, 0);
    }
}

// A StatusNotifierItem host sends one event, the item's activation, which Qt
// reports as a single left click; there it is the way back, and the
// double-click (which such a host never sends) still works.
TEST_F(MainWindow, OnAStatusNotifierHostTheActivationBringsTheWindowBack)
{
    tray->statusNotifier = true;
    struct Row {
        const char* name;
        QSystemTrayIcon::ActivationReason reason;
        bool restores;
    };
    const Row rows[] = {
        {"activation (left click)", QSystemTrayIcon::Trigger, true},
        {"double click", QSystemTrayIcon::DoubleClick, true},
        {"secondary activation", QSystemTrayIcon::Context, false},
        {"middle click", QSystemTrayIcon::MiddleClick, false},
        {"unknown", QSystemTrayIcon::Unknown, false},
    };
    load();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        frmMain->ToTray();
        ASSERT_TRUE(tray->present);
        const int deletes = tray->deletes;
        tray->Click(row.reason);
        EXPECT_EQ(frmMain->isVisible(), row.restores);
        EXPECT_EQ(tray->present, !row.restores);
        EXPECT_EQ(tray->deletes, deletes + (row.restores ? 1 : 0));
        EXPECT_FALSE(frmMain->isMinimized());
    }
}

TEST_F(MainWindow, MinimisingSendsTheWindowToTheTrayAndItComesBackNormal)
{
    load();
    tray->Click(QSystemTrayIcon::DoubleClick);
    const QPoint before = frmMain->pos();

    frmMain->setWindowState(Qt::WindowMinimized);
    EXPECT_FALSE(frmMain->isVisible());
    EXPECT_TRUE(tray->present);
    EXPECT_EQ(tray->adds, 2);

    tray->Click(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(frmMain->isVisible());
    EXPECT_FALSE(frmMain->isMinimized());
    EXPECT_EQ(frmMain->pos(), before);
    EXPECT_FALSE(tray->present);
}

TEST_F(MainWindow, OtherStateChangesLeaveTheWindowAlone)
{
    load();
    tray->Click(QSystemTrayIcon::DoubleClick);
    frmMain->setWindowState(Qt::WindowNoState);
    frmMain->setWindowState(Qt::WindowActive);
    EXPECT_TRUE(frmMain->isVisible());
    EXPECT_EQ(tray->adds, 1);
}

TEST_F(MainWindow, WithoutANotificationAreaItStartsShownAndMinimisesNormally)
{
    tray->available = false;
    load();
    EXPECT_TRUE(frmMain->isVisible());
    EXPECT_EQ(tray->adds, 0);

    frmMain->setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(frmMain->isVisible());
    EXPECT_TRUE(frmMain->isMinimized());
    EXPECT_EQ(tray->adds, 0);
}

TEST_F(MainWindow, ClosingRemovesTheIconAndEndsTheRun)
{
    load();
    tray->Click(QSystemTrayIcon::DoubleClick);
    tray->present = true; // an icon left over would have to go too
    QSignalSpy unloaded(frmMain.get(), &ui::frmMain::Unloaded);

    frmMain->close();

    EXPECT_FALSE(tray->present);
    EXPECT_EQ(unloaded.count(), 1);
}

TEST_F(MainWindow, ACharacterKeyReachingTheWindowShowsItsCode)
{
    struct Row {
        const char* name;
        Qt::Key key;
        const char* shown;
    };
    const Row rows[] = {
        {"letter a", Qt::Key_A, "97"},
        {"Enter", Qt::Key_Return, "13"},
        {"Escape", Qt::Key_Escape, "27"},
        {"Backspace", Qt::Key_Backspace, "8"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        uitest::BoxAnswers boxes(QMessageBox::Ok);
        QTest::keyClick(frmMain.get(), row.key);
        ASSERT_EQ(boxes.asked.size(), 1u);
        EXPECT_EQ(boxes.asked[0].strText, QString::fromLatin1(row.shown));
        EXPECT_EQ(boxes.asked[0].strTitle, QStringLiteral("Ostrel"));
        EXPECT_EQ(boxes.asked[0].buttons, QMessageBox::Ok);
        EXPECT_EQ(boxes.asked[0].icon, QMessageBox::NoIcon);
    }
}

TEST_F(MainWindow, KeysWithoutACharacterShowNothing)
{
    uitest::BoxAnswers boxes(QMessageBox::Ok);
    for (Qt::Key key : {Qt::Key_Left, Qt::Key_F1, Qt::Key_Shift})
        QTest::keyClick(frmMain.get(), key);
    EXPECT_TRUE(boxes.asked.empty());
}

TEST_F(MainWindow, KeysTypedIntoAControlNeverReachTheWindow)
{
    load();
    tray->Click(QSystemTrayIcon::DoubleClick);
    ASSERT_TRUE(QTest::qWaitForWindowActive(frmMain.get()));
    parts->log.AddLog(QStringLiteral("Channel #1 Created"));
    uitest::BoxAnswers boxes(QMessageBox::Ok);

    for (const char* name : {"lstLog", "cmdClear", "cmdHelp"}) {
        SCOPED_TRACE(name);
        QWidget& control = Find<QWidget>(*frmMain, name);
        control.setFocus();
        // Keys that the controls themselves pass on, among them.
        for (Qt::Key key : {Qt::Key_A, Qt::Key_Return, Qt::Key_Escape, Qt::Key_Backspace, Qt::Key_Z})
            QTest::keyClick(&control, key);
    }
    EXPECT_TRUE(boxes.asked.empty());
}

TEST_F(MainWindow, TabMovesThroughLogAndButtonsAndAltLFocusesTheLog)
{
    load();
    tray->Click(QSystemTrayIcon::DoubleClick);
    ASSERT_TRUE(QTest::qWaitForWindowActive(frmMain.get()));
    auto& lstLog = Find<QWidget>(*frmMain, "lstLog");
    EXPECT_EQ(QApplication::focusWidget(), &lstLog);

    const char* order[] = {"cmdClear", "cmdHelp", "lblRepPort", "lblLoginServer", "lstLog"};
    for (const char* name : order) {
        SCOPED_TRACE(name);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), &Find<QWidget>(*frmMain, name));
    }

    Find<QWidget>(*frmMain, "cmdHelp").setFocus();
    QTest::keyClick(frmMain.get(), Qt::Key_L, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), &lstLog);
}

TEST_F(MainWindow, TheLinkOpensTheHomePageOncePerClickAndLogsNothing)
{
    load();
    tray->Click(QSystemTrayIcon::DoubleClick);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frmMain.get()));
    uitest::ShellCalls shell;
    auto& lblUrl = Find<QLabel>(*frmMain, "lblUrl");

    QTest::mouseClick(&lblUrl, Qt::LeftButton);
    QTest::mouseClick(&lblUrl, Qt::RightButton);
    QTest::mouseClick(&lblUrl, Qt::LeftButton);

    const QUrl home(QStringLiteral("http://tesmarin.example/"));
    EXPECT_EQ(shell.opened, (std::vector<QUrl>{home, home}));
    EXPECT_EQ(Find<ui::LogView>(*frmMain, "lstLog").count(), 1);
}

TEST_F(MainWindow, TheLinkLooksLikeOne)
{
    auto& lblUrl = Find<QLabel>(*frmMain, "lblUrl");
    EXPECT_EQ(lblUrl.text(), QStringLiteral("http://tesmarin.example/"));
    EXPECT_TRUE(lblUrl.font().underline());
    EXPECT_EQ(lblUrl.foregroundRole(), QPalette::Link) << "the style's link colour";
    EXPECT_EQ(lblUrl.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(lblUrl.geometry().right() + 1, 4095 / 15) << "right edge level with the log";
    EXPECT_EQ(lblUrl.width(), lblUrl.sizeHint().width()) << "sized to its text";
}

} // namespace
