#include "settingsstore.h"

#include <QSettings>

namespace platform {

// The application name goes where QSettings expects the organization, so
// that the store is one file (or registry key) named after the application.

QString GetSetting(const QString& strApp, const QString& strSection, const QString& strKey,
                   const QString& strDefault)
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, strApp);
    store.beginGroup(strSection);
    return store.value(strKey, strDefault).toString();
}

void SaveSetting(const QString& strApp, const QString& strSection, const QString& strKey,
                 const QString& strValue)
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, strApp);
    store.beginGroup(strSection);
    store.setValue(strKey, strValue);
    store.endGroup();
    store.sync();
}

} // namespace platform
