// Ostrel: wires the relay and the router to the main window and runs the
// event loop.

#include "relay/config.h"
#include "relay/relay.h"
#include "router/router.h"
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
    const auto addLog = [&frmMain](const QString& strText) { frmMain.AddLog(strText); };
    relay::Relay relay(relay::ConfigFromEnvironment(), addLog);
    router::Router router(router::RouterConfigFromEnvironment(), addLog);
    QObject::connect(&frmMain.ReplacePort(), &ui::ReplacePortSetting::Changed, &relay, &relay::Relay::SetReplacePort);
    QObject::connect(&frmMain.ReplacePort(), &ui::ReplacePortSetting::Changed, &router, &router::Router::SetReplacePort);
    QObject::connect(&relay, &relay::Relay::ServiceAddressLearned, &router, &router::Router::ServiceAddressLearned);
    QObject::connect(&relay, &relay::Relay::InvitationForwarded, &router, &router::Router::InvitationForwarded);
    QObject::connect(&router, &router::Router::ExternalAddress, &relay, &relay::Relay::SetRouterAddress);
    QObject::connect(&frmMain, &ui::frmMain::Unloaded, &app, &QCoreApplication::quit);

    frmMain.Form_Load([&relay, &router] {
        relay.Start();
        router.Start();
    });
    const int result = QApplication::exec();
    // The forwardings made are removed before the program ends (at most 2 s).
    router.Shutdown();
    return result;
}
