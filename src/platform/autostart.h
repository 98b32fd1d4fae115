#pragma once

#include <QString>

namespace platform {

// What starts the program with the user's session. On Linux an XDG
// autostart entry, "<id>.desktop" in $XDG_CONFIG_HOME/autostart (else
// ~/.config/autostart), named and pictured by the application id; on
// Windows the value <name> of the user's Run key,
// HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run, holding
// the program's full path in double quotes.
struct AutostartEntry {
    QString strId; // the application id
    QString strName; // the program's name as the user sees it
    QString strProgram; // the full path of the program to start
};

// Whether the entry is there now, read afresh at every call, so that one
// made or removed by hand is seen. On Linux an entry marked Hidden=true
// counts as absent, as the session reads it.
bool IsAutostartOn(const AutostartEntry& entry);

// Makes the entry (on) or removes it (off), replacing whatever stood under
// its name. Returns whether the entry is now as asked; false when it could
// not be written or removed.
bool SetAutostart(const AutostartEntry& entry, bool on);

} // namespace platform
