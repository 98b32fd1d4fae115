#include "settingsstore.h"

#include <QDir>
#include <QSettings>

#include <memory>

namespace platform {

namespace {

QString g_folder;

// Where the values of one section live; the returned store is already in
// that section.
std::unique_ptr<QSettings> openSection(const QString& strApp, const QString& strSection)
{
    std::unique_ptr<QSettings> store;
    if (!g_folder.isEmpty()) {
        store = std::make_unique<QSettings>(QDir(g_folder).filePath(strApp + QStringLiteral(".conf")),
                                            QSettings::IniFormat);
        store->beginGroup(strSection);
        return store;
    }
#ifdef Q_OS_WIN
    // Opened at Software itself, which always exists, with the application
    // and the section as groups: the values sit in the key of the section
    // below the application's, and a read of an absent value creates no key
    // (Qt creates the key that it is opened at).
    store = std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\Software"), QSettings::NativeFormat);
    store->beginGroup(strApp);
    store->beginGroup(strSection);
#else
    // The application name goes where QSettings expects the organization,
    // so that the store is one file named after the application.
    store = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, strApp);
    store->beginGroup(strSection);
#endif
    return store;
}

} // namespace

QString GetSetting(const QString& strApp, const QString& strSection, const QString& strKey,
                   const QString& strDefault)
{
    return openSection(strApp, strSection)->value(strKey, strDefault).toString();
}

bool HasSetting(const QString& strApp, const QString& strSection, const QString& strKey)
{
    return openSection(strApp, strSection)->contains(strKey);
}

void SaveSetting(const QString& strApp, const QString& strSection, const QString& strKey,
                 const QString& strValue)
{
    const auto store = openSection(strApp, strSection);
    store->setValue(strKey, strValue);
    store->sync();
}

void UseSettingsFolder(const QString& folder)
{
    g_folder = folder;
}

} // namespace platform
