// Ostrel: picks a run with the window or without one and hands it over to
// the application.

#include "app/application.h"
#include "platform/descriptors.h"
#include "platform/headless.h"
#include "platform/quitsignals.h"
#include "platform/singleinstance.h"
#include "ui/commandline.h"
#include "ui/desktop.h"
#include "ui/programinfo.h"

#include <QApplication>

#include <cstdio>

namespace {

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
        std::fputs("ostrel: already running; it has been asked to show its window\n", stderr);
        return 0;
    case platform::SingleInstance::Outcome::NoAnswer:
        std::fputs("ostrel: already running, but it does not answer\n", stderr);
        return 1;
    }
    if (headless)
        std::fputs("ostrel: no display found, running headless (no window)\n", stderr);
    std::fflush(stderr);
    platform::QuitSignals quitSignals;
    app::Application application(app::ReadEnvironment());
    application.EchoToStandardError();
    // Where the system ends the process right after telling it (Windows at
    // log-off and shut-down), the forwardings go before that.
    quitSignals.SetFinalStep([&application] { application.EndSession(); });
    const int result = headless ? application.RunHeadless(quitSignals)
                                : ui::RunWithWindow(application, quitSignals, instance);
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
