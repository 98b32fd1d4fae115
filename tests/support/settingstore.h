#pragma once

// The settings store of a test's own, and what a setting told: for the
// settings alone and for the windows that show them.

#include "app/settings.h"
#include "platform/settingsstore.h"

#include <QFileInfo>
#include <QList>
#include <QSettings>
#include <QTemporaryDir>

namespace uitest {

// The values a setting told with its Changed signals, in order.
template <typename T>
class Told {
public:
    explicit Told(const app::Setting<T>& setting)
    {
        QObject::connect(&setting, &app::SettingSignals::Changed, &setting,
                         [this, &setting] { m_values.append(setting.Value()); });
    }
    qsizetype count() const { return m_values.size(); }
    qsizetype size() const { return m_values.size(); }
    bool isEmpty() const { return m_values.isEmpty(); }
    const T& at(qsizetype i) const { return m_values.at(i); }
    void clear() { m_values.clear(); }

private:
    QList<T> m_values;
};

// Points the per-user store at a fresh directory for the life of the object.
class TempStore {
public:
    TempStore()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
#ifdef Q_OS_WIN
        // The registry has no directory to point at: the store is told to
        // keep its values in a file here, in the form it uses on Linux.
        platform::UseSettingsFolder(m_dir.path());
#endif
    }
    ~TempStore()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, qEnvironmentVariable("XDG_CONFIG_HOME"));
#ifdef Q_OS_WIN
        platform::UseSettingsFolder(qEnvironmentVariable("XDG_CONFIG_HOME"));
#endif
    }
    TempStore(const TempStore&) = delete;
    TempStore& operator=(const TempStore&) = delete;
    QString FilePath() const { return m_dir.filePath(QStringLiteral("Tesmarin.conf")); }
    bool Exists() const { return QFileInfo::exists(FilePath()); }
    // What the store holds for the Replace Port, read the way anyone would.
    QString Stored() const { return StoredAt(QStringLiteral("ReplacePort")); }
    void Put(const QString& text) const { PutAt(QStringLiteral("ReplacePort"), text); }
    // The same for any key of the program's section.
    QString StoredAt(const QString& key) const
    {
        QSettings s(FilePath(), QSettings::IniFormat);
        return s.value(QStringLiteral("Ostrel/") + key).toString();
    }
    bool Holds(const QString& key) const
    {
        QSettings s(FilePath(), QSettings::IniFormat);
        return s.contains(QStringLiteral("Ostrel/") + key);
    }
    void PutAt(const QString& key, const QString& text) const
    {
        QSettings s(FilePath(), QSettings::IniFormat);
        s.setValue(QStringLiteral("Ostrel/") + key, text);
    }

private:
    QTemporaryDir m_dir;
};

} // namespace uitest
