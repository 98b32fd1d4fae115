#pragma once

#include "config.h"
#include "descriptorguard.h"
#include "platform/logfn.h"
#include "platform/sockets.h"

#include <QList>
#include <QObject>
#include <QString>

#include <array>

namespace relay {

inline constexpr int ListenerCount = 5; // slot 0: login server; 1-4: redirects

// Which server the connections accepted on one listening port are relayed to.
struct ListenSlot {
    bool blnMonitor = false;
    QString strHost; // empty: not assigned, requests are refused
    qint32 lngPort = 0;
};

// The five listening sockets and the listener slots that say where each
// leads: slot 0 to the login server, slots 1-4 to the servers that
// `NewListen` hands out in turn. While the process runs short of
// descriptors the sockets stop taking connections.
class ListenerSlots : public QObject {
    Q_OBJECT
public:
    ListenerSlots(const Config& config, platform::LogFn addLog, QObject* parent = nullptr);
    ~ListenerSlots() override;

    // Slot 0 to the login server, the next redirect slot to 1, the five
    // sockets opened, then "Sockets Listening" logged. A port that cannot be
    // opened is logged as "Cannot Listen on Port " + port and reported as
    // CannotListen.
    void Start();
    // The sockets stop taking requests, and every request from now on is
    // refused. A second call does nothing.
    void Stop();
    bool Stopped() const { return m_stopped; }
    // See Relay::ListenAgain.
    QList<qint32> ListenAgain();

    // See Relay::NewListen and Relay::SetLoginServer.
    QString NewListen(const QString& strAddr, bool blnMonitor);
    void SetLoginServer(const QString& strHost, qint32 lngPort);

    // The accept rule of a request on socket Index: the run goes on, the
    // peer is "127.0.0.1" and the slot holds a server.
    bool Serves(int Index, qint32 requestID) const;
    // Whether a served request may have a channel, with waiting channels in
    // their connection wait: descriptors to spare (else the sockets pause
    // a while) and a live peer socket that runs as this user. Where the
    // system cannot say who connects, the request is refused; where it
    // offers no way to ask, it is served. Either is logged once a run.
    bool Admits(int Index, qint32 requestID, int waiting);
    // Whether slot Index leads back to one of these listening sockets: its
    // port is one they listen on, and its host an address that reaches
    // them (127.0.0.1, also written as an IPv4-mapped IPv6 address, the
    // unspecified 0.0.0.0, which a connection takes for the local host, or
    // the name localhost). A channel made from it would connect to the
    // relay itself, and so on until every channel number is taken.
    bool LeadsBackHere(int Index) const;
    // A channel has ended: its descriptors are free again.
    void ChannelFreed() { m_descriptors.Freed(); }

    const ListenSlot& Listener(int i) const { return Listeners[i]; }
    int NextSlot() const { return intNextSlot; }
    platform::ListenSocket& Socket(int i) const { return wskAccept(i); }
    qint32 ListenPort(int i) const { return wskAccept(i).LocalPort(); }
    bool IsListening(int i) const;

signals:
    // A client has connected to socket Index (see ListenSocket).
    void ConnectionRequest(int Index, qint32 requestID);
    // A listening port that could not be opened at start-up.
    void CannotListen(qint32 lngPort);

private:
    void pauseListening(bool paused);
    // Logs why the owner of connections goes unread, the first time only.
    void logOnce(const QString& strText);

    qint32 m_listenBase;
    // The login server until Start puts it in slot 0, which holds it from
    // then on; empty after Start. One place at a time, so that the two
    // never disagree.
    ListenSlot m_loginBeforeStart;
    platform::LogFn AddLog;
    bool m_started = false;
    bool m_stopped = false;
    bool m_ownerUnknownLogged = false;
    std::array<ListenSlot, ListenerCount> Listeners;
    int intNextSlot = 1;
    platform::ElementArray<platform::ListenSocket> wskAccept;
    DescriptorGuard m_descriptors;
};

} // namespace relay
