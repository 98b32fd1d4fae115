// Ostrel: wires the activity log, the settings, the relay and the router to
// the main window and runs the event loop.

#include "oscar/clientrewrite.h"
#include "oscar/serverrewrite.h"
#include "platform/activitylog.h"
#include "platform/descriptors.h"
#include "platform/headless.h"
#include "platform/quitsignals.h"
#include "platform/singleinstance.h"
#include "platform/stderrecho.h"
#include "platform/trayicon.h"
#include "relay/config.h"
#include "relay/relay.h"
#include "relay/rendezvous.h"
#include "router/router.h"
#include "ui/commandline.h"
#include "ui/forwardport.h"
#include "ui/frmmain.h"
#include "ui/loginserver.h"
#include "ui/programinfo.h"
#include "ui/replaceport.h"

#include <QApplication>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

void say(const char* line)
{
    std::fputs(line, stderr);
    std::fflush(stderr);
}

// The user's address and the Replace Port: what the relay writes into
// invitations, learned from the service (whose word wins) or the router.
class RendezvousState : public relay::Rendezvous {
public:
    RendezvousState(platform::LogFn addLog, router::Router& router)
        : AddLog(std::move(addLog))
        , m_router(router)
    {
    }

    const QByteArray& MyIP() const override { return strMyIP; }
    qint32 ReplacePort() const override { return lngReplacePort; }
    void SetReplacePort(qint32 lngPort) { lngReplacePort = lngPort; }

    void ServiceReportedAddress(const QByteArray& strAddress) override
    {
        if (strAddress != strMyIP)
            AddLog(oscar::AddressLine(strAddress));
        strMyIP = strAddress;
        m_serviceReported = true;
        m_router.ServiceAddressLearned();
    }
    void InvitationForwarded(const QList<qint32>& forwardedPorts) override
    {
        m_router.InvitationForwarded(forwardedPorts);
    }
    // Taken only while the service has reported no address in this run.
    void RouterReportedAddress(const QByteArray& strAddress)
    {
        if (m_serviceReported || strAddress.size() != 4)
            return;
        strMyIP = strAddress;
        AddLog(oscar::AddressLine(strAddress) + QStringLiteral(" (from router)"));
    }

private:
    platform::LogFn AddLog;
    router::Router& m_router;
    QByteArray strMyIP;
    qint32 lngReplacePort = oscar::DirectConnectPort;
    bool m_serviceReported = false;
};

} // namespace

int main(int argc, char* argv[])
{
    if (const std::optional<int> status = ui::HandleCommandLine(argc, argv))
        return *status;
    platform::RaiseOpenFileLimit();
    const bool headless = platform::ChooseHeadlessWithoutDisplay();
    QApplication app(argc, argv);
    ui::SetApplicationIdentity();
    // A second start only brings the running program's window up (a
    // headless run has none and just goes on). It says nothing else: the
    // headless line comes once this run knows it is the one instance.
    platform::SingleInstance instance;
    switch (instance.Claim()) {
    case platform::SingleInstance::Outcome::First:
        break;
    case platform::SingleInstance::Outcome::Told:
        say("ostrel: already running; it has been asked to show its window\n");
        return 0;
    case platform::SingleInstance::Outcome::NoAnswer:
        say("ostrel: already running, but it does not answer\n");
        return 1;
    }
    if (headless)
        say("ostrel: no display found, running headless (Qt offscreen platform)\n");
    platform::QuitSignals quitSignals;

    platform::ActivityLog log;
    // Never in the way of the relay: a standard error nobody reads loses
    // lines there, not in the window's log.
    platform::StandardErrorEcho echo(log);
    const auto addLog = [&log](const QString& strText) { log.AddLog(strText); };
    ui::ReplacePortSetting replacePort;
    ui::ForwardPortSetting forwardPort;
    ui::LoginServerSetting loginServer;
    loginServer.SetOverride(relay::LoginOverrideFromEnvironment());
    router::Router router(router::RouterConfigFromEnvironment(), addLog);
    RendezvousState rendezvous(addLog, router);
    relay::Relay relay(relay::ConfigFromEnvironment(), rendezvous, addLog);
    relay.SetDetailLog([&log](const QString& strText, const QString& strDetail) { log.AddLog(strText, strDetail); });
    // Where the system ends the process right after telling it (Windows at
    // log-off and shut-down), the forwardings go before that.
    quitSignals.SetFinalStep([&router] { router.Shutdown(); });
    QObject::connect(&replacePort, &ui::ReplacePortSetting::Changed, &relay,
                     [&rendezvous](qint32 lngPort) { rendezvous.SetReplacePort(lngPort); });
    QObject::connect(&loginServer, &ui::LoginServerSetting::Changed, &relay, &relay::Relay::SetLoginServer);
    // The relay reports what it sees; the router answers with an address.
    QObject::connect(&replacePort, &ui::ReplacePortSetting::Changed, &router, &router::Router::SetReplacePort);
    QObject::connect(&forwardPort, &ui::ForwardPortSetting::Changed, &router, &router::Router::SetForwardingEnabled);
    QObject::connect(&router, &router::Router::ExternalAddress, &relay,
                     [&rendezvous](const QByteArray& strAddress) { rendezvous.RouterReportedAddress(strAddress); });
    // The end of the run, even from inside a connection wait: the relay ends
    // its waits first, so that the event loop can unwind.
    auto endRun = [&relay] {
        relay.Stop();
        QCoreApplication::quit();
    };
    auto start = [&relay, &router] {
        relay.Start();
        router.Start();
    };

    std::unique_ptr<ui::frmMain> frmMain;
    if (headless) {
        QObject::connect(&quitSignals, &platform::QuitSignals::Requested, &app, endRun);
        replacePort.Load();
        forwardPort.Load();
        loginServer.Load();
        start();
    } else {
        frmMain = std::make_unique<ui::frmMain>(log, replacePort, forwardPort, loginServer,
                                                platform::MakeSystemTrayIcon());
        QObject::connect(frmMain.get(), &ui::frmMain::Unloaded, &app, endRun);
        QObject::connect(&relay, &relay::Relay::CannotListen, frmMain.get(), &ui::frmMain::ShowCannotListen);
        frmMain->SetListenBase(relay::ConfigFromEnvironment().listenBase);
        QObject::connect(&instance, &platform::SingleInstance::ShowRequested, frmMain.get(), &ui::frmMain::FromTray);
        // A request of the system to end the program is a close of the window.
        QObject::connect(&quitSignals, &platform::QuitSignals::Requested, frmMain.get(),
                         [window = frmMain.get()] { window->close(); });
        frmMain->Form_Load(start);
    }
    const int result = QApplication::exec();
    // What was read goes out to peers still reading, then the forwardings
    // made on the router go: the two together within 2 s.
    if (const qint64 dropped = relay.FlushAtExit(relay::ExitFlushWait); dropped > 0) {
        // Through the echo: a standard error nobody reads must not hold the end up.
        echo.Write("ostrel: " + QByteArray::number(dropped) + " bytes already read were not delivered at exit\n");
    }
    router.Shutdown();
    return result;
}
