// Ostrel: picks a run with the window or without one and hands it over to
// the application.

#include "app/application.h"
#include "platform/descriptors.h"
#include "platform/headless.h"
#include "platform/quitsignals.h"
#include "platform/singleinstance.h"
#include "platform/trayicon.h"
#include "ui/commandline.h"
#include "ui/frmmain.h"
#include "ui/programinfo.h"

#include <QApplication>

#include <cstdio>

namespace {

void say(const char* line)
{
    std::fputs(line, stderr);
    std::fflush(stderr);
}

// The end of the run, even from inside a connection wait.
void endRun(app::Application& application)
{
    application.Stop();
    QCoreApplication::quit();
}

int runHeadless(app::Application& application, platform::QuitSignals& quitSignals)
{
    QObject::connect(&quitSignals, &platform::QuitSignals::Requested, &application,
                     [&application] { endRun(application); });
    application.LoadSettings();
    application.Start();
    return QCoreApplication::exec();
}

int runDesktop(app::Application& application, platform::QuitSignals& quitSignals,
               platform::SingleInstance& instance)
{
    ui::frmMain window(application.Log(), application.Settings(), platform::MakeSystemTrayIcon());
    QObject::connect(&window, &ui::frmMain::Unloaded, &application, [&application] { endRun(application); });
    QObject::connect(&application.Relay(), &relay::Relay::CannotListen, &window, &ui::frmMain::ShowCannotListen);
    window.SetListenBase(application.Environment().listenBase);
    QObject::connect(&instance, &platform::SingleInstance::ShowRequested, &window, &ui::frmMain::FromTray);
    // A request of the system to end the program is a close of the window.
    QObject::connect(&quitSignals, &platform::QuitSignals::Requested, &window, [&window] { window.close(); });
    window.Form_Load([&application] { application.Start(); });
    return QApplication::exec();
}

template <typename QtApplication>
int run(int argc, char* argv[], bool headless)
{
    QtApplication qtApplication(argc, argv);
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
        say("ostrel: no display found, running headless (no window)\n");
    platform::QuitSignals quitSignals;
    app::Application application(app::ReadEnvironment());
    application.EchoToStandardError();
    // Where the system ends the process right after telling it (Windows at
    // log-off and shut-down), the forwardings go before that.
    quitSignals.SetFinalStep([&application] { application.Router().Shutdown(); });
    const int result =
        headless ? runHeadless(application, quitSignals) : runDesktop(application, quitSignals, instance);
    application.Shutdown();
    return result;
}

} // namespace

int main(int argc, char* argv[])
{
    if (const std::optional<int> status = ui::HandleCommandLine(argc, argv))
        return *status;
    platform::RaiseOpenFileLimit();
    // Without a display there is no window to show: the run needs no GUI at all.
    if (platform::ChooseHeadlessWithoutDisplay())
        return run<QCoreApplication>(argc, argv, true);
    return run<QApplication>(argc, argv, false);
}
