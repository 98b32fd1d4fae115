#pragma once

namespace platform {

// On a Unix desktop without any display (neither DISPLAY nor WAYLAND_DISPLAY
// set, and no platform chosen through QT_QPA_PLATFORM), selects Qt's
// offscreen platform and returns true: the program then relays without any
// window. Elsewhere (Windows, macOS, or with a display) it does nothing and
// returns false. Prints nothing. Call before the application object is
// created.
bool ChooseHeadlessWithoutDisplay();

} // namespace platform
