#pragma once

#include "replaceport.h"

#include "platform/trayicon.h"

#include <QStringView>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace platform {
class ActivityLog;
}

namespace ui {

class ClickLabel;
class LogView;
class frmHelp;
class frmPort;

inline constexpr QStringView AppTitle = u"Ostrel";
inline constexpr QStringView HomePage = u"http://tesmarin.example/";

// The main window: the activity log, the Replace Port, the instructions
// button and the home-page link. It lives mostly in the tray. The log it
// shows belongs to the application; the window only shows and clears it.
class frmMain : public QWidget {
    Q_OBJECT
public:
    frmMain(platform::ActivityLog& log, ReplacePortSetting& replacePort, std::unique_ptr<platform::TrayIcon> tray,
            QWidget* parent = nullptr);
    ~frmMain() override;

    // The start-up steps, in this order: the application stops quitting when
    // its last window closes (the window hides into the tray, and the run
    // ends only at Form_Unload); the Replace Port is read from the store and
    // shown; the tray icon's picture and tip are set; startRelay runs the
    // relay's own steps; the window goes to the tray.
    void Form_Load(const std::function<void()>& startRelay);

    // Hides the window and adds the tray icon. Without a notification area
    // there would be no way back, so the window then stays on the task bar
    // (and is shown, if it is not yet).
    void ToTray();
    // Shows the window in its normal state and deletes the tray icon. The
    // tray's RestoreRequested (a left double-click on the icon, or the
    // activation of a StatusNotifierItem) calls it; there is no menu.
    void FromTray();

    // lngReplacePort; its Changed signal tells whoever applies it.
    ReplacePortSetting& ReplacePort() { return m_replacePort; }

signals:
    // The window has been closed (Form_Unload has run): the run is over.
    void Unloaded();

protected:
    // Form_Resize: a minimise sends the window to the tray.
    void changeEvent(QEvent* event) override;
    // Form_Unload: deletes the tray icon.
    void closeEvent(QCloseEvent* event) override;
    // Form_KeyPress: a key with a character that reaches the window itself
    // shows the character's code. Keys typed into a control stay there.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildControls();
    void cmdClear_Click();
    void cmdHelp_Click();
    void lblRepPort_Click();
    void lblUrl_Click();
    void RefreshRepPort();

    std::unique_ptr<platform::TrayIcon> m_tray;
    ReplacePortSetting& m_replacePort;

    platform::ActivityLog& m_log;
    QLabel* Label1 = nullptr;
    LogView* lstLog = nullptr;
    QPushButton* cmdClear = nullptr;
    QPushButton* cmdHelp = nullptr;
    QLabel* Label4 = nullptr;
    ClickLabel* lblRepPort = nullptr;
    ClickLabel* lblUrl = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* imgTray = nullptr;

    frmPort* m_port = nullptr; // created at first use, kept for the run
    frmHelp* m_help = nullptr; // created at first use, kept for the run
};

} // namespace ui
