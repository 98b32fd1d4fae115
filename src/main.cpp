// Ostrel: wires the relay to the main window and runs the event loop.

#include "relay/config.h"
#include "relay/relay.h"
#include "platform/trayicon.h"
#include "ui/frmmain.h"

#include <QApplication>

#include <cstdio>

namespace {

// Without any display the program still relays; Qt's offscreen platform
// stands in for the window system so that the windows can exist.
void chooseHeadlessWithoutDisplay()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        std::fputs("ostrel: no display found, running headless (Qt offscreen platform)\n", stderr);
        std::fflush(stderr);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    chooseHeadlessWithoutDisplay();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ostrel"));

    ui::frmMain frmMain(platform::MakeSystemTrayIcon());
    relay::Relay relay(relay::ConfigFromEnvironment(), [&frmMain](const QString& strText) { frmMain.AddLog(strText); });
    QObject::connect(&frmMain.ReplacePort(), &ui::ReplacePortSetting::Changed, &relay, &relay::Relay::SetReplacePort);
    frmMain.LoginServer().SetOverride(relay::LoginOverrideFromEnvironment());
    QObject::connect(&frmMain.LoginServer(), &ui::LoginServerSetting::Changed, &relay, &relay::Relay::SetLoginServer);
    QObject::connect(&frmMain, &ui::frmMain::Unloaded, &app, &QCoreApplication::quit);

    frmMain.Form_Load([&relay] { relay.Start(); });
    return QApplication::exec();
}
