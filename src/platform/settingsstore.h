#pragma once

#include <QString>

namespace platform {

// The per-user settings store: text values addressed by application,
// section and key. On Linux the application's values live in
// "<application>.conf" in the user's configuration directory
// ($XDG_CONFIG_HOME, else ~/.config), one INI group per section; on Windows
// in the registry under HKEY_CURRENT_USER\Software\<application>, in the
// key that Qt keeps for a name without an application part
// (OrganizationDefaults).

// The stored text, or strDefault when the value is absent. Reading never
// creates the store.
QString GetSetting(const QString& strApp, const QString& strSection, const QString& strKey,
                   const QString& strDefault);

// Creates or replaces the value and writes it out at once. A failed write is
// not reported.
void SaveSetting(const QString& strApp, const QString& strSection, const QString& strKey,
                 const QString& strValue);

} // namespace platform
