// Ostrel: wires the relay to the main window and runs the event loop.

#include "relay/config.h"
#include "relay/relay.h"
#include "platform/quitsignals.h"
#include "platform/singleinstance.h"
#include "platform/trayicon.h"
#include "ui/frmmain.h"

#include <QApplication>

#include <cstdio>

namespace {

// Without any display the program still relays; Qt's offscreen platform
// stands in for the window system so that the windows can exist. Returns
// whether it did; the run says so once it knows it is the one instance.
bool chooseHeadlessWithoutDisplay()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return true;
    }
    return false;
}

void say(const char* line)
{
    std::fputs(line, stderr);
    std::fflush(stderr);
}

} // namespace

int main(int argc, char* argv[])
{
    const bool headless = chooseHeadlessWithoutDisplay();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ostrel"));
    // A second start only brings the running program's window up.
    platform::SingleInstance instance;
    switch (instance.Claim()) {
    case platform::SingleInstance::Outcome::First:
        break;
    case platform::SingleInstance::Outcome::Told:
        say("ostrel: already running; its window has been brought up\n");
        return 0;
    case platform::SingleInstance::Outcome::NoAnswer:
        say("ostrel: already running, but it does not answer\n");
        return 1;
    }
    if (headless)
        say("ostrel: no display found, running headless (Qt offscreen platform)\n");
    platform::QuitSignals quitSignals;

    ui::frmMain frmMain(platform::MakeSystemTrayIcon());
    relay::Relay relay(relay::ConfigFromEnvironment(), [&frmMain](const QString& strText) { frmMain.AddLog(strText); });
    QObject::connect(&frmMain.ReplacePort(), &ui::ReplacePortSetting::Changed, &relay, &relay::Relay::SetReplacePort);
    // Closing the window ends the run, even from inside a connection wait:
    // the relay ends its waits first, so that the event loop can unwind.
    QObject::connect(&frmMain, &ui::frmMain::Unloaded, &relay, &relay::Relay::Stop);
    QObject::connect(&frmMain, &ui::frmMain::Unloaded, &app, &QCoreApplication::quit);
    QObject::connect(&instance, &platform::SingleInstance::ShowRequested, &frmMain, &ui::frmMain::FromTray);
    // A request of the system to end the program is a close of the window.
    QObject::connect(&quitSignals, &platform::QuitSignals::Requested, &frmMain, [&frmMain] { frmMain.close(); });

    frmMain.Form_Load([&relay] { relay.Start(); });
    return QApplication::exec();
}
