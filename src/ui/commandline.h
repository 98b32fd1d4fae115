#pragma once

#include <optional>

namespace platform {
class SingleInstance;
}

namespace ui {

// The program's arguments. --help (or -h) and --version print their text on
// standard output and end the run with status 0; --quit lets the run go on
// as a request to the running program to end (QuitsTheRunningOne); any
// other argument prints a line naming the argument that was wrong and the
// usage line on standard error and ends it with status 2; no argument lets
// the run go on. Returns the status to end with, or nothing to go on. Runs
// before anything else is started, the application object included.
std::optional<int> HandleCommandLine(int argc, const char* const* argv);

// Whether the arguments are --quit: the run only asks this user's running
// program to end (as its Quit does), waits for it to be gone and ends.
bool QuitsTheRunningOne(int argc, const char* const* argv);

// The run's claim on the one instance of this user: nothing when this run
// is the one and goes on; otherwise the status to end with, once standard
// error (and, with a window, a message box) has said why: a running one
// that answered was asked to show its window (0), one that did not answer
// or no private place for the instance keeps this run from starting (1).
std::optional<int> ClaimTheOneInstance(platform::SingleInstance& instance, bool headless);

// `ostrel --quit`: asks this user's running program to end and waits for
// it to be gone; says the outcome on standard error and returns the status
// to end with. No display is needed, and nothing is started.
int AskTheRunningOneToQuit(int argc, char* argv[]);

} // namespace ui
