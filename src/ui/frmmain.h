#pragma once

#include "app/environment.h"
#include "app/settings.h"
#include "ui/programinfo.h"

#include "platform/autostart.h"
#include "platform/trayicon.h"

#include <QList>
#include <QStringView>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace app {
class ActivityLog;
}

namespace ui {

class ClickLabel;
class LogView;
class frmHelp;
class frmLogin;
class frmPort;

// The main window: the activity log, the Replace Port, the login server,
// the instructions button and the home-page link. It lives mostly in the
// tray. The log and the settings it shows belong to the application; the
// window shows them, clears the log and changes the settings.
class frmMain : public QWidget {
    Q_OBJECT
public:
    frmMain(app::ActivityLog& log, app::Settings& settings, std::unique_ptr<platform::TrayIcon> tray,
            QWidget* parent = nullptr);
    ~frmMain() override;

    // The start-up steps, in this order: the application stops quitting when
    // its last window closes (the window hides into the tray, and the run
    // ends only at Form_Unload); the settings are read from the store in one
    // load and the Replace Port and the login server shown; the tray icon's
    // picture and tip are set; startRelay runs the relay's own steps; the
    // window goes to the tray. A port that startRelay could not open is
    // then told from the icon (ShowCannotListen).
    void Form_Load(const std::function<void()>& startRelay);

    // The port the instructions name for the client (the first listening
    // port); 51900 unless set before the first opening of the instructions.
    void SetListenBase(qint32 lngListenBase) { m_listenBase = lngListenBase; }

    // Hides the window and adds the tray icon. Without a notification area
    // there would be no way back, so the window then stays on the task bar
    // (and is shown, if it is not yet).
    void ToTray();
    // Shows the window in its normal state and deletes the tray icon. The
    // tray's RestoreRequested (a left double-click on the icon, the
    // activation of a StatusNotifierItem, or "Show Ostrel" in the icon's
    // menu) calls it.
    void FromTray();
    // The end of the run: closes the window, which then unloads whatever
    // "Keep Running When Closed" says. The menu's "Quit", a request of the
    // system to end the program and a later `ostrel --quit` come here.
    void Quit();

    // A listening port that could not be opened: the window (under the
    // credit line) and the tray icon's tip say so, with every such port,
    // and once per run a message from the icon says the same.
    void ShowCannotListen(qint32 lngPort);
    // Such a port has been opened since: it is no longer named, and with
    // the last one the row and the tip's addition go.
    void ShowListening(qint32 lngPort);
    // What the window, the tip and the message say of the ports that could
    // not be opened; empty while there are none.
    QString ListenFailureText() const;
    // What the relay is doing (app::StatusLines), told in the tray icon's
    // tip under the program's name from now on, in place of the ports that
    // could not be opened. The application calls it at every change.
    void ShowStatus(const QString& strStatus);

    // lngReplacePort; its Changed signal tells whoever applies it.
    app::ReplacePortSetting& ReplacePort() { return m_settings.ReplacePort(); }
    // Whether the router forwards the port; set in the Replace Port dialog.
    app::ForwardPortSetting& ForwardPort() { return m_settings.ForwardPort(); }
    // The login server; its Changed signal tells whoever applies it.
    app::LoginServerSetting& LoginServer() { return m_settings.LoginServer(); }
    // Whether closing the window only sends it to the tray; a checkable
    // entry of the icon's menu, "Keep Running When Closed".
    app::KeepRunningSetting& KeepRunning() { return m_settings.KeepRunning(); }

    // The entry that starts the program at log-in ("Start Ostrel at
    // Log-in" in the icon's menu): this program, under its application id.
    static platform::AutostartEntry LogInEntry();

signals:
    // The window has been closed (Form_Unload has run): the run is over.
    void Unloaded();

protected:
    // Form_Resize: a minimise sends the window to the tray.
    void changeEvent(QEvent* event) override;
    // Form_Unload: deletes the tray icon. With "Keep Running When Closed"
    // on and a notification area there, a close that is not Quit only
    // sends the window to the tray, as minimising does.
    void closeEvent(QCloseEvent* event) override;
    // Form_KeyPress: a key with a character that reaches the window itself
    // shows the character's code. Keys typed into a control stay there.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildControls();
    // Places the rows whose place depends on the font and on what is shown
    // (the first run's hint, the ports that could not be opened) and sizes
    // the window to hold them.
    void placeRows();
    void cmdClear_Click();
    void cmdHelp_Click();
    void lblRepPort_Click();
    void lblLoginServer_Click();
    void lblUrl_Click();
    void RefreshRepPort();
    void RefreshLoginServer();
    void RefreshTip();
    void trayAvailabilityChanged(bool available);
    void showListenFailure();
    void notifyListenFailure();

    std::unique_ptr<platform::TrayIcon> m_tray;
    app::Settings& m_settings;

    app::ActivityLog& m_log;
    QLabel* Label1 = nullptr;
    LogView* lstLog = nullptr;
    QPushButton* cmdClear = nullptr;
    QPushButton* cmdHelp = nullptr;
    QLabel* Label4 = nullptr;
    ClickLabel* lblRepPort = nullptr;
    QLabel* lblLoginServerCaption = nullptr; // object name Label5
    ClickLabel* lblLoginServer = nullptr;
    ClickLabel* lblUrl = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* imgTray = nullptr;
    QLabel* lblListenFailure = nullptr;
    QLabel* lblFirstRun = nullptr;

    QList<qint32> m_cannotListen; // ports, in the order reported
    QString m_status; // ShowStatus's lines; empty until the first
    QString m_tip; // the tip the icon has
    bool m_loaded = false; // Form_Load has run
    bool m_listenFailureNotified = false; // the icon's message, once per run
    bool m_quitting = false; // Quit: the close ends the run
    qint32 m_listenBase = app::DefaultListenBase;
    // The tray went away while the window was hidden; the icon is to come
    // back with it.
    bool m_iconLost = false;

    frmPort* m_port = nullptr; // created at first use, kept for the run
    frmLogin* m_login = nullptr; // created at first use, kept for the run
    frmHelp* m_help = nullptr; // created at first use, kept for the run
};

} // namespace ui
