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
    platform::SingleInstance instance;
    if (const std::optional<int> status = ui::ClaimTheOneInstance(instance, headless))
        return *status;
    if (headless)
        std::fputs("ostrel: no display found, running headless (no window)\n", stderr);
    std::fflush(stderr);
    platform::QuitSignals quitSignals;
    app::Application application(app::ReadEnvironment());
    application.EchoToStandardError();
    // Where the system ends the process right after telling it (Windows at
    // log-off and shut-down), the forwardings go before that.
    quitSignals.SetFinalStep([&application] { application.EndSession(); });
    const int result = headless ? application.RunHeadless(quitSignals, instance)
                                : ui::RunWithWindow(application, quitSignals, instance);
    // However the loop ended, a later start now waits for the lock.
    instance.SetEnding();
    application.Shutdown();
    return result;
}

} // namespace

int main(int argc, char* argv[])
{
    if (const std::optional<int> status = ui::HandleCommandLine(argc, argv))
        return *status;
    if (ui::QuitsTheRunningOne(argc, argv))
        return ui::AskTheRunningOneToQuit(argc, argv);
    platform::RaiseOpenFileLimit();
    // Without a display there is no window to show: the run needs no GUI at all.
    if (platform::ChooseHeadlessWithoutDisplay())
        return run<QCoreApplication>(argc, argv, true);
    return run<QApplication>(argc, argv, false);
}
