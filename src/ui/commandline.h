#pragma once

#include <optional>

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

} // namespace ui
