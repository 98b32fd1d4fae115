#include "autostart.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace platform {

namespace {

QString autostartFolder()
{
    // QStandardPaths follows XDG_CONFIG_HOME and falls back to ~/.config.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

QString entryPath(const AutostartEntry& entry)
{
    return autostartFolder() + u'/' + entry.strId + QStringLiteral(".desktop");
}

// The program as one argument of a desktop entry's Exec key, by the
// freedesktop.org rules for that key: quoted when it holds a reserved
// character, with ", `, $ and \ escaped inside the quotes; % doubled in any
// case.
QString execArgument(const QString& strProgram)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString argument = strProgram;
    argument.replace(u'%', QStringLiteral("%%"));
    bool quote = false;
    for (QChar c : argument)
        quote = quote || reserved.contains(c);
    if (!quote)
        return argument;
    QString quoted = QStringLiteral("\"");
    for (QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    return quoted + u'"';
}

// A value of type string: \ and the control characters escaped. It is
// applied over the Exec quoting, as a reader undoes it first.
QString stringValue(const QString& strText)
{
    QString value;
    for (QChar c : strText) {
        if (c == u'\\')
            value += QStringLiteral("\\\\");
        else if (c == u'\n')
            value += QStringLiteral("\\n");
        else if (c == u'\t')
            value += QStringLiteral("\\t");
        else if (c == u'\r')
            value += QStringLiteral("\\r");
        else
            value += c;
    }
    return value;
}

// Whether the [Desktop Entry] group of the file says Hidden=true: the
// session then treats the entry as deleted.
bool markedHidden(QFile& file)
{
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (inMainGroup && equals > 0 && QStringView(line).left(equals).trimmed() == QLatin1String("Hidden"))
            return QStringView(line).sliced(equals + 1).trimmed() == QLatin1String("true");
    }
    return false;
}

} // namespace

bool IsAutostartOn(const AutostartEntry& entry)
{
    QFile file(entryPath(entry));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return !markedHidden(file);
}

bool SetAutostart(const AutostartEntry& entry, bool on)
{
    const QString path = entryPath(entry);
    if (!on)
        return !QFile::exists(path) || QFile::remove(path);
    if (!QDir().mkpath(autostartFolder()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=%1\n"
                                        "Comment=Starts %1 in the notification area when you log in\n"
                                        "Exec=%2\n"
                                        "TryExec=%3\n"
                                        "Icon=%4\n"
                                        "Terminal=false\n")
                             .arg(stringValue(entry.strName), stringValue(execArgument(entry.strProgram)),
                                  stringValue(entry.strProgram), stringValue(entry.strId));
    file.write(text.toUtf8());
    return file.commit();
}

} // namespace platform
