#include "autostart.h"

#include <QDir>
#include <QSettings>

namespace platform {

namespace {

const QString RunKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");

} // namespace

bool IsAutostartOn(const AutostartEntry& entry)
{
    const QSettings run(RunKey, QSettings::NativeFormat);
    return !run.value(entry.strName).toString().isEmpty();
}

bool SetAutostart(const AutostartEntry& entry, bool on)
{
    QSettings run(RunKey, QSettings::NativeFormat);
    if (on) {
        // Quoted, so that a path with blanks is read as one program.
        run.setValue(entry.strName, QString(u'"' + QDir::toNativeSeparators(entry.strProgram) + u'"'));
    } else {
        run.remove(entry.strName);
    }
    run.sync();
    return run.status() == QSettings::NoError && run.contains(entry.strName) == on;
}

} // namespace platform
