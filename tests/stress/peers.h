#pragma once

// Loopback peers for the stress tests: clients and servers that send a
// deterministic stream and check every byte of the one that comes back.

#include "streams.h"

#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace stress {

// Runs the event loop until pred holds or timeoutMs pass; returns pred().
// Unlike QTest::qWaitFor it does not nap between looks, so thousands of
// short waits stay short.
bool pumpUntil(const std::function<bool()>& pred, int timeoutMs = 30000);
// Runs the event loop for ms, then delivers the deferred deletes.
void pumpFor(int ms);
// Delivers every posted event and deferred delete (several rounds, since a
// delete can post another).
void flushDeferred();

// Open file descriptors of this process, from /proc/self/fd.
int OpenFdCount();
// Raises the soft limit on open files to at least want (up to the hard limit).
void RaiseFdLimit(long want);

// One end of a checked conversation over a real socket. It sends its stream
// as fast as the socket takes it, keeping at most writeAhead bytes queued in
// the socket, and checks every arriving byte against the stream the other
// end sends. A client knows its id; a server peer learns it from the hello.
class StreamPeer : public QObject {
public:
    // A client connecting to 127.0.0.1:port, sending bytesUp and expecting bytesDown.
    StreamPeer(Kind kind, quint32 id, quint16 port, qsizetype bytesUp, qsizetype bytesDown);
    // A server end of a connection just accepted, expecting bytesUp and sending bytesDown.
    StreamPeer(Kind kind, QTcpSocket* accepted, qsizetype bytesUp, qsizetype bytesDown);
    ~StreamPeer() override;

    QTcpSocket& socket() { return *m_socket; }
    std::optional<quint32> id() const { return m_id; }
    bool closed() const { return m_closed; }

    // Bytes handed to the operating system so far (queued ones not counted).
    qsizetype sent() const { return m_handedOver; }
    bool sentAll() const { return m_out && m_out->atEnd() && m_socket->bytesToWrite() == 0; }
    qsizetype received() const { return m_in ? m_in->received() : m_preHello.size(); }
    bool receivedAll() const { return m_in && m_in->complete(); }
    qsizetype firstMismatch() const { return m_in ? m_in->firstMismatch() : -1; }
    bool finished() const { return sentAll() && receivedAll(); }

    void setWriteAhead(qsizetype bytes) { m_writeAhead = bytes; }
    // Hangs up as soon as the whole stream is queued; Qt still sends the
    // queued bytes before the FIN.
    void closeWhenSent() { m_closeWhenSent = true; }
    // Stops or resumes taking bytes. A paused peer leaves at most
    // readBuffer bytes in Qt's buffer, so the kernel buffers fill and the
    // sender sees its writes stall.
    void pauseReading(qsizetype readBuffer);
    void resumeReading();
    // While paused: takes and checks at most n bytes now.
    void readSome(qsizetype n);

private:
    void attach();
    void identify(quint32 id);
    void pump();
    void take(qsizetype limit);

    Kind m_kind;
    qsizetype m_bytesUp;
    qsizetype m_bytesDown;
    bool m_isClient;
    std::unique_ptr<QTcpSocket> m_socket;
    std::optional<quint32> m_id;
    std::optional<Stream> m_out;
    std::optional<StreamCheck> m_in;
    QByteArray m_preHello;
    QByteArray m_readBuf;
    qsizetype m_writeAhead = 256 * KiB;
    qsizetype m_handedOver = 0;
    bool m_paused = false;
    bool m_closeWhenSent = false;
    bool m_hungUp = false;
    bool m_closed = false;
};

// A server on 127.0.0.1 whose connections are StreamPeers of one kind.
class StreamServer : public QObject {
public:
    StreamServer(Kind kind, qsizetype bytesUp, qsizetype bytesDown);
    quint16 port() const { return m_server.serverPort(); }
    QString address() const { return QStringLiteral("127.0.0.1:") + QString::number(port()); }
    int count() const { return int(m_peers.size()); }
    StreamPeer& peer(int i) { return *m_peers.at(std::size_t(i)); }
    // The peer whose hello named id; nullptr until it has arrived.
    StreamPeer* byId(quint32 id);
    // Called with each new peer as soon as it is accepted.
    std::function<void(StreamPeer&)> onAccepted;

private:
    Kind m_kind;
    qsizetype m_bytesUp;
    qsizetype m_bytesDown;
    QTcpServer m_server;
    std::vector<std::unique_ptr<StreamPeer>> m_peers;
};

} // namespace stress
