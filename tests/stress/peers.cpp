/*
 * Runs checked conversations over loopback sockets, together with the event loop turns that move
 * them. A peer writes its outgoing Stream piece by piece, topping up the socket each time
 * bytesWritten reports progress, and hands arriving bytes to a StreamCheck. A client has both
 * streams from the start, while an accepted peer first collects the hello and builds them from the
 * id in it. Nothing moves unless the caller keeps the event loop turning, which is what
 * pumpUntil() and pumpFor() do.
 */
#include "peers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>

namespace stress {

namespace {
constexpr qsizetype ReadChunk = 256 * KiB;
constexpr qsizetype WriteChunk = 64 * KiB;
}

bool pumpUntil(const std::function<bool()>& pred, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // Wakes the wait below now and then, so the deadline is seen even when
    // nothing else happens.
    QTimer wake;
    wake.start(20);
    // The condition is looked at before the first wait, so one that already holds returns without
    // processing any event.
    while (!pred()) {
        if (clock.elapsed() > timeoutMs)
            return pred();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void pumpFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    // The timer never ticks later than the requested time: pumpFor(5) wakes after 5 ms, not 20.
    wake.start(std::min(ms, 20));
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    flushDeferred();
}

void flushDeferred()
{
    for (int round = 0; round < 5; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // processEvents() alone does not carry out deleteLater() when called outside a running
        // event loop, so these events are sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

int OpenFdCount()
{
    // The directory listing holds one descriptor of its own while it runs.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size()) - 1;
}

void RaiseFdLimit(long want)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= rlim_t(want))
        return;
    // With a soft limit of 1024, a hard limit of 4096 and want 8192, the new soft limit is 4096.
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, rlim_t(want));
    setrlimit(RLIMIT_NOFILE, &limit);
}

StreamPeer::StreamPeer(Kind kind, quint32 id, quint16 port, qsizetype bytesUp, qsizetype bytesDown)
    : m_kind(kind)
    , m_bytesUp(bytesUp)
    , m_bytesDown(bytesDown)
    , m_isClient(true)
    , m_socket(std::make_unique<QTcpSocket>())
{
    attach();
    // The streams must exist before the connected signal calls pump(), which does nothing without
    // m_out.
    identify(id);
    connect(m_socket.get(), &QTcpSocket::connected, this, [this] { pump(); });
    m_socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
}

StreamPeer::StreamPeer(Kind kind, QTcpSocket* accepted, qsizetype bytesUp, qsizetype bytesDown)
    : m_kind(kind)
    , m_bytesUp(bytesUp)
    , m_bytesDown(bytesDown)
    , m_isClient(false)
    , m_socket(accepted)
{
    // The accepted socket is a child of the QTcpServer; without this, both the server and m_socket
    // would delete it.
    m_socket->setParent(nullptr);
    attach();
    // Bytes that came in before attach() have already had their readyRead, so they are fetched
    // here.
    if (m_socket->bytesAvailable() > 0)
        take(m_socket->bytesAvailable());
}

StreamPeer::~StreamPeer()
{
    // abort() emits disconnected, so the handlers are cut off first to keep them from running on a
    // peer being destroyed.
    m_socket->disconnect(this);
    m_socket->abort();
}

void StreamPeer::attach()
{
    connect(m_socket.get(), &QTcpSocket::readyRead, this, [this] {
        if (!m_paused)
            take(m_socket->bytesAvailable());
    });
    connect(m_socket.get(), &QTcpSocket::bytesWritten, this, [this](qint64 n) {
        m_handedOver += n;
        pump();
    });
    connect(m_socket.get(), &QTcpSocket::disconnected, this, [this] { m_closed = true; });
    // A connection attempt that fails never emits disconnected, so this is where such a peer
    // becomes closed.
    connect(m_socket.get(), &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            m_closed = true;
    });
}

// Sets up both streams, mirrored between the ends: what a client sends as Up, the server checks as
// Up. The constructor calls it for a client, take() for a server once the hello is complete.
void StreamPeer::identify(quint32 id)
{
    m_id = id;
    if (m_isClient) {
        m_out.emplace(m_kind, id, Direction::Up, m_bytesUp);
        m_in.emplace(Stream(m_kind, id, Direction::Down, m_bytesDown));
    } else {
        m_out.emplace(m_kind, id, Direction::Down, m_bytesDown);
        m_in.emplace(Stream(m_kind, id, Direction::Up, m_bytesUp));
    }
    // The check starts at offset 0, so the held bytes, hello included, must go in before anything
    // read later.
    if (!m_preHello.isEmpty()) {
        m_in->feed(m_preHello.constData(), m_preHello.size());
        m_preHello.clear();
    }
    if (!m_isClient)
        pump();
}

void StreamPeer::pump()
{
    if (!m_out || m_hungUp || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    while (!m_out->atEnd() && m_socket->bytesToWrite() < m_writeAhead) {
        // With 256 KiB allowed and 200 KiB queued, this writes 56 KiB rather than a full chunk.
        const qsizetype room = std::min(WriteChunk, m_writeAhead - m_socket->bytesToWrite());
        m_socket->write(m_out->read(room));
    }
    if (m_out->atEnd() && m_closeWhenSent && !m_hungUp) {
        m_hungUp = true;
        m_socket->disconnectFromHost();
    }
}

void StreamPeer::take(qsizetype limit)
{
    if (m_readBuf.size() < ReadChunk)
        m_readBuf.resize(ReadChunk);
    while (limit > 0) {
        const qint64 n = m_socket->read(m_readBuf.data(), std::min(limit, ReadChunk));
        if (n <= 0)
            break;
        limit -= n;
        if (m_in) {
            m_in->feed(m_readBuf.constData(), n);
            continue;
        }
        m_preHello.append(m_readBuf.constData(), n);
        const qsizetype hello = Stream::HelloSize(m_kind);
        // From here on m_in is set, so the next round of the loop feeds it directly.
        if (m_preHello.size() >= hello)
            identify(Stream::HelloId(m_kind, m_preHello.constData()));
    }
}

void StreamPeer::pauseReading(qsizetype readBuffer)
{
    m_paused = true;
    // Qt takes 0 as no limit, so readBuffer must be above 0 to hold the sender back.
    m_socket->setReadBufferSize(readBuffer);
}

void StreamPeer::resumeReading()
{
    m_paused = false;
    m_socket->setReadBufferSize(0);
    // Bytes already buffered may bring no new readyRead, so they are taken at once.
    take(m_socket->bytesAvailable());
}

void StreamPeer::readSome(qsizetype n)
{
    take(std::min<qsizetype>(n, m_socket->bytesAvailable()));
}

StreamServer::StreamServer(Kind kind, qsizetype bytesUp, qsizetype bytesDown)
    : m_kind(kind)
    , m_bytesUp(bytesUp)
    , m_bytesDown(bytesDown)
{
    m_server.setMaxPendingConnections(1024);
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several connections, so the queue is emptied each time.
        while (QTcpSocket* s = m_server.nextPendingConnection()) {
            m_peers.push_back(std::make_unique<StreamPeer>(m_kind, s, m_bytesUp, m_bytesDown));
            if (onAccepted)
                onAccepted(*m_peers.back());
        }
    });
}

StreamPeer* StreamServer::byId(quint32 id)
{
    for (auto& p : m_peers)
        if (p->id() == id)
            return p.get();
    return nullptr;
}

} // namespace stress
