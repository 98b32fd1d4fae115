#pragma once

#include "config.h"
#include "descriptorguard.h"
#include "oscar/bytequeue.h"
#include "oscar/clientrewrite.h"
#include "oscar/serverrewrite.h"
#include "platform/logfn.h"
#include "platform/sockets.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <chrono>

namespace relay {

inline constexpr int ListenerCount = 5;  // slot 0: login server; 1-4: redirects
inline constexpr int MaxChannels = 256;  // channel numbers 1..256

// Back-pressure: while more than HighWater bytes wait to be written to one
// socket of a channel, the other socket of that channel is not read; reading
// resumes once the backlog is down to LowWater. ReadAhead caps what Qt pulls
// from the operating system for a socket that is not being read.
inline constexpr qint64 HighWater = 1024 * 1024;
inline constexpr qint64 LowWater = 256 * 1024;
inline constexpr qint64 ReadAhead = 128 * 1024;
// While a side is not read, how often the relay asks whether its peer has
// hung up meanwhile (the hang-up waits behind bytes that are not read).
inline constexpr int HangUpCheckMs = 200;
// How long the end of the run may take to write out what was read; the
// router's removals follow it, and the whole end stays within 2 s.
inline constexpr std::chrono::milliseconds ExitFlushWait{400};

// Which server the connections accepted on one listening port are relayed to.
struct ListenSlot {
    bool blnMonitor = false;
    QString strHost; // empty: not assigned, requests are refused
    qint32 lngPort = 0;
};

// One channel: a client connection and its upstream connection.
struct ChannelInfo {
    bool blnActive = false;
    bool blnMonitor = false;
    oscar::ByteQueue strInBuf;  // client bytes not yet forwarded as whole frames
    oscar::ByteQueue strOutBuf; // server bytes not yet forwarded as whole frames

    // Bookkeeping of the relay itself.
    bool blnOpen = false;       // the client has been accepted; bytes may flow
    quint64 generation = 0;     // tells one use of the number from the next
    bool inPaused = false;      // client side not read: upstream backlog is high
    bool outPaused = false;     // upstream side not read: client backlog is high
    // The peer of that side has hung up: what it sent before is read and
    // passed on whatever the backlog, so that its close is seen.
    bool inHungUp = false;
    bool outHungUp = false;
};

// The relay core: five listening sockets, the listener slots, the channel
// table and the socket event handlers. Everything runs on the thread that
// owns it; the only place it runs the event loop is the connection wait.
class Relay : public QObject {
    Q_OBJECT
public:
    Relay(const Config& config, platform::LogFn addLog, QObject* parent = nullptr);
    ~Relay() override;

    // Start-up: slot 0 to the login server, the next redirect slot to 1, the
    // five listening sockets opened, then "Sockets Listening" logged. A port
    // that cannot be opened is logged as "Cannot Listen on Port " + port, and
    // reported as CannotListen.
    void Start();

    // Where "Channel #n Init Failed" goes with its reason ("host:port: " and
    // the socket's error text, when the upstream connection failed). Unset,
    // the line goes to the log callback alone.
    void SetDetailLog(platform::LogDetailFn addLogWithDetail) { m_addLogWithDetail = std::move(addLogWithDetail); }

    // Stores strAddr ("host" or "host:port"; no port means 5190) with the
    // monitoring flag in the next redirect slot and returns "127.0.0.1:" and
    // that slot's local port. A port outside the 32-bit range becomes 0.
    QString NewListen(const QString& strAddr, bool blnMonitor);

    // The end of the run: the listening sockets stop taking requests, and
    // every channel still in its connection wait is torn down ("Channel #n
    // Terminated"), so that each wait, the nested ones first, ends as an init
    // failure ("Channel #n Init Failed") at its next pass and returns. Open
    // channels are left to end with the relay. A second call does nothing.
    void Stop();

    // After Stop, the last thing before the sockets close: what the relay has
    // read from one side of an open channel and not yet passed on goes on to
    // the other side (whatever the backlog), and the event loop runs until
    // every socket has handed its queue to the system, channels already torn
    // down included, or wait has passed. Nothing more is read meanwhile.
    // Returns the bytes that stay behind: queues not taken in time, and the
    // beginnings of frames that were never completed. Stops the relay first
    // if it is not yet stopped.
    qint64 FlushAtExit(std::chrono::milliseconds wait);

    // Tears channel intIndex down: frees its number, destroys both sockets,
    // logs "Channel #n Terminated". Does nothing for a free number.
    void KillChannel(int intIndex);

