#include "sockets.h"

#include "ports.h"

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
#include <QFile>
#include <QtEndian>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <optional>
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

#ifdef Q_OS_LINUX
namespace {

// An IPv4 end point as /proc/net/tcp writes it: the address as the
// machine's 32-bit word in hexadecimal, a colon, the port in hexadecimal.
QByteArray procEndPoint(const QHostAddress& address, quint16 port)
{
    // The word is the address's bytes in network order, read in the machine's order.
    const quint32 word = qToBigEndian(address.toIPv4Address());
    return QByteArray::number(word, 16).toUpper().rightJustified(8, '0') + ':' +
           QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
}

constexpr quint8 TimeWaitState = 6; // a closed socket's remains: they name no owner

// The owner of the IPv4 TCP socket with the given local and remote ends
// (addresses and ports in host order), asked of the kernel by that exact
// pair (sock_diag): -1 when there is no such socket, nullopt when the kernel
// does not answer the question (no sock_diag for TCP).
std::optional<qint64> ownerBySockDiag(quint32 localV4, quint16 localPort, quint32 remoteV4, quint16 remotePort)
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return std::nullopt;
    const timeval patience{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    // Found as the socket a packet from dst to src would reach: src is the
    // wanted socket's own end.
    message.request.id.idiag_src[0] = qToBigEndian(localV4);
    message.request.id.idiag_sport = qToBigEndian(localPort);
    message.request.id.idiag_dst[0] = qToBigEndian(remoteV4);
    message.request.id.idiag_dport = qToBigEndian(remotePort);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) !=
        ssize_t(sizeof message)) {
        ::close(fd);
        return std::nullopt;
    }
    alignas(nlmsghdr) char buffer[8192];
    ssize_t got;
    do {
        got = ::recv(fd, buffer, sizeof buffer, 0);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    if (got < 0)
        return std::nullopt;
    // NLMSG_OK spelt out: the macro compares an int with the unsigned length.
    const auto received = size_t(got);
    const auto* reply = reinterpret_cast<const nlmsghdr*>(buffer);
    if (received < sizeof(nlmsghdr) || reply->nlmsg_len < sizeof(nlmsghdr) || reply->nlmsg_len > received)
        return std::nullopt;
    if (reply->nlmsg_type == NLMSG_ERROR) {
        // "No such socket" and "no TCP handler" both read ENOENT: let the
        // table decide.
        return std::nullopt;
    }
    if (reply->nlmsg_type != SOCK_DIAG_BY_FAMILY || reply->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return std::nullopt;
    const auto* info = static_cast<const inet_diag_msg*>(NLMSG_DATA(reply));
    if (info->idiag_state == TimeWaitState)
        return -1;
    return qint64(info->idiag_uid);
}

// The owner of the socket whose local end is local and remote end remote,
// as /proc/net/tcp lists it, or -1. The table is read in pieces, and a
// socket that comes or goes meanwhile can make the listing skip a row.
qint64 ownerOf(const QByteArray& local, const QByteArray& remote)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    // Columns: sl local_address rem_address st tx:rx tr:when retrnsmt uid ...
    table.readLine(); // the heading
    for (;;) {
        const QByteArray row = table.readLine();
        if (row.isEmpty())
            return -1;
        const QList<QByteArray> fields = row.simplified().split(' ');
        if (fields.size() < 8 || fields[1] != local || fields[2] != remote)
            continue;
        if (fields[3].toUInt(nullptr, 16) == TimeWaitState)
            return -1;
        bool ok = false;
        const qint64 uid = fields[7].toLongLong(&ok);
        return ok ? uid : -1;
    }
}

} // namespace
#endif

bool ListenSocket::RequestFromThisUser(qint32 requestId) const
{
    auto it = m_pending.find(requestId);
    if (it == m_pending.end() || !it->second)
        return false;
#ifdef Q_OS_LINUX
    const QTcpSocket& socket = *it->second;
    bool isV4 = false;
    socket.peerAddress().toIPv4Address(&isV4);
    if (!isV4)
        return false;
    // The peer's socket: its local end is our remote one and the other way round.
    std::optional<qint64> owner = ownerBySockDiag(socket.peerAddress().toIPv4Address(), socket.peerPort(),
                                                  socket.localAddress().toIPv4Address(), socket.localPort());
    if (!owner)
        owner = ownerOf(procEndPoint(socket.peerAddress(), socket.peerPort()),
                        procEndPoint(socket.localAddress(), socket.localPort()));
    return *owner >= 0 && *owner == qint64(::geteuid());
#else
    return true;
#endif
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
    connect(socket, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError error) { emit Error(m_index, int(error), m_socket->errorString()); });
    connect(socket, &QTcpSocket::bytesWritten, this, [this](qint64 n) { emit SendProgress(m_index, n); });
    // Qt drops socket options set before the connection exists.
    connect(socket, &QTcpSocket::connected, this, &StreamSocket::applyLowDelay);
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

void StreamSocket::Connect(const QString& host, qint32 port)
{
    if (!m_socket)
        attach(new QTcpSocket(this));
    // The connect is started from the event loop so that a failure found at
    // once still arrives as an event after this call has returned.
    QMetaObject::invokeMethod(
        this,
        [this, host, port] {
            if (!m_socket)
                return;
            if (!FitsPortField(port)) {
                emit Error(m_index, int(QAbstractSocket::UnknownSocketError), QStringLiteral("Port out of range"));
                return;
            }
            m_socket->connectToHost(host, static_cast<quint16>(port));
        },
        Qt::QueuedConnection);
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
