#include "sockets.h"

#include "text/ports.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <set>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/socket.h>
#endif
#ifdef Q_OS_LINUX
#include <poll.h>
#endif

namespace platform {

namespace {
constexpr qint64 PendingReadLimit = 64 * 1024;
constexpr int LingerMs = 30000;
constexpr int AcceptRetryMs = 250;

// The connections of destroyed elements that are still sending.
std::set<QTcpSocket*>& lingering()
{
    static std::set<QTcpSocket*> sockets;
    return sockets;
}
} // namespace

qint64 LingeringBytesToWrite()
{
    qint64 total = 0;
    for (const QTcpSocket* socket : lingering())
        total += socket->bytesToWrite();
    return total;
}

ListenSocket::ListenSocket(int index, QObject* parent)
    : QObject(parent)
    , m_index(index)
{
}

ListenSocket::~ListenSocket()
{
    shutDown();
}

bool ListenSocket::Listen()
{
    if (!m_server) {
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, &ListenSocket::onNewConnection);
        // Qt pauses the server itself when the system refuses to hand over a
        // connection; try again after a moment, not at once (a full
        // descriptor table would make that a busy loop).
        connect(m_server, &QTcpServer::acceptError, this, [this] {
            m_server->pauseAccepting();
            QTimer::singleShot(AcceptRetryMs, this, [this] {
                if (m_server && !m_paused)
                    m_server->resumeAccepting();
            });
        });
    }
    if (m_server->isListening())
        return true;
    if (!FitsPortField(m_port))
        return false;
    const bool listening = m_server->listen(QHostAddress::LocalHost, static_cast<quint16>(m_port));
    if (listening && m_paused)
        m_server->pauseAccepting();
    return listening;
}

void ListenSocket::Close()
{
    if (m_server)
        m_server->close();
}

bool ListenSocket::IsListening() const
{
    return m_server && m_server->isListening();
}

void ListenSocket::Pause()
{
    m_paused = true;
    if (m_server)
        m_server->pauseAccepting();
}

void ListenSocket::Resume()
{
    m_paused = false;
    if (m_server)
        m_server->resumeAccepting();
}

void ListenSocket::shutDown()
{
    Close();
    for (auto& [id, socket] : m_pending) {
        if (socket) {
            socket->abort();
            socket->deleteLater();
        }
    }
    m_pending.clear();
}

QString ListenSocket::RemoteHostIP(qint32 requestId) const
{
    auto it = m_pending.find(requestId);
    if (it == m_pending.end() || !it->second)
        return {};
    QHostAddress peer = it->second->peerAddress();
    // A dual-stack socket may report an IPv4 peer in its mapped IPv6 form.
    bool isV4 = false;
    const quint32 v4 = peer.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : peer.toString();
}

PeerOwner ListenSocket::RequestOwner(qint32 requestId) const
{
    auto it = m_pending.find(requestId);
    if (it == m_pending.end() || !it->second)
        return PeerOwner::NotThisUser;
    const QTcpSocket& socket = *it->second;
    return OwnerOfPeer(socket.peerAddress(), socket.peerPort(), socket.localAddress(), socket.localPort());
}

void ListenSocket::Refuse(qint32 requestId)
{
    if (QTcpSocket* socket = TakeRequest(requestId)) {
        socket->abort();
        socket->deleteLater();
    }
}

QTcpSocket* ListenSocket::TakeRequest(qint32 requestId)
{
    auto it = m_pending.find(requestId);
    if (it == m_pending.end())
        return nullptr;
    QTcpSocket* socket = it->second;
    m_pending.erase(it);
    return socket;
}

void ListenSocket::onNewConnection()
{
    // Each request is announced as soon as it is taken from the server, so a
    // request that arrives while another request's handler runs the event
    // loop is handled there and then.
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        if (!socket)
            break;
        socket->setParent(this);
        // Until it is accepted nobody reads it; keep what the client may
        // already send from growing without bound.
        socket->setReadBufferSize(PendingReadLimit);
        const qint32 id = m_nextRequestId++;
        if (m_nextRequestId <= 0)
            m_nextRequestId = 1;
        m_pending.emplace(id, socket);
        QPointer<ListenSocket> self(this);
        emit ConnectionRequest(m_index, id);
        if (!self)
            return;
        Refuse(id); // neither accepted nor refused: never leak it
    }
}

StreamSocket::StreamSocket(int index, QObject* parent)
    : QObject(parent)
    , m_index(index)
{
}

StreamSocket::~StreamSocket()
{
    shutDown();
}

void StreamSocket::attach(QTcpSocket* socket)
{
    m_socket = socket;
    socket->setParent(this);
    socket->setReadBufferSize(m_readBufferSize);
    connect(socket, &QTcpSocket::readyRead, this, [this] { emit DataArrival(m_index, BytesAvailable()); });
    connect(socket, &QTcpSocket::disconnected, this, [this] { emit Close(m_index); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (!tryNextAddress())
            emit Error(m_index, int(error), m_socket->errorString());
    });
    connect(socket, &QTcpSocket::bytesWritten, this, [this](qint64 n) { emit SendProgress(m_index, n); });
    // Qt drops socket options set before the connection exists.
    connect(socket, &QTcpSocket::connected, this, &StreamSocket::applyLowDelay);
    // A failure after this is the connection's, not one address's.
    connect(socket, &QTcpSocket::connected, this, [this] { m_untried.clear(); });
    applyLowDelay();
}

