#pragma once

#include "peerowner.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <map>

class QTcpServer;
class QTcpSocket;

namespace platform {

// Socket control elements over Qt Network. Every event carries the element's
// index first. An element may be destroyed inside one of its own event
// handlers; no event of it follows its destruction.

// One listening element (wskAccept). Listens on 127.0.0.1 only: the relay
// serves local clients and nothing else should reach it.
class ListenSocket : public QObject {
    Q_OBJECT
public:
    explicit ListenSocket(int index, QObject* parent = nullptr);
    ~ListenSocket() override;

    int Index() const { return m_index; }
    void SetLocalPort(qint32 port) { m_port = port; }
    qint32 LocalPort() const { return m_port; }

    // Starts listening on 127.0.0.1:LocalPort. Returns false when the port
    // cannot be opened (in use, no permission).
    bool Listen();
    // Stops listening; Listen() opens the same port again.
    void Close();
    bool IsListening() const;
    // Stops taking connections off the port while it goes on listening: new
    // clients wait in the system's queue until Resume. A failure of the
    // system to hand a connection over (no descriptor left) pauses the
    // element too, for a moment, instead of trying again at once.
    void Pause();
    void Resume();
    // Ends listening and every pending request; used when the element is destroyed.
    void shutDown();

    // During a connection request: the requesting peer's IPv4 address in
    // dotted form; empty for an unknown request id.
    QString RemoteHostIP(qint32 requestId) const;
    // During a connection request: whose process holds the other end (see
    // OwnerOfPeer); NotThisUser for an unknown request id.
    PeerOwner RequestOwner(qint32 requestId) const;
    // Turns down a pending request: only that connection is closed, the port
    // goes on listening.
    void Refuse(qint32 requestId);
    // Hands the pending connection over to its new owner (used by Accept);
    // nullptr for an unknown or already settled request id.
    QTcpSocket* TakeRequest(qint32 requestId);

signals:
    // A client has connected. The handler may run the event loop; a request
    // that it has neither accepted nor refused by its return is closed.
    void ConnectionRequest(int index, qint32 requestId);

private:
    void onNewConnection();

    int m_index;
    qint32 m_port = 0;
    QTcpServer* m_server = nullptr;
    bool m_paused = false;
    qint32 m_nextRequestId = 1;
    std::map<qint32, QPointer<QTcpSocket>> m_pending;
};

// One stream element (wskIn or wskOut): a connected TCP socket of a channel.
class StreamSocket : public QObject {
    Q_OBJECT
public:
    explicit StreamSocket(int index, QObject* parent = nullptr);
    ~StreamSocket() override;

    int Index() const { return m_index; }

    // Starts connecting to port of the first of addresses and returns at
    // once; success shows later as IsConnected(). An address that cannot be
    // reached is followed by the next; once the last has failed, that
    // failure arrives as an Error event (never from inside this call), and
    // with no address at all, an Error with strNoAddress. No name is looked
    // up here: the connection goes to these addresses and no others.
    void Connect(const QList<QHostAddress>& addresses, qint32 port, const QString& strNoAddress);
    bool IsConnected() const;
    // Adopts the pending connection requestId of listener. Returns false when
    // the request is no longer pending (the socket then stays closed).
    bool Accept(ListenSocket& listener, qint32 requestId);

    // Queues bytes for sending, unchanged and in order. Returns false when the
    // socket cannot take them (not connected, or the write failed).
    bool SendData(const QByteArray& data);
    // Hands queued bytes to the operating system now instead of at the next
    // pass of the event loop. May report a failure as an Error or Close event
    // before it returns.
    void Flush();
    // Every byte that has arrived and not yet been read.
    QByteArray GetData();
    // Reads up to maxSize of the bytes that have arrived into data and returns
    // how many it read; 0 when there are none or the socket is gone.
    qint64 GetData(char* data, qint64 maxSize);
    qint64 BytesAvailable() const;
    // Every byte SendData has taken on this socket so far, whether it went
    // to the system at once or waits in the queue.
    qint64 BytesSent() const { return m_bytesSent; }
    // Bytes queued by SendData that the operating system has not yet taken.
    qint64 BytesToWrite() const;
    // Caps how much Qt reads ahead from the OS (0 means no cap); with a cap,
    // a socket that is not read stops pulling from its peer.
    void SetReadBufferSize(qint64 size);
    // Sends what is written at once instead of holding a small last segment
    // back until the peer acknowledges the one before (TCP_NODELAY). Takes
    // effect as soon as the socket is connected.
    void SetLowDelay(bool on);
    // Whether the connection has TCP_NODELAY set, as the system reports it;
    // false while not connected.
    bool IsLowDelay() const;
    // Whether the peer has ended its side of the connection (its FIN or a
    // reset has arrived), even while bytes it sent before still wait unread
    // and Qt, its read buffer full, does not look at the socket. Linux only;
    // elsewhere always false (the hang-up then shows once the bytes before
    // it are read).
    bool PeerHasClosed() const;
    // Ends the connection without further events; used when the element is destroyed.
    void shutDown();

signals:
    void DataArrival(int index, qint64 bytesTotal);
    void Close(int index);
    void Error(int index, int number, const QString& description);
    // Some queued bytes were handed to the operating system.
    void SendProgress(int index, qint64 bytesWritten);

private:
    void attach(QTcpSocket* socket);
    void applyLowDelay();
    // After a failed attempt of Connect: starts the next one (from the
    // event loop) and returns true, or returns false when none is left.
    bool tryNextAddress();

    int m_index;
    QTcpSocket* m_socket = nullptr;
    qint64 m_readBufferSize = 0;
    bool m_lowDelay = false;
    qint64 m_bytesSent = 0;
    // The addresses of Connect not yet tried, and its port.
    QList<QHostAddress> m_untried;
    quint16 m_port = 0;
};

// Bytes that sockets already destroyed still have to send: a stream
// element destroyed with bytes queued goes on sending them for a while
// (while the event loop runs) before its connection ends.
qint64 LingeringBytesToWrite();

// An array of socket elements addressed by index, created and destroyed at
// run time. Destroying disconnects the element at once (so no further event
// of it is delivered), ends its connection and frees it later, so it is safe
// inside the element's own handlers.
template <class Element>
class ElementArray {
public:
    Element& Create(int index, QObject* parent = nullptr)
    {
        auto* element = new Element(index, parent);
        Destroy(index);
        m_elements[index] = element;
        return *element;
    }
    void Destroy(int index)
    {
        auto it = m_elements.find(index);
        if (it == m_elements.end())
            return;
        Element* element = it->second;
        m_elements.erase(it);
        element->disconnect();
        element->shutDown();
        element->deleteLater();
    }
    bool Exists(int index) const { return m_elements.count(index) != 0; }
    Element* Find(int index) const
    {
        auto it = m_elements.find(index);
        return it == m_elements.end() ? nullptr : it->second;
    }
    Element& operator()(int index) const { return *m_elements.at(index); }

private:
    std::map<int, Element*> m_elements;
};

} // namespace platform
