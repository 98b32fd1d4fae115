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

constexpr int RetryAfterMs = 100;
constexpr int TalkWithinMs = 500;
const QByteArray ShowRequest = QByteArrayLiteral("show\n");
const QByteArray QuitRequest = QByteArrayLiteral("quit\n");
const QByteArray ShownAnswer = QByteArrayLiteral("shown\n");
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

QString SingleInstance::UserDirectory(QString* whyNone)
{
    return instance_place::UserDirectory(whyNone);
}

SingleInstance::SingleInstance(const QString& directory, QObject* parent)
    : QObject(parent)
{
    QString whyNone;
    const QString place = directory.isEmpty() ? UserDirectory(&whyNone) : directory;
    if (place.isEmpty()) {
        m_problem = QStringLiteral("no place for the one-instance lock that only this user can reach: ") + whyNone;
        return;
    }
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
    // A start that cannot tell whether another runs does not run: two
    // programs would share the ports and the router's forwardings.
    if (m_lockPath.isEmpty())
        return Outcome::NoPlace;
    const QDeadlineTimer deadline(QuitWithinMs);
    Answer heard = Answer::NotListening;
    for (;;) {
        switch (lock()) {
        case Lock::Taken:
            listen();
            return Outcome::First;
        case Lock::Unusable:
            return Outcome::NoPlace;
        case Lock::Held:
            break;
        }
        // The holder may be between taking the lock and listening. Once it
        // has taken the request it is not asked again: a version that did
        // not answer may have shown its window already.
        if (heard == Answer::NotListening) {
            heard = ask(ShowRequest);
            if (heard == Answer::Shown)
                return Outcome::Told;
        }
        if (deadline.hasExpired())
            return heard == Answer::NotListening ? Outcome::NoAnswer : Outcome::Unanswered;
        QThread::msleep(RetryAfterMs);
    }
}

SingleInstance::QuitOutcome SingleInstance::AskToQuit()
{
    if (m_lockPath.isEmpty())
        return QuitOutcome::NoPlace;
    // Its end is done when it gives the lock up, last of all. One that is
    // already ending takes no request, and is waited for all the same.
    const QDeadlineTimer deadline(QuitWithinMs);
    bool held = false;
    bool asked = false;
    for (;;) {
        switch (lock()) {
        case Lock::Taken:
            m_lock.reset();
            return held ? QuitOutcome::Ended : QuitOutcome::NotRunning;
        case Lock::Unusable:
            return QuitOutcome::NoPlace;
        case Lock::Held:
            held = true;
            break;
        }
        // An instance that took the request without an answer may still
        // act on it (one stopped for a while, or of a version that did not
        // answer); it is not asked twice.
        if (!asked)
            asked = ask(QuitRequest) != Answer::NotListening;
        if (deadline.hasExpired())
            return asked ? QuitOutcome::StillRunning : QuitOutcome::NoAnswer;
        QThread::msleep(RetryAfterMs);
    }
}

SingleInstance::Lock SingleInstance::lock()
{
    m_lock = std::make_unique<QLockFile>(m_lockPath);
    // A lock is stale only when the process it names is gone, never by age:
    // the first instance may run for weeks.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return Lock::Taken;
    const QLockFile::LockError error = m_lock->error();
    m_lock.reset();
    if (error == QLockFile::LockFailedError)
        return Lock::Held;
    m_problem = QStringLiteral("the one-instance lock ") + QDir::toNativeSeparators(m_lockPath)
        + (error == QLockFile::PermissionError ? QStringLiteral(" cannot be made: permission denied")
                                               : QStringLiteral(" cannot be made"));
    return Lock::Unusable;
}

SingleInstance::Answer SingleInstance::ask(const QByteArray& request)
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(TalkWithinMs))
        return Answer::NotListening;
    socket.write(request);
    if (!socket.waitForBytesWritten(TalkWithinMs))
        return Answer::NotListening;
    // The answer is one short line; the holder may also close without one
    // (a quit request, its end came first, or it is of a version that did
    // not answer).
    QByteArray line;
    const QDeadlineTimer deadline(AnswerWithinMs);
    while (!line.contains('\n') && line.size() < ShownAnswer.size()) {
        if (socket.bytesAvailable() > 0) {
            line += socket.read(ShownAnswer.size() - line.size());
            continue;
        }
        if (socket.state() != QLocalSocket::ConnectedState || deadline.hasExpired())
            break;
        socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    }
    socket.abort();
    return line == ShownAnswer ? Answer::Shown : Answer::None;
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
        // Taken while the end runs (it began in this turn of the loop):
        // closed unanswered, and the asking side waits for the lock.
        if (m_ending) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        // The request is done with: what else the peer sends is not read.
        // The answer goes out before the window comes up (that may take a
        // while, and under Wine it breaks the connection it came on), and
        // the peer closes once it has read it (the request's time limit
        // closes it otherwise): closing from this side could throw the
        // line away before it is read, as a Windows pipe's disconnect does.
        disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
        socket->write(ShownAnswer);
        socket->flush();
        emit ShowRequested();
        return;
    case InstanceRequest::Quit:
        // No answer: the asking side waits for the lock, whatever it hears.
        socket->disconnectFromServer();
        if (!m_ending)
            emit QuitRequested();
        return;
    }
}

void SingleInstance::SetEnding()
{
    if (m_ending)
        return;
    m_ending = true;
    // No further request is taken; the lock stays until the end, so that a
    // later start waits for it.
    if (m_server)
        m_server->close();
}

} // namespace platform
