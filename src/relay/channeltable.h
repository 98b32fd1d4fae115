#pragma once

#include "listenerslots.h"
#include "platform/logfn.h"
#include "platform/sockets.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <array>

namespace relay {

inline constexpr int MaxChannels = 256; // channel numbers 1..256
// What Qt pulls from the operating system ahead for a channel socket that is
// not being read.
inline constexpr qint64 ReadAhead = 128 * 1024;

// One channel: a client connection and its upstream connection. What
// happens to its bytes on the way (the frame buffers, the back-pressure) is
// the data path's own record of the channel (ChannelFlow).
struct ChannelInfo {
    bool blnActive = false;
    bool blnMonitor = false;

    // Bookkeeping of the table itself.
    bool blnLogin = false;  // made from slot 0: the client's own connection settings lead here
    bool blnOpen = false;   // the client has been accepted; bytes may flow
    quint64 generation = 0; // tells one use of the number from the next
};

// Which way bytes go on a channel.
enum class Direction { ClientToServer, ServerToClient };

// What happens on a channel (its sockets' reports, its end), for the data
// path to act on.
class ChannelEvents {
public:
    // Bytes to go towards d have arrived on channel n (or may be read again).
    virtual void onArrival(int n, Direction d) = 0;
    // The socket that bytes towards d are read from has closed or failed.
    virtual void onHangUp(int n, Direction d) = 0;
    // The socket that bytes towards d are written to has handed some of its
    // queue to the system.
    virtual void onDrained(int n, Direction d) = 0;
    // Channel n is being torn down: its number is free from now on, and
    // what was kept for it goes. Called before its sockets are destroyed.
    virtual void onTornDown(int n) = 0;

protected:
    ~ChannelEvents() = default;
};

// The table of channels, their set-up and the nested connection wait,
// their tear-down, and the one send routine.
class ChannelTable : public QObject {
    Q_OBJECT
public:
    // Takes the connection requests of listeners; events reports what the
    // sockets of open channels do.
    ChannelTable(ListenerSlots& listeners, ChannelEvents& events, platform::LogFn addLog, QObject* parent = nullptr);
    ~ChannelTable() override;

    // See Relay::SetDetailLog.
    void SetDetailLog(platform::LogDetailFn addLogWithDetail) { m_addLogWithDetail = std::move(addLogWithDetail); }

    // Tears down every channel still in its connection wait (the listeners
    // are stopped first, so that the waits end as init failures).
    void Stop();

    // Tears channel intIndex down: frees its number, has the data path drop
    // what it kept for it, destroys both sockets, logs "Channel #n
    // Terminated". Does nothing for a free number.
    void KillChannel(int intIndex);
    // Sends strData on a channel socket; a failed send tears the channel down
    // and is not passed on.
    void SendData_ErrorTrap(platform::StreamSocket& wskIO, const QByteArray& strData);

    const ChannelInfo& State(int n) const { return Channels[n - 1]; }
    platform::StreamSocket* ClientSocket(int n) const { return wskIn.Find(n); }
    platform::StreamSocket* ServerSocket(int n) const { return wskOut.Find(n); }
    // The socket of channel n that bytes towards d are read from / written to.
    platform::StreamSocket& Reader(int n, Direction d) const { return d == Direction::ClientToServer ? wskIn(n) : wskOut(n); }
    platform::StreamSocket& Writer(int n, Direction d) const { return d == Direction::ClientToServer ? wskOut(n) : wskIn(n); }
    int ActiveCount() const;
    // Clients connected: the monitored channels (the login and main
    // connections) whose client has been accepted. The unmonitored ones,
    // made through a service redirect, belong to a client already counted.
    int ClientCount() const;
    // Bytes queued on channel sockets and on lingering ones.
    qint64 Unwritten() const;

signals:
    // ClientCount has changed: a counted channel was opened or torn down.
    void ClientsChanged();

private:
    void wskAccept_ConnectionRequest(int Index, qint32 requestID);
    // Takes number n for a request of slot intSlot and starts its upstream
    // connection; returns the generation of the new channel.
    quint64 setUp(int n, int intSlot, const ListenSlot& slot);
    void setUpSockets(int n);
    // The events of the channel sockets, handed to the data path.
    void wskIn_DataArrival(int Index);
    void wskOut_DataArrival(int Index);
    void wskIn_Close(int Index);
    void wskOut_Close(int Index);
    // The connection wait of channel n, made for request requestID of
    // listener to the server strServer.
    void connectionWait(int n, quint64 generation, platform::ListenSocket& listener, qint32 requestID,
                        const QString& strServer);
    void logInitFailed(int n, quint64 generation, const QString& strServer);
    // "Refused Connection to Own Port " and the port of a slot that leads
    // back to the relay, with the server it names as the detail.
    void logOwnPort(const ListenSlot& slot);
    ChannelInfo& Record(int n) { return Channels[n - 1]; }
    int freeChannel() const;
    // Channels in their connection wait.
    int waitingChannels() const;

    ListenerSlots& m_listeners;
    ChannelEvents& m_events;
    platform::LogFn AddLog;
    platform::LogDetailFn m_addLogWithDetail;
    std::array<ChannelInfo, MaxChannels> Channels;
    quint64 m_generations = 0;
    platform::ElementArray<platform::StreamSocket> wskIn;
    platform::ElementArray<platform::StreamSocket> wskOut;
    // The upstream error that ended a connection wait, by the channel's
    // generation, until the wait logs its "Init Failed" line.
    QHash<quint64, QString> m_connectErrors;
};

} // namespace relay