void StreamSocket::applyLowDelay()
{
    // A new connection starts with the delay on; only a change needs a call.
    if (m_lowDelay && m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

bool StreamSocket::IsLowDelay() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState
        && m_socket->socketOption(QAbstractSocket::LowDelayOption).toInt() != 0;
}

bool StreamSocket::PeerHasClosed() const
{
#ifdef Q_OS_LINUX
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    // POLLRDHUP is raised by the FIN itself, not by reading up to it.
    pollfd watch{int(m_socket->socketDescriptor()), POLLRDHUP, 0};
    return ::poll(&watch, 1, 0) > 0 && (watch.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
#else
    return false;
#endif
}

void StreamSocket::SetLowDelay(bool on)
{
    const bool wasOn = m_lowDelay;
    m_lowDelay = on;
    if (on)
        applyLowDelay();
    else if (wasOn && m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 0);
}

void StreamSocket::Connect(const QList<QHostAddress>& addresses, qint32 port, const QString& strNoAddress)
{
    if (!m_socket)
        attach(new QTcpSocket(this));
    m_untried = addresses;
    // The connect is started from the event loop so that a failure found at
    // once still arrives as an event after this call has returned.
    QMetaObject::invokeMethod(
        this,
        [this, port, strNoAddress] {
            if (!m_socket)
                return;
            if (!FitsPortField(port)) {
                m_untried.clear();
                emit Error(m_index, int(QAbstractSocket::UnknownSocketError), QStringLiteral("Port out of range"));
                return;
            }
            if (m_untried.isEmpty()) {
                emit Error(m_index, int(QAbstractSocket::HostNotFoundError), strNoAddress);
                return;
            }
            m_port = static_cast<quint16>(port);
            m_socket->connectToHost(m_untried.takeFirst(), m_port);
        },
        Qt::QueuedConnection);
}

bool StreamSocket::tryNextAddress()
{
    if (m_untried.isEmpty() || !m_socket || m_socket->state() == QAbstractSocket::ConnectedState)
        return false;
    // Not from inside the socket's own report of the failure.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_socket || m_untried.isEmpty())
                return;
            m_socket->abort();
            m_socket->connectToHost(m_untried.takeFirst(), m_port);
        },
        Qt::QueuedConnection);
    return true;
}

bool StreamSocket::IsConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

bool StreamSocket::Accept(ListenSocket& listener, qint32 requestId)
{
    QTcpSocket* socket = listener.TakeRequest(requestId);
    if (!socket)
        return false;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
    }
    attach(socket);
    // Bytes or a hang-up that came in while the request waited were taken in
    // by Qt without anyone listening; announce them now.
    QPointer<QTcpSocket> guard(socket);
    QMetaObject::invokeMethod(
        this,
        [this, guard] {
            if (!guard || guard != m_socket)
                return;
            if (guard->bytesAvailable() > 0)
                emit DataArrival(m_index, guard->bytesAvailable());
            if (guard && guard == m_socket && guard->state() == QAbstractSocket::UnconnectedState)
                emit Close(m_index);
        },
        Qt::QueuedConnection);
    return true;
}

bool StreamSocket::SendData(const QByteArray& data)
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    qint64 sent = 0;
#ifdef Q_OS_UNIX
    // With nothing queued the bytes go to the system at once. Qt's own path
    // would switch its write notifier on and off around the write, and each
    // switch wakes the event loop once more: two extra wake-ups per arrival.
    // What the system does not take now is queued behind, in order.
    if (m_socket->bytesToWrite() == 0 && !data.isEmpty()) {
        const int fd = int(m_socket->socketDescriptor());
        ssize_t n;
        do {
            n = ::send(fd, data.constData(), size_t(data.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        sent = n > 0 ? n : 0;
    }
#endif
    const qint64 rest = data.size() - sent;
    if (rest > 0 && m_socket->write(data.constData() + sent, rest) != rest)
        return false;
    m_bytesSent += data.size();
    return true;
}

void StreamSocket::Flush()
{
    if (m_socket)
        m_socket->flush();
}

QByteArray StreamSocket::GetData()
{
    return m_socket ? m_socket->readAll() : QByteArray();
}

qint64 StreamSocket::GetData(char* data, qint64 maxSize)
{
    const qint64 got = m_socket ? m_socket->read(data, maxSize) : 0;
    return got > 0 ? got : 0;
}

qint64 StreamSocket::BytesAvailable() const
{
    return m_socket ? m_socket->bytesAvailable() : 0;
}

qint64 StreamSocket::BytesToWrite() const
{
    return m_socket ? m_socket->bytesToWrite() : 0;
}

void StreamSocket::SetReadBufferSize(qint64 size)
{
    m_readBufferSize = size;
    if (m_socket)
        m_socket->setReadBufferSize(size);
}

void StreamSocket::shutDown()
{
    if (!m_socket)
        return;
    QTcpSocket* socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() > 0) {
        // Bytes already relayed to this peer still go out before the
        // connection ends; a peer that does not take them within the linger
        // time is cut off.
        socket->setParent(QCoreApplication::instance());
        lingering().insert(socket);
        connect(socket, &QObject::destroyed, QCoreApplication::instance(), [socket] { lingering().erase(socket); });
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(LingerMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        socket->disconnectFromHost();
        return;
    }
    socket->abort();
    socket->deleteLater();
}

} // namespace platform
