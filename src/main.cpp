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
    // headless line comes once this run knows it is the one instance. A
    // start that cannot be sure says so and does not run.
    platform::SingleInstance instance;
    const char* notStarted = nullptr;
    switch (instance.Claim()) {
    case platform::SingleInstance::Outcome::First:
        break;
    case platform::SingleInstance::Outcome::Told:
        std::fputs("ostrel: already running; it has been asked to show its window\n", stderr);
        return 0;
    case platform::SingleInstance::Outcome::NoAnswer:
        notStarted = "ostrel: did not start: another one runs, but it does not answer\n";
        break;
    case platform::SingleInstance::Outcome::Unanswered:
        notStarted = "ostrel: did not start: another one runs; it took the request to show its window, "
                     "but did not answer\n";
        break;
    case platform::SingleInstance::Outcome::NoPlace:
        std::fputs((QStringLiteral("ostrel: did not start: ") + instance.Problem() + u'\n').toLocal8Bit().constData(), stderr);
        return 1;
    }
    if (notStarted) {
        std::fputs(notStarted, stderr);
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
    const int result = headless ? application.RunHeadless(quitSignals, instance)
                                : ui::RunWithWindow(application, quitSignals, instance);
    // However the loop ended, a later start now waits for the lock.
    instance.SetEnding();
    application.Shutdown();
    return result;
}

// `ostrel --quit`: asks this user's running program to end and waits for
// it to be gone. No display is needed, and nothing is started.
int askToQuit(int argc, char* argv[])
{
    QCoreApplication qtApplication(argc, argv);
    platform::SingleInstance instance;
    const char* says = "";
    int status = 0;
    switch (instance.AskToQuit()) {
    case platform::SingleInstance::QuitOutcome::NotRunning:
        says = "ostrel: not running\n";
        break;
    case platform::SingleInstance::QuitOutcome::Ended:
        says = "ostrel: the running one was asked to end and has ended\n";
        break;
    case platform::SingleInstance::QuitOutcome::NoAnswer:
        says = "ostrel: already running, but it does not answer\n";
        status = 1;
        break;
    case platform::SingleInstance::QuitOutcome::StillRunning:
        says = "ostrel: the running one was asked to end, but it still runs\n";
        status = 1;
        break;
    case platform::SingleInstance::QuitOutcome::NoPlace:
        // Whether one runs cannot be told: an installer must not take that
        // for "not running".
        std::fputs((QStringLiteral("ostrel: cannot tell whether it runs: ") + instance.Problem() + u'\n').toLocal8Bit().constData(),
                   stderr);
        return 1;
    }
    std::fputs(says, stderr);
    return status;
}

} // namespace

int main(int argc, char* argv[])
{
    if (const std::optional<int> status = ui::HandleCommandLine(argc, argv))
        return *status;
    if (ui::QuitsTheRunningOne(argc, argv))
        return askToQuit(argc, argv);
    platform::RaiseOpenFileLimit();
    // Without a display there is no window to show: the run needs no GUI at all.
    if (platform::ChooseHeadlessWithoutDisplay())
        return run<QCoreApplication>(argc, argv, true);
    return run<QApplication>(argc, argv, false);
}
