#pragma once

namespace platform {

// On a Unix desktop without any display (neither DISPLAY nor WAYLAND_DISPLAY
// set, and no platform chosen through QT_QPA_PLATFORM), selects Qt's
// offscreen platform so that the windows can exist and the program still
// relays, and says so in one line on standard error. Elsewhere (Windows,
// macOS, or with a display) it does nothing. Call before the application
// object is created.
void ChooseHeadlessWithoutDisplay();

} // namespace platform
