#include "singleinstance.h"

#include "singleinstance_place.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace platform {

namespace {

constexpr int ClaimWithinMs = 2000;
constexpr int RetryAfterMs = 100;
constexpr int TalkWithinMs = 500;
const QByteArray ShowRequest = QByteArrayLiteral("show\n");
const QByteArray QuitRequest = QByteArrayLiteral("quit\n");
// The longest request, and one byte more to see what follows it.
const qsizetype PeekBytes = std::max(ShowRequest.size(), QuitRequest.size()) + 1;

} // namespace

InstanceRequest ReadInstanceRequest(QByteArrayView received)
{
    if (received.startsWith(ShowRequest))
        return InstanceRequest::Show;
    if (received.startsWith(QuitRequest))
        return InstanceRequest::Quit;
    // Undecided only while the bytes can still become a request.
    const bool canGrow = QByteArrayView(ShowRequest).startsWith(received) || QByteArrayView(QuitRequest).startsWith(received);
    return canGrow ? InstanceRequest::NeedMore : InstanceRequest::Other;
}

QString SingleInstance::UserDirectory()
{
    return instance_place::UserDirectory();
}

SingleInstance::SingleInstance(const QString& directory, QObject* parent)
    : QObject(parent)
{
    const QString place = directory.isEmpty() ? UserDirectory() : directory;
    if (place.isEmpty())
        return; // no lock, no socket: Claim answers First
    const QDir dir(place);
    m_lockPath = dir.filePath(QStringLiteral("ostrel.lock"));
    m_serverName = instance_place::ServerName(dir);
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
    switch (tellHolder(ShowRequest)) {
    case Holder::None:
        // Taken, or it cannot be made at all: either way this run is the one.
        if (m_lock)
            listen();
        return Outcome::First;
    case Holder::Told:
        return Outcome::Told;
    case Holder::Silent:
        break;
    }
    return Outcome::NoAnswer;
}

SingleInstance::QuitOutcome SingleInstance::AskToQuit()
{
    if (m_lockPath.isEmpty())
        return QuitOutcome::NotRunning;
    switch (tellHolder(QuitRequest)) {
    case Holder::None:
        m_lock.reset();
        return QuitOutcome::NotRunning;
    case Holder::Silent:
        return QuitOutcome::NoAnswer;
    case Holder::Told:
        break;
    }
    // Its end is done when it gives the lock up, last of all.
    const QDeadlineTimer deadline(QuitWithinMs);
    while (heldByAnother()) {
        if (deadline.hasExpired())
            return QuitOutcome::StillRunning;
        QThread::msleep(RetryAfterMs);
    }
    m_lock.reset();
    return QuitOutcome::Ended;
}

SingleInstance::Holder SingleInstance::tellHolder(const QByteArray& request)
{
    const QDeadlineTimer deadline(ClaimWithinMs);
    for (;;) {
        if (!heldByAnother())
            return Holder::None;
        // The holder may be between taking the lock and listening.
        if (tell(request))
            return Holder::Told;
        if (deadline.hasExpired())
            return Holder::Silent;
        QThread::msleep(RetryAfterMs);
    }
}

bool SingleInstance::heldByAnother()
{
    m_lock = std::make_unique<QLockFile>(m_lockPath);
    // A lock is stale only when the process it names is gone, never by age:
    // the first instance may run for weeks.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return false;
    const bool held = m_lock->error() == QLockFile::LockFailedError;
    m_lock.reset();
    return held;
}

bool SingleInstance::tell(const QByteArray& request)
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(TalkWithinMs))
        return false;
    socket.write(request);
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
    switch (ReadInstanceRequest(socket->peek(PeekBytes))) {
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
    case InstanceRequest::Quit:
        socket->disconnectFromServer();
        emit QuitRequested();
        return;
    }
}

} // namespace platform