    // Sends strData on a channel socket; a failed send tears the channel down
    // and is not passed on.
    void SendData_ErrorTrap(platform::StreamSocket& wskIO, const QByteArray& strData);

    // Points slot 0 at another login server, monitored as before: the next
    // connection to the login port goes there; channels already made stay
    // with the server they have. Before Start it only changes what Start
    // will put in slot 0.
    void SetLoginServer(const QString& strHost, qint32 lngPort);

    qint32 ReplacePort() const { return lngReplacePort; }
    void SetReplacePort(qint32 port) { lngReplacePort = port; }
    const QByteArray& MyIP() const { return strMyIP; }
    // An address the router reported (4 bytes): taken as strMyIP, and logged
    // "Determined IP Address: w.x.y.z (from router)", only while the service
    // has reported none in this run; the service's word wins.
    void SetRouterAddress(const QByteArray& strAddress);

    const ListenSlot& Listener(int i) const { return Listeners[i]; }
    const ChannelInfo& Channel(int n) const { return Channels[n - 1]; }
    int NextSlot() const { return intNextSlot; }
    // The sockets of channel n, for inspection; nullptr when the channel is free.
    platform::StreamSocket* ClientSocket(int n) const { return wskIn.Find(n); }
    platform::StreamSocket* ServerSocket(int n) const { return wskOut.Find(n); }
    int ActiveChannelCount() const;
    qint32 ListenPort(int i) const;
    bool IsListening(int i) const;

signals:
    // The service reported the user's address (strMyIP now holds it).
    void ServiceAddressLearned(const QByteArray& strAddress);
    // A rendezvous invitation went on to the server on a monitored channel;
    // forwardedPorts are its ports as forwarded where the client offered 4443.
    void InvitationForwarded(const QList<qint32>& forwardedPorts);
    // A listening port that could not be opened at start-up: the client
    // cannot connect there.
    void CannotListen(qint32 lngPort);

private:
    enum class Direction { ClientToServer, ServerToClient };

    void wskAccept_ConnectionRequest(int Index, qint32 requestID);
    void wskIn_DataArrival(int Index);
    void wskOut_DataArrival(int Index);
    void wskIn_Close(int Index);
    void wskOut_Close(int Index);
    void onSendProgress(int Index, Direction towards);

    ChannelInfo& channel(int n) { return Channels[n - 1]; }
    // The socket of channel n that bytes towards d are read from / written to.
    platform::StreamSocket& reader(int n, Direction d) const;
    platform::StreamSocket& writer(int n, Direction d) const;
    void forward(int n, Direction d);
    // Reads what has arrived for direction d and sends it on: as it came, or
    // on a monitored channel as whole frames, each that a rewriter looks at
    // through that rewriter.
    void pass(int n, Direction d);
    // Logs what a rewriter did and keeps what it learned, before the frame
    // it rewrote is sent.
    void takeClientRewrite(const oscar::ClientRewrite& done);
    void takeServerRewrite(const oscar::ServerRewrite& done);
    void drainThenKill(int n, Direction d);
    // Looks at every side that is not being read for a peer that hung up.
    void checkPausedForHangUp();
    int freeChannel() const;
    // Bytes queued on channel sockets and on lingering ones.
    qint64 unwritten() const;
    // Channels in their connection wait.
    int waitingChannels() const;
    void pauseListening(bool paused);
    void setUpSockets(int n);

    Config m_config;
    platform::LogFn AddLog;
    bool m_started = false;

    std::array<ListenSlot, ListenerCount> Listeners;
    int intNextSlot = 1;
    std::array<ChannelInfo, MaxChannels> Channels;
    quint64 m_generations = 0;

    platform::ElementArray<platform::ListenSocket> wskAccept;
    platform::ElementArray<platform::StreamSocket> wskIn;
    platform::ElementArray<platform::StreamSocket> wskOut;

    QByteArray strMyIP;
    bool m_serviceReportedIP = false;
    qint32 lngReplacePort = oscar::DirectConnectPort;
    oscar::NewListenFn m_newListen;
    bool m_stopped = false;
    bool m_flushing = false;
    DescriptorGuard m_descriptors;
    platform::LogDetailFn m_addLogWithDetail;
    // The upstream error that ended a connection wait, by the channel's
    // generation, until the wait logs its "Init Failed" line.
    QHash<quint64, QString> m_connectErrors;
    QTimer* m_hangUpCheck = nullptr;
};

} // namespace relay
