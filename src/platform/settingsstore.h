#pragma once

#include <QString>

namespace platform {

// The per-user settings store: text values addressed by application,
// section and key. On Linux the application's values live in
// "<application>.conf" in the user's configuration directory
// ($XDG_CONFIG_HOME, else ~/.config), one INI group per section; on Windows
// in the registry, one key per section:
// HKEY_CURRENT_USER\Software\<application>\<section>, a string value per key.

// The stored text, or strDefault when the value is absent. Reading never
// creates the store.
QString GetSetting(const QString& strApp, const QString& strSection, const QString& strKey,
                   const QString& strDefault);

// Whether the store holds the value (an empty text counts). Never creates
// the store.
bool HasSetting(const QString& strApp, const QString& strSection, const QString& strKey);

// Creates or replaces the value and writes it out at once. A failed write is
// not reported.
void SaveSetting(const QString& strApp, const QString& strSection, const QString& strKey,
                 const QString& strValue);

// For tests, on every system: from now on this process keeps its values in
// "<application>.conf" in folder, in the same INI form as on Linux, instead
// of the usual place. An empty folder gives the store its usual place back.
void UseSettingsFolder(const QString& folder);

} // namespace platform
