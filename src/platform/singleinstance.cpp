#include "singleinstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {

namespace {

constexpr int ClaimWithinMs = 2000;
constexpr int RetryAfterMs = 100;
constexpr int TalkWithinMs = 500;
const QByteArray ShowRequest = QByteArrayLiteral("show\n");

#ifdef Q_OS_UNIX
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
#endif

} // namespace

InstanceRequest ReadInstanceRequest(QByteArrayView received)
{
    if (received.startsWith(ShowRequest))
        return InstanceRequest::Show;
    // Undecided only while the bytes can still become the request.
    return QByteArrayView(ShowRequest).startsWith(received) ? InstanceRequest::NeedMore : InstanceRequest::Other;
}

QString SingleInstance::UserDirectory()
{
#ifdef Q_OS_UNIX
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
#elif defined(Q_OS_WIN)
    // Qt's runtime location on Windows is the home folder itself; the lock
    // belongs with the user's local (not roaming) application data.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Ostrel");
    return QDir().mkpath(dir) ? dir : QString();
#else
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
#endif
}

SingleInstance::SingleInstance(const QString& directory, QObject* parent)
    : QObject(parent)
{
    const QString place = directory.isEmpty() ? UserDirectory() : directory;
    if (place.isEmpty())
        return; // no lock, no socket: Claim answers First
    const QDir dir(place);
    m_lockPath = dir.filePath(QStringLiteral("ostrel.lock"));
#ifdef Q_OS_WIN
    // A named pipe, which lives in the session, not in a directory.
    m_serverName = QStringLiteral("ostrel-") + qEnvironmentVariable("USERNAME");
#else
    m_serverName = dir.absoluteFilePath(QStringLiteral("ostrel.socket"));
#endif
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lock)
        m_lock->unlock();
}

SingleInstance::Outcome SingleInstance::Claim()
{
    if (m_lockPath.isEmpty())
        return Outcome::First;
    m_lock = std::make_unique<QLockFile>(m_lockPath);
    // A lock is stale only when the process it names is gone, never by age:
    // the first instance may run for weeks.
    m_lock->setStaleLockTime(0);
    const QDeadlineTimer deadline(ClaimWithinMs);
    for (;;) {
        if (m_lock->tryLock(0)) {
            listen();
            return Outcome::First;
        }
        if (m_lock->error() != QLockFile::LockFailedError) {
            m_lock.reset();
            return Outcome::First;
        }
        // The holder may be between taking the lock and listening.
        if (tell())
            return Outcome::Told;
        if (deadline.hasExpired())
            break;
        QThread::msleep(RetryAfterMs);
    }
    m_lock.reset();
    return Outcome::NoAnswer;
}

bool SingleInstance::tell()
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(TalkWithinMs))
        return false;
    socket.write(ShowRequest);
    if (!socket.waitForBytesWritten(TalkWithinMs))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(TalkWithinMs);
    return true;
}

void SingleInstance::listen()
{
    // A socket file left by a killed instance would make listen fail.
    QLocalServer::removeServer(m_serverName);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection())
            take(socket);
    });
    if (!m_server->listen(m_serverName)) {
        delete m_server;
        m_server = nullptr;
    }
}

void SingleInstance::take(QLocalSocket* socket)
{
    if (m_open >= MaxRequests) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    ++m_open;
    connect(socket, &QObject::destroyed, this, [this] { --m_open; });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onRequest(socket); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A request is one short line; a peer that has not sent it by now is
    // not making one.
    QTimer::singleShot(RequestWithinMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    onRequest(socket);
}

void SingleInstance::onRequest(QLocalSocket* socket)
{
    switch (ReadInstanceRequest(socket->peek(ShowRequest.size() + 1))) {
    case InstanceRequest::NeedMore:
        return;
    case InstanceRequest::Other:
        socket->abort();
        socket->deleteLater();
        return;
    case InstanceRequest::Show:
        socket->disconnectFromServer();
        emit ShowRequested();
        return;
    }
}

} // namespace platform
