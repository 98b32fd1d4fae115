// The single instance's place on Unix: a runtime folder of this user alone,
// the socket a file in it.

#include "singleinstance_place.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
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
    if (ownPrivateDirectory(fallback, true, &fallbackWhy))
        return fallback;
    if (whyNone)
        *whyNone = (runtime.isEmpty() ? QStringLiteral("XDG_RUNTIME_DIR is not set")
                                      : QStringLiteral("XDG_RUNTIME_DIR: ") + runtimeWhy)
            + QStringLiteral("; ") + fallbackWhy;
    return {};
}

QString ServerName(const QDir& directory)
{
    return directory.absoluteFilePath(QStringLiteral("ostrel.socket"));
}

} // namespace platform::instance_place
