#pragma once

#include "channeltable.h"
#include "oscar/bytequeue.h"
#include "oscar/serverrewrite.h"
#include "platform/logfn.h"
#include "rendezvous.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <chrono>

namespace relay {

// Back-pressure: while more than HighWater bytes wait to be written to one
// socket of a channel, the other socket of that channel is not read; reading
// resumes once the backlog is down to LowWater (ReadAhead caps what Qt reads
// meanwhile).
inline constexpr qint64 HighWater = 1024 * 1024;
inline constexpr qint64 LowWater = 256 * 1024;
// While a side is not read, how often the relay asks whether its peer has
// hung up meanwhile (the hang-up waits behind bytes that are not read).
inline constexpr int HangUpCheckMs = 200;

// One direction of a channel as the data path keeps it: the bytes read that
// do not yet make a whole frame, and whether the side they come from is read.
struct DirectionFlow {
    oscar::ByteQueue buffer;
    bool paused = false; // not read: the backlog of the socket written to is high
    // The peer of this side has hung up: what it sent before is read and
    // passed on whatever the backlog, so that its close is seen.
    bool hungUp = false;
};

// The data path's own record of one channel: one record per direction.
// Empty and read while the channel is free; emptied by the data path when
// the channel is torn down, so that the next channel on the number starts
// with nothing.
struct ChannelFlow {
    DirectionFlow in;  // client to server
    DirectionFlow out; // server to client
    // A login channel: the client's first bytes have shown that it speaks
    // FLAP (or at least neither TLS nor HTTP), so its bytes go on.
    bool inStartKnown = false;

    DirectionFlow& of(Direction d) { return d == Direction::ClientToServer ? in : out; }
    // The frame buffers: client bytes and server bytes not yet forwarded as
    // whole frames.
    const oscar::ByteQueue& strInBuf() const { return in.buffer; }
    const oscar::ByteQueue& strOutBuf() const { return out.buffer; }
};

// What happens to the bytes of open channels: each arrival is read and sent
// on, as it came or, on a monitored channel, as whole frames with the ones
// that a rewriter looks at rewritten; a side whose partner has too much to
// write is not read meanwhile; a hang-up passes on what came before it; and
// at the end of the run what was read goes out.
class DataPath : public QObject, public ChannelEvents {
    Q_OBJECT
public:
    // newListen assigns a redirect slot for the server-side rewriter.
    DataPath(ChannelTable& channels, Rendezvous& rendezvous, oscar::NewListenFn newListen, platform::LogFn addLog,
             QObject* parent = nullptr);

    // See Relay::FlushAtExit (the relay is stopped already).
    qint64 FlushAtExit(std::chrono::milliseconds wait);

    void onArrival(int n, Direction d) override;
    void onHangUp(int n, Direction d) override;
    void onDrained(int n, Direction d) override;
    void onTornDown(int n) override;

    // What the data path keeps for channel n (1..MaxChannels).
    const ChannelFlow& Flow(int n) const { return m_flows[n - 1]; }

private:
    // One direction of channel n, looked up once for the event that concerns
    // it and handed down: the channel's record, what the data path keeps for
    // it, and the sockets that the bytes are read from and written to. Only
    // for a channel in use (both its sockets exist).
    struct Leg {
        int n;
        const ChannelInfo& info;
        ChannelFlow& flow;
        DirectionFlow& way;
        bool fromClient;
        platform::StreamSocket& from;
        platform::StreamSocket& to;
    };
    Leg legOf(int n, Direction d, const ChannelInfo& info);

    // An arrival on a channel in use: read and sent on unless the channel is
    // not yet open, the run is ending or the writer's backlog holds it back.
    void arrived(const Leg& leg);
    // Reads what has arrived for the leg and sends it on.
    void relayArrived(const Leg& leg);
    // A monitored channel: the whole frames in the leg's buffer go on, each
    // that a rewriter looks at through that rewriter.
    void relayFrames(const Leg& leg);
    ChannelFlow& flow(int n) { return m_flows[n - 1]; }
    // A login channel whose client has not yet shown what it speaks: false
    // while its first bytes could still begin TLS or HTTP (they wait in the
    // buffer), and false when they do, after the channel is closed with a
    // line that says why. True once the bytes may go on.
    bool clientStartGoesOn(int n, ChannelFlow& f);
    // Bytes in the frame buffers of all channels.
    qint64 buffered() const;
    // One frame cut for a rewriter: rewritten, its lines logged and its
    // reports made, each before or after the send as the log order wants.
    void sendInvitation(const ChannelInfo& info, platform::StreamSocket& to, QByteArray& frame);
    void sendServerFrame(platform::StreamSocket& to, QByteArray& frame, qint32 length);
    // Whether the leg is held back for its writer's backlog (and if so, it
    // is marked paused and the hang-up check runs).
    bool holdBack(const Leg& leg);
    // Looks at every side that is not being read for a peer that hung up.
    void checkPausedForHangUp();
    // At the end: what was read from either side of an open channel goes on.
    void passOnWhatWasRead();

    ChannelTable& m_channels;
    Rendezvous& m_rendezvous;
    oscar::NewListenFn m_newListen;
    platform::LogFn AddLog;
    bool m_flushing = false;
    QTimer m_hangUpCheck;
    std::array<ChannelFlow, MaxChannels> m_flows;
};

} // namespace relay
