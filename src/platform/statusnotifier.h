#pragma once

namespace platform {

// Whether the session bus has a StatusNotifierWatcher that reports a
// registered host: the test by which Qt's tray on Linux chooses to show its
// icons as StatusNotifierItems instead of xembed icons. False without a
// session bus or a watcher, when the watcher does not answer within a
// second, and where the program is built without D-Bus (Windows).
bool StatusNotifierHostRegistered();

} // namespace platform
