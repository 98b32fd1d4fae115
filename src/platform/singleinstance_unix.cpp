// The single instance's place on Unix: a runtime folder of this user alone,
// the socket a file in it.

#include "singleinstance_place.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::instance_place {

namespace {

// A directory that only this user can enter, and no symbolic link to one
// (another user could point a link in /tmp anywhere); made with mode 0700
// when create is set and it does not exist. When it is none, why says what
// it is instead.
bool ownPrivateDirectory(const QString& path, bool create, QString* why = nullptr)
{
    const auto fails = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return fails(QStringLiteral("no absolute path"));
    const QByteArray native = QFile::encodeName(path);
    if (create && ::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return fails(path + QStringLiteral(" cannot be made: ") + QString::fromLocal8Bit(std::strerror(errno)));
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0)
        return fails(path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(info.st_mode))
        return fails(path + QStringLiteral(" is not a directory"));
    if (info.st_uid != ::getuid())
        return fails(path + QStringLiteral(" belongs to another user (user id ") + QString::number(info.st_uid) + u')');
    if ((info.st_mode & 077) != 0)
        return fails(path + QStringLiteral(" is open to other users"));
    return true;
}

// A socket's path that does not fit the address of a Unix socket cannot
// be listened on. Qt (6.4) refuses a path of 107 bytes too, though it
// would fit with its terminating zero: a path is at most 106 bytes.
bool socketFits(const QString& directory, QString* why)
{
    const QString socket = ServerName(QDir(directory));
    if (QFile::encodeName(socket).size() + 1 < qsizetype(sizeof(sockaddr_un::sun_path)))
        return true;
    *why = socket + QStringLiteral(" is too long for a local socket");
    return false;
}

// The nearest folder at or above path that exists belongs to this user: a
// cache folder made from there is this user's too. A run as another user
// that kept this user's HOME (sudo -E) makes nothing in this user's home.
bool nearestFolderIsOwn(const QString& path, QString* why)
{
    QString at = QDir::cleanPath(path);
    struct stat info {};
    while (::stat(QFile::encodeName(at).constData(), &info) != 0) {
        const QString up = QFileInfo(at).path();
        if (up == at)
            break;
        at = up;
    }
    if (info.st_uid == ::getuid())
        return true;
    *why = at + QStringLiteral(" belongs to another user (user id ") + QString::number(info.st_uid) + u')';
    return false;
}

} // namespace

QString UserDirectory(QString* whyNone)
{
    // Qt's own fallback for an unusable runtime directory can end in an
    // empty path, and a bare socket name then lands in /tmp, one name for
    // every user of the machine.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString runtimeWhy;
    if (ownPrivateDirectory(runtime, false, &runtimeWhy))
        return QDir::cleanPath(runtime);
    const QString fallback = QDir::tempPath() + QStringLiteral("/ostrel-") + QString::number(::getuid());
    QString fallbackWhy;
    if (ownPrivateDirectory(fallback, true, &fallbackWhy) && socketFits(fallback, &fallbackWhy))
        return fallback;
    // Anyone may make a name in the temporary directory first; the user's
    // cache folder is the user's own. The user id is in the name because a
    // home folder can be shared (sudo keeping HOME): each user has a folder.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    QString homeWhy = QStringLiteral("no cache folder in the home folder");
    if (!cache.isEmpty()) {
        const QString home = QDir::cleanPath(cache) + QStringLiteral("/ostrel-") + QString::number(::getuid());
        if (nearestFolderIsOwn(cache, &homeWhy)) {
            if (!QDir().mkpath(cache))
                homeWhy = QDir::cleanPath(cache) + QStringLiteral(" cannot be made");
            else if (ownPrivateDirectory(home, true, &homeWhy) && socketFits(home, &homeWhy))
                return home;
        }
    }
    if (whyNone)
        *whyNone = (runtime.isEmpty() ? QStringLiteral("XDG_RUNTIME_DIR is not set")
                                      : QStringLiteral("XDG_RUNTIME_DIR: ") + runtimeWhy)
            + QStringLiteral("; ") + fallbackWhy + QStringLiteral("; ") + homeWhy;
    return {};
}

QString ServerName(const QDir& directory)
{
    return directory.absoluteFilePath(QStringLiteral("ostrel.socket"));
}

} // namespace platform::instance_place
