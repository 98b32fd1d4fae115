// The single instance's place on Unix: a runtime folder of this user alone,
// the socket a file in it.

#include "singleinstance_place.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::instance_place {

namespace {

// A directory that only this user can enter, and no symbolic link to one
// (another user could point a link in /tmp anywhere); made with mode 0700
// when create is set and it does not exist.
bool ownPrivateDirectory(const QString& path, bool create)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    const QByteArray native = QFile::encodeName(path);
    if (create && ::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

} // namespace

QString UserDirectory()
{
    // Qt's own fallback for an unusable runtime directory can end in an
    // empty path, and a bare socket name then lands in /tmp, one name for
    // every user of the machine.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (ownPrivateDirectory(runtime, false))
        return QDir::cleanPath(runtime);
    const QString fallback = QDir::tempPath() + QStringLiteral("/ostrel-") + QString::number(::getuid());
    if (ownPrivateDirectory(fallback, true))
        return fallback;
    return {};
}

QString ServerName(const QDir& directory)
{
    return directory.absoluteFilePath(QStringLiteral("ostrel.socket"));
}

} // namespace platform::instance_place
