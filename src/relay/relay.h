#pragma once

#include "channeltable.h"
#include "config.h"
#include "datapath.h"
#include "listenerslots.h"
#include "platform/logfn.h"
#include "platform/sockets.h"
#include "rendezvous.h"

#include <QObject>
#include <QString>

#include <chrono>

namespace relay {

// How long the end of the run may take to write out what was read; the
// router's removals follow it, and the whole end stays within 2 s.
inline constexpr std::chrono::milliseconds ExitFlushWait{400};

// The relay as the rest of the program sees it: the listener slots, the
// channel table and the data path behind one front. Everything runs on the
// thread that owns it; the only place it runs the event loop is the
// connection wait (and the flush at exit). The rendezvous state (the
// user's address, the Replace Port) is read from rendezvous at each
// invitation and what the relay learns is reported to it; the relay keeps
// none of it.
class Relay : public QObject {
    Q_OBJECT
public:
    Relay(const Config& config, Rendezvous& rendezvous, platform::LogFn addLog, QObject* parent = nullptr);
    ~Relay() override;

    // Start-up: slot 0 to the login server, the next redirect slot to 1, the
    // five listening sockets opened, then "Sockets Listening" logged. A port
    // that cannot be opened is logged as "Cannot Listen on Port " + port, and
    // reported as CannotListen.
    void Start();

    // After Start, before Stop: every listening port that could not be
    // opened is tried once more. Returns the ports that listen now, in slot
    // order; logs nothing (the caller tells of them).
    QList<qint32> ListenAgain() { return m_listeners.ListenAgain(); }

    // Where "Channel #n Init Failed" goes with its reason ("host:port: " and
    // the socket's error text, when the upstream connection failed). Unset,
    // the line goes to the log callback alone.
    void SetDetailLog(platform::LogDetailFn addLogWithDetail) { m_channels.SetDetailLog(std::move(addLogWithDetail)); }

    // Stores strAddr ("host" or "host:port"; no port means 5190) with the
    // monitoring flag in the next redirect slot and returns "127.0.0.1:" and
    // that slot's local port. A port outside the 32-bit range becomes 0.
    QString NewListen(const QString& strAddr, bool blnMonitor) { return m_listeners.NewListen(strAddr, blnMonitor); }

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

    // Points slot 0 at another login server, monitored as before: the next
    // connection to the login port goes there; channels already made stay
    // with the server they have. Before Start it only changes what Start
    // will put in slot 0.
    void SetLoginServer(const QString& strHost, qint32 lngPort) { m_listeners.SetLoginServer(strHost, lngPort); }

    // For inspection.
    const ListenSlot& Listener(int i) const { return m_listeners.Listener(i); }
    const ChannelInfo& ChannelState(int n) const { return m_channels.State(n); }
    // What the data path keeps for channel n: its frame buffers and whether
    // each side is read.
    const ChannelFlow& FlowState(int n) const { return m_dataPath.Flow(n); }
    int NextSlot() const { return m_listeners.NextSlot(); }
    // The sockets of channel n; nullptr when the channel is free.
    platform::StreamSocket* ClientSocket(int n) const { return m_channels.ClientSocket(n); }
    platform::StreamSocket* ServerSocket(int n) const { return m_channels.ServerSocket(n); }
    int ActiveChannelCount() const { return m_channels.ActiveCount(); }
    // Clients connected (ChannelTable::ClientCount); ClientsChanged tells of a change.
    int ClientCount() const { return m_channels.ClientCount(); }
    qint32 ListenPort(int i) const { return m_listeners.ListenPort(i); }
    bool IsListening(int i) const { return m_listeners.IsListening(i); }

signals:
    // A listening port that could not be opened at start-up: the client
    // cannot connect there.
    void CannotListen(qint32 lngPort);
    // ClientCount has changed.
    void ClientsChanged();

private:
    // The listener slots first: both others use them. The data path and the
    // channel table know each other (the table hands its sockets' events to
    // the data path); the table, declared last, ends first, and with it every
    // channel socket, so that no event reaches the data path after it.
    ListenerSlots m_listeners;
    DataPath m_dataPath;
    ChannelTable m_channels;
};

} // namespace relay
