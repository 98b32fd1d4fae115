#include "desktop.h"

#include "frmmain.h"

#include "app/application.h"
#include "platform/quitsignals.h"
#include "platform/singleinstance.h"
#include "platform/trayicon.h"

#include <QApplication>

namespace ui {

void ConnectWindow(app::Application& application, frmMain& window)
{
    QObject::connect(&application, &app::Application::CannotListen, &window, &frmMain::ShowCannotListen);
    QObject::connect(&application, &app::Application::ListeningOnPort, &window, &frmMain::ShowListening);
    QObject::connect(&application, &app::Application::StatusChanged, &window,
                     [&application, &window] { window.ShowStatus(app::StatusLines(application.Status())); });
}

int RunWithWindow(app::Application& application, platform::QuitSignals& quitSignals,
                  platform::SingleInstance& instance)
{
    frmMain window(application.Log(), application.Settings(), platform::MakeSystemTrayIcon());
    // The end of the run, even from inside a connection wait: the relay ends
    // its waits first, so that the event loop can unwind.
    QObject::connect(&window, &frmMain::Unloaded, &application, [&application, &instance] {
        instance.SetEnding();
        application.Stop();
        QCoreApplication::quit();
    });
    ConnectWindow(application, window);
    window.SetListenBase(application.Environment().listenBase);
    QObject::connect(&instance, &platform::SingleInstance::ShowRequested, &window, &frmMain::FromTray);
    // A request of the system or of `ostrel --quit` to end the program is
    // the tray menu's Quit.
    QObject::connect(&instance, &platform::SingleInstance::QuitRequested, &window, &frmMain::Quit);
    QObject::connect(&quitSignals, &platform::QuitSignals::Requested, &window, &frmMain::Quit);
    window.Form_Load([&application] { application.Start(); });
    // The window's native window exists from here on, shown or not: on
    // Windows the end of the session reaches a program only through its
    // top-level windows, and a program in the tray has shown none. It is
    // made after the tray icon, as the program's last window.
    window.winId();
    return QApplication::exec();
}

} // namespace ui
