// The single instance's place on Windows: the lock in the user's local
// application data, the socket a named pipe of the user's name.

#include "singleinstance_place.h"

#include <QStandardPaths>

namespace platform::instance_place {

QString UserDirectory(QString* whyNone)
{
    // Qt's runtime location on Windows is the home folder itself; the lock
    // belongs with the user's local (not roaming) application data, which
    // only the user (and the system's administrators) may enter.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Ostrel");
    if (QDir().mkpath(dir))
        return dir;
    if (whyNone)
        *whyNone = QDir::toNativeSeparators(dir) + QStringLiteral(" cannot be made");
    return {};
}

QString ServerName(const QDir&)
{
    // A named pipe lives in the session, not in a directory; the server
    // lets only this user's processes open it.
    return QStringLiteral("ostrel-") + qEnvironmentVariable("USERNAME");
}

} // namespace platform::instance_place
