#include "singleinstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

namespace platform {

namespace {

constexpr int ClaimWithinMs = 2000;
constexpr int RetryAfterMs = 100;
constexpr int TalkWithinMs = 500;
const QByteArray ShowRequest = QByteArrayLiteral("show\n");

QString defaultDirectory()
{
#ifdef Q_OS_WIN
    // Qt's runtime location on Windows is the home folder itself; the lock
    // belongs with the user's local (not roaming) application data.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Ostrel");
    QDir().mkpath(dir);
    return dir;
#else
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
#endif
}

} // namespace

SingleInstance::SingleInstance(const QString& directory, QObject* parent)
    : QObject(parent)
{
    const QDir dir(directory.isEmpty() ? defaultDirectory() : directory);
    m_lockPath = dir.filePath(QStringLiteral("ostrel.lock"));
#ifdef Q_OS_WIN
    // A named pipe, which lives in the session, not in a directory.
    m_serverName = QStringLiteral("ostrel-") + qEnvironmentVariable("USERNAME");
#else
    m_serverName = dir.filePath(QStringLiteral("ostrel.socket"));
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
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onRequest(socket); });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            onRequest(socket);
        }
    });
    if (!m_server->listen(m_serverName)) {
        delete m_server;
        m_server = nullptr;
    }
}

void SingleInstance::onRequest(QLocalSocket* socket)
{
    if (!socket->canReadLine()) {
        // Anything longer than a request is not one.
        if (socket->bytesAvailable() > ShowRequest.size())
            socket->abort();
        return;
    }
    const bool show = socket->readLine() == ShowRequest;
    socket->disconnectFromServer();
    if (show)
        emit ShowRequested();
}

} // namespace platform
