#pragma once

// Helpers shared by the window tests: a tray a test can watch and click, a
// settings store in a temporary directory, answers for message boxes, and a
// way to act on a modal window while it is open.

#include "app/activitylog.h"
#include "app/application.h"
#include "platform/messagebox.h"
#include "platform/settingsstore.h"
#include "platform/shellopen.h"
#include "platform/trayicon.h"
#include "app/settings.h"
#include "settingstore.h"
#include "ui/frmmain.h"

#include <QApplication>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <memory>
#include <vector>

namespace uitest {

class FakeTray final : public platform::TrayIcon {
public:
    bool available = true;
    bool present = false;
    bool statusNotifier = false; // the notification area is a StatusNotifierItem host
    int adds = 0;
    int deletes = 0;
    QIcon icon;
    QString strTip;

    bool IsAvailable() const override { return available; }
    void Prepare(const QIcon& i, const QString& tip) override
    {
        icon = i;
        strTip = tip;
    }
    void SetTip(const QString& tip) override
    {
        ++tipChanges;
        strTip = tip;
    }
    int tipChanges = 0; // SetTip calls
    void Add() override
    {
        ++adds;
        present = true;
    }
    void Delete() override
    {
        ++deletes;
        present = false;
    }
    bool IsPresent() const override { return present; }
    bool IsStatusNotifierItem() const override { return statusNotifier; }
    void SetMenu(const QString& show, const QString& quit) override { menu = {show, quit}; }
    void AddToggle(const QString& text, std::function<bool()> isOn, std::function<void(bool)> turn) override
    {
        toggles.push_back({text, std::move(isOn), std::move(turn)});
    }
    void Notify(const QString& title, const QString& text) override
    {
        notes.push_back({title, text, present});
    }

    // The checkable entries as the menu shows them when it opens now: each
    // text with its check.
    QList<std::pair<QString, bool>> OpenMenu() const
    {
        QList<std::pair<QString, bool>> shown;
        for (const Toggle& toggle : toggles)
            shown.append({toggle.text, toggle.isOn()});
        return shown;
    }
    // Opens the menu and chooses the checkable entry with that text, as the
    // user would; false when there is none.
    bool ChooseToggle(const QString& text)
    {
        for (const Toggle& toggle : toggles) {
            if (toggle.text == text) {
                toggle.turn(!toggle.isOn());
                return true;
            }
        }
        return false;
    }

    void Click(QSystemTrayIcon::ActivationReason reason) { Report(reason); }
    // Chooses the menu entry with that text, as the user would.
    bool Choose(const QString& entry)
    {
        if (menu.size() != 2 || !menu.contains(entry))
            return false;
        if (entry == menu[0])
            emit RestoreRequested();
        else
            emit QuitRequested();
        return true;
    }
    // The notification area goes away or comes back.
    void SetAvailable(bool now)
    {
        available = now;
        emit AvailabilityChanged(now);
    }

    QStringList menu;
    struct Toggle {
        QString text;
        std::function<bool()> isOn;
        std::function<void(bool)> turn;
    };
    std::vector<Toggle> toggles;
    // The icon's messages: title, text, and whether the icon was there to
    // show it.
    struct Note {
        QString title;
        QString text;
        bool iconPresent;
    };
    std::vector<Note> notes;
};

// What the application hands its main window: the activity log and the
// settings, the change of the login server logged as the application logs
// it. Declared before the window, so that it outlives it.
struct AppParts {
    AppParts() { app::LogLoginServerChanges(settings, log, &context); }
    QObject context;
    app::ActivityLog log;
    app::Settings settings;
    app::ReplacePortSetting& replacePort = settings.ReplacePort();
    app::ForwardPortSetting& forwardPort = settings.ForwardPort();
    app::LoginServerSetting& loginServer = settings.LoginServer();
};

// Answers every message box with `answer` and keeps what each would show.
class BoxAnswers {
public:
    explicit BoxAnswers(QMessageBox::StandardButton answer)
    {
        platform::MessageBox::SetHandler([this, answer](const platform::MessageBoxRequest& r) {
            asked.push_back(r);
            return answer;
        });
    }
    ~BoxAnswers() { platform::MessageBox::SetHandler({}); }
    BoxAnswers(const BoxAnswers&) = delete;
    BoxAnswers& operator=(const BoxAnswers&) = delete;

    std::vector<platform::MessageBoxRequest> asked;
};

// Keeps every address given to the shell instead of opening it.
class ShellCalls {
public:
    ShellCalls()
    {
        platform::ShellOpen::SetHandler([this](const QUrl& url) { opened.push_back(url); });
    }
    ~ShellCalls() { platform::ShellOpen::SetHandler({}); }
    ShellCalls(const ShellCalls&) = delete;
    ShellCalls& operator=(const ShellCalls&) = delete;

    std::vector<QUrl> opened;
};

// The main window as the program makes it, with a tray the test watches
// and clicks. The store is the test's own from the start; the window is
// made by Make, once the test has put in the store what an earlier run
// would have left there.
class MainWindowFromTray : public ::testing::Test {
protected:
    void Make()
    {
        auto fake = std::make_unique<FakeTray>();
        tray = fake.get();
        frmMain = std::make_unique<ui::frmMain>(parts->log, parts->settings, std::move(fake));
    }
    // The next start: a new window on new settings, read afresh from the
    // same store.
    void Remake()
    {
        frmMain.reset();
        parts = std::make_unique<AppParts>();
        Make();
    }
    // The start-up as main runs it; startRelay stands in for the relay's part.
    void Load(const std::function<void()>& startRelay = [] {}) { frmMain->Form_Load(startRelay); }
    // A double-click on the icon, and the window on the screen.
    void FromTray()
    {
        tray->Click(QSystemTrayIcon::DoubleClick);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frmMain.get()));
    }
    // Made, started, and brought up from the tray.
    void Open()
    {
        Make();
        Load();
        FromTray();
    }

    TempStore store;
    std::unique_ptr<AppParts> parts = std::make_unique<AppParts>();
    FakeTray* tray = nullptr;
    std::unique_ptr<ui::frmMain> frmMain;
};

// Runs open(), which is to bring up a modal window and return once it has
// closed; act runs on that window while it is open. A window that act leaves
// open is closed afterwards (and the test fails), so no test hangs.
inline void WhileModal(const std::function<void()>& open, const std::function<void(QWidget&)>& act)
{
    bool acted = false;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || acted)
            return;
        acted = true;
        poll.stop();
        act(*modal);
        if (modal->isVisible()) {
            ADD_FAILURE() << "the modal window " << modal->objectName().toStdString() << " was left open";
            modal->close();
        }
    });
    poll.start();
    open();
    EXPECT_TRUE(acted) << "no modal window came up";
}

// Clicks the middle of w the way the window system would, so that a modal
// window elsewhere blocks the click (QTest's widget overloads hand the event
// to the widget directly, past any modal window).
inline void ClickAsUser(QWidget& w, Qt::MouseButton button = Qt::LeftButton)
{
    QWindow* window = w.window()->windowHandle();
    const QPoint at = w.mapTo(w.window(), w.rect().center());
    QTest::mouseClick(window, button, {}, at);
}

template <typename T>
T& Find(const QWidget& parent, const char* name)
{
    T* child = parent.findChild<T*>(QString::fromLatin1(name));
    if (!child) {
        ADD_FAILURE() << "no control named " << name;
        throw std::runtime_error(name);
    }
    return *child;
}

} // namespace uitest
