// Ostrel: wires the relay to the main window and runs the event loop.

#include "relay/config.h"
#include "relay/relay.h"
#include "platform/headless.h"
#include "platform/trayicon.h"
#include "ui/frmmain.h"
#include "ui/programinfo.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    platform::ChooseHeadlessWithoutDisplay();
    QApplication app(argc, argv);
    ui::SetApplicationIdentity();

    ui::frmMain frmMain(platform::MakeSystemTrayIcon());
    relay::Relay relay(relay::ConfigFromEnvironment(), [&frmMain](const QString& strText) { frmMain.AddLog(strText); });
    QObject::connect(&frmMain.ReplacePort(), &ui::ReplacePortSetting::Changed, &relay, &relay::Relay::SetReplacePort);
    QObject::connect(&frmMain, &ui::frmMain::Unloaded, &app, &QCoreApplication::quit);

    frmMain.Form_Load([&relay] { relay.Start(); });
    return QApplication::exec();
}
