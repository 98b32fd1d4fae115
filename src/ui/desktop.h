#pragma once

namespace app {
class Application;
}
namespace platform {
class QuitSignals;
class SingleInstance;
}

namespace ui {

class frmMain;

// Ties the window to the application: the ports that could not be opened
// and those opened since, and the relay's status for the tray icon's tip.
void ConnectWindow(app::Application& application, frmMain& window);

// A run with the main window: the window shows the application's log and
// settings and starts it from its own start-up steps; a later start of the
// program brings it up, and a close of the window or one of quitSignals ends
// the run. Returns the event loop's status; the application's Shutdown is
// the caller's.
int RunWithWindow(app::Application& application, platform::QuitSignals& quitSignals,
                  platform::SingleInstance& instance);

} // namespace ui
