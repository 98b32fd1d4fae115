#pragma once

namespace platform {

// True on a Unix desktop without any display (neither DISPLAY nor
// WAYLAND_DISPLAY set, and no platform chosen through QT_QPA_PLATFORM): the
// program then relays without any window and without loading a Qt platform
// at all. False elsewhere (Windows, macOS, or with a display). Prints
// nothing and changes nothing.
bool ChooseHeadlessWithoutDisplay();

} // namespace platform
