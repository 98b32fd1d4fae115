// What a new user meets in the main window: the first run that leads to the
// login server, the icon's menu, the setting boxes by keyboard, and the
// notification area going away and coming back.

#include "uitest.h"

#include "ui/frmmain.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

using uitest::Find;

const QString Key = QStringLiteral("LoginServer");
const QString FirstRunHint = QStringLiteral("Type your service's login server, as host or host:port; its sign-up page "
                                            "names it. The default is the old AIM service's.");

class NewUser : public uitest::MainWindowFromTray {
protected:
    void load()
    {
        Load([this] { parts->log.AddLog(QStringLiteral("Sockets Listening")); });
    }
    // The window brought up from the tray and ready for keys.
    void showActive()
    {
        if (!frmMain->isVisible())
            tray->Click(QSystemTrayIcon::DoubleClick);
        frmMain->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frmMain.get()));
    }
    QLabel& box(const char* name) { return Find<QLabel>(*frmMain, name); }
};

bool marked(const QLabel& box)
{
    return box.autoFillBackground() && box.backgroundRole() == QPalette::Highlight
           && box.foregroundRole() == QPalette::HighlightedText;
}

TEST_F(NewUser, OnlyAStartWithoutAChosenServerShowsTheWindowWithTheBoxMarked)
{
    struct Row {
        const char* name;
        const char* stored; // nullptr: nothing stored
        app::LoginOverride override;
        bool firstRun;
    };
    const Row rows[] = {
        {"nothing stored", nullptr, {}, true},
        {"an empty text stored", "", {}, true},
        {"a text that reads as no server", "no server:", {}, true},
        {"a server stored", "login.example.net:5190", {}, false},
        {"the default stored by an OK", "login.oscar.aol.com:5190", {}, false},
        {"nothing stored, host overridden", nullptr, {QStringLiteral("127.0.0.1"), 0}, false},
        {"nothing stored, port overridden", nullptr, {QString(), 6000}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        uitest::TempStore fresh;
        if (row.stored)
            fresh.PutAt(Key, QString::fromLatin1(row.stored));
        parts = std::make_unique<uitest::AppParts>();
        parts->settings.SetLoginOverride(row.override);
        Make();
        // As made: no hint yet (249 high in the design font).
        const int plain = frmMain->height();
        load();
        EXPECT_EQ(frmMain->isVisible(), row.firstRun);
        EXPECT_TRUE(tray->present) << "the icon, with its menu, is there in both cases";
        EXPECT_EQ(tray->adds, 1);
        EXPECT_EQ(marked(box("lblLoginServer")), row.firstRun);
        EXPECT_EQ(box("lblLoginServer").toolTip(),
                  row.firstRun ? QStringLiteral("Click to set the login server that your service names")
                               : QStringLiteral("Click to Change"));
        EXPECT_EQ(parts->log.Lines(), QStringList{QStringLiteral("Sockets Listening")});
        // What to type there, and where to find it, right under the box.
        const QLabel& hint = box("lblFirstRun");
        EXPECT_EQ(hint.isVisibleTo(frmMain.get()), row.firstRun);
        if (row.firstRun) {
            EXPECT_EQ(hint.text(), FirstRunHint);
            EXPECT_GT(hint.y(), box("lblLoginServer").geometry().bottom());
            EXPECT_LE(hint.y(), box("lblLoginServer").geometry().bottom() + 8);
            EXPECT_LT(hint.geometry().bottom(), box("Label3").y()) << "the credit line makes room";
            EXPECT_TRUE(frmMain->rect().contains(hint.geometry())) << "the window grows to hold it";
        } else {
            EXPECT_EQ(frmMain->height(), plain);
        }
        frmMain.reset();
    }
}

TEST_F(NewUser, AfterTheFirstOkTheMarkGoesAndTheNextStartIsInTheTray)
{
    Make();
    // As made: no hint yet (249 high, the credit line at 224 in the design font).
    const int plain = frmMain->height();
    const int creditTop = box("Label3").y();
    load();
    ASSERT_TRUE(frmMain->isVisible());
    ASSERT_TRUE(marked(box("lblLoginServer")));

    // Cancel leaves the choice open.
    uitest::WhileModal([&] { QTest::mouseClick(&box("lblLoginServer"), Qt::LeftButton); },
                       [](QWidget& dialog) { QTest::mouseClick(&Find<QPushButton>(dialog, "cmdCancel"), Qt::LeftButton); });
    EXPECT_TRUE(marked(box("lblLoginServer")));
    EXPECT_FALSE(store.Holds(Key));
    EXPECT_TRUE(box("lblFirstRun").isVisible());

    uitest::WhileModal([&] { QTest::mouseClick(&box("lblLoginServer"), Qt::LeftButton); },
                       [](QWidget& dialog) {
                           QTest::keyClicks(&Find<QLineEdit>(dialog, "txtServer"), QStringLiteral("login.example.net"));
                           QTest::mouseClick(&Find<QPushButton>(dialog, "cmdOk"), Qt::LeftButton);
                       });
    EXPECT_FALSE(marked(box("lblLoginServer")));
    EXPECT_EQ(box("lblLoginServer").toolTip(), QStringLiteral("Click to Change"));
    EXPECT_EQ(store.StoredAt(Key), QStringLiteral("login.example.net:5190"));
    // The hint goes with the mark, and the window is back to its size.
    EXPECT_FALSE(box("lblFirstRun").isVisible());
    EXPECT_EQ(frmMain->height(), plain);
    EXPECT_EQ(box("Label3").y(), creditTop);

    Remake();
    load();
    EXPECT_FALSE(frmMain->isVisible());
    EXPECT_TRUE(tray->present);
    EXPECT_FALSE(marked(box("lblLoginServer")));
}

TEST_F(NewUser, TheMenusShowAndQuitActAsTheDoubleClickAndTheCloseButton)
{
    store.PutAt(Key, QStringLiteral("login.example.net:5190"));
    Make();
    EXPECT_EQ(tray->menu, (QStringList{QStringLiteral("Show Ostrel"), QStringLiteral("Quit")}))
        << "the menu is there before the icon is first added";
    load();
    ASSERT_FALSE(frmMain->isVisible());

    ASSERT_TRUE(tray->Choose(QStringLiteral("Show Ostrel")));
    EXPECT_TRUE(frmMain->isVisible());
    EXPECT_FALSE(frmMain->isMinimized());
    EXPECT_FALSE(tray->present);

    frmMain->setWindowState(Qt::WindowMinimized);
    ASSERT_FALSE(frmMain->isVisible());
    ASSERT_TRUE(tray->present);
    QSignalSpy unloaded(frmMain.get(), &ui::frmMain::Unloaded);
    ASSERT_TRUE(tray->Choose(QStringLiteral("Quit")));
    EXPECT_EQ(unloaded.count(), 1) << "the run ends from the tray as well";
    EXPECT_FALSE(tray->present);
}

// Tab reaches the two boxes after the buttons; Space and Enter open their
// dialogs, as a click does; other keys leave them alone.
TEST_F(NewUser, TheSettingBoxesTakeTheFocusAndOpenTheirDialogsFromTheKeyboard)
{
    store.PutAt(Key, QStringLiteral("login.example.net:5190"));
    Make();
    load();
    showActive();
    struct Row {
        const char* name;
        int tabs; // from the Instructions button
        const char* box;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* dialog;
    };
    const Row rows[] = {
        {"Space on the Replace Port", 1, "lblRepPort", Qt::Key_Space, {}, "frmPort"},
        {"Enter on the Replace Port", 1, "lblRepPort", Qt::Key_Return, {}, "frmPort"},
        {"Space on the login server", 2, "lblLoginServer", Qt::Key_Space, {}, "frmLogin"},
        {"keypad Enter on the login server", 2, "lblLoginServer", Qt::Key_Enter, Qt::KeypadModifier, "frmLogin"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        showActive();
        Find<QWidget>(*frmMain, "cmdHelp").setFocus();
        for (int i = 0; i < row.tabs; ++i)
            QTest::keyClick(frmMain->focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(frmMain->focusWidget(), &box(row.box));
        uitest::WhileModal([&] { QTest::keyClick(&box(row.box), row.key, row.modifiers); },
                           [&](QWidget& dialog) {
                               EXPECT_EQ(dialog.objectName(), QString::fromLatin1(row.dialog));
                               QTest::mouseClick(&Find<QPushButton>(dialog, "cmdCancel"), Qt::LeftButton);
                           });
    }
    showActive();
    box("lblRepPort").setFocus();
    // The last dialog's close can still be taking the activation away: the
    // keys go to the box only once it holds the application's focus.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == &box("lblRepPort"); }));
    uitest::BoxAnswers boxes(QMessageBox::Ok);
    QTest::keyClick(&box("lblRepPort"), Qt::Key_A);
    QTest::keyClick(&box("lblRepPort"), Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(boxes.asked.empty()) << "a key typed into a box is not the window's";
}

TEST_F(NewUser, ABoxWithTheFocusShowsAFrame)
{
    store.PutAt(Key, QStringLiteral("login.example.net:5190"));
    Make();
    load();
    showActive();
    for (const char* name : {"lblRepPort", "lblLoginServer"}) {
        SCOPED_TRACE(name);
        QLabel& label = box(name);
        Find<QWidget>(*frmMain, "cmdClear").setFocus();
        const QImage without = label.grab().toImage();
        label.setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(label.hasFocus());
        const QImage with = label.grab().toImage();
        EXPECT_NE(with, without);
    }
}

TEST_F(NewUser, WhenTheNotificationAreaGoesTheHiddenWindowShowsAndTheIconComesBack)
{
    store.PutAt(Key, QStringLiteral("login.example.net:5190"));
    Make();
    load();
    ASSERT_FALSE(frmMain->isVisible());
    ASSERT_EQ(tray->adds, 1);

    tray->SetAvailable(false);
    EXPECT_TRUE(frmMain->isVisible()) << "nothing else would bring it back";
    EXPECT_FALSE(frmMain->isMinimized());

    tray->SetAvailable(true);
    EXPECT_EQ(tray->adds, 2);
    EXPECT_TRUE(tray->present);
    EXPECT_TRUE(frmMain->isVisible());

    // Shown and without an icon, the window has nothing to bring back.
    tray->Click(QSystemTrayIcon::DoubleClick);
    ASSERT_FALSE(tray->present);
    tray->SetAvailable(false);
    tray->SetAvailable(true);
    EXPECT_EQ(tray->adds, 2);
    EXPECT_TRUE(frmMain->isVisible());

    // Back in the tray: it all works again.
    frmMain->setWindowState(Qt::WindowMinimized);
    EXPECT_FALSE(frmMain->isVisible());
    EXPECT_TRUE(tray->present);
}

} // namespace
