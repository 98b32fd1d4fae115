#include "datapath.h"

#include "oscar/clientrewrite.h"
#include "oscar/clientstart.h"
#include "oscar/invitation.h"
#include "oscar/wire.h"
#include "platform/eventpump.h"

#include <QDeadlineTimer>

namespace relay {

namespace {

// While the end of the run waits for queues to drain, how often it looks
// at the clock when nothing else happens.
constexpr int FlushLookMs = 10;

constexpr Direction BothWays[] = {Direction::ClientToServer, Direction::ServerToClient};

// The whole frames at the front of bytes that no rewriter nor the router's
// report looks at: their length, and whether a frame that one of them looks
// at follows them.
struct PlainRun {
    qsizetype length = 0;
    bool examineNext = false;
};

PlainRun plainRun(QByteArrayView bytes, bool fromClient)
{
    PlainRun run;
    while (const qint32 length = oscar::WholeFrameAt(bytes.sliced(run.length))) {
        const QByteArrayView frame = bytes.sliced(run.length, length);
        run.examineNext = fromClient ? oscar::IsInvitation(frame) : oscar::ServerRewriteApplies(frame);
        if (run.examineNext)
            break;
        run.length += length;
    }
    return run;
}

} // namespace

DataPath::DataPath(ChannelTable& channels, Rendezvous& rendezvous, oscar::NewListenFn newListen,
                   platform::LogFn addLog, QObject* parent)
    : QObject(parent)
    , m_channels(channels)
    , m_rendezvous(rendezvous)
    , m_newListen(std::move(newListen))
    , AddLog(std::move(addLog))
{
    m_hangUpCheck.setInterval(HangUpCheckMs);
    connect(&m_hangUpCheck, &QTimer::timeout, this, &DataPath::checkPausedForHangUp);
}

DataPath::Leg DataPath::legOf(int n, Direction d, const ChannelInfo& info)
{
    ChannelFlow& f = flow(n);
    return {n, info, f, f.of(d), d == Direction::ClientToServer, m_channels.Reader(n, d), m_channels.Writer(n, d)};
}

bool DataPath::holdBack(const Leg& leg)
{
    DirectionFlow& way = leg.way;
    way.paused = leg.to.BytesToWrite() > HighWater && !way.hungUp;
    // Resumed by onDrained once the backlog is down.
    if (way.paused && !m_hangUpCheck.isActive())
        m_hangUpCheck.start();
    return way.paused;
}

void DataPath::onArrival(int n, Direction d)
{
    const ChannelInfo& info = m_channels.State(n);
    if (info.blnActive)
        arrived(legOf(n, d, info));
}

void DataPath::arrived(const Leg& leg)
{
    const ChannelInfo& info = leg.info;
    // Until the client is accepted the upstream bytes stay unread.
    if (!info.blnOpen || m_flushing)
        return;
    if (holdBack(leg) || leg.from.BytesAvailable() <= 0)
        return;
    const quint64 generation = info.generation;
    relayArrived(leg);
    // Qt would write the queued bytes only at its next pass of the event loop;
    // handing them to the system now saves the wait for that pass.
    if (info.blnActive && info.generation == generation)
        leg.to.Flush();
}

void DataPath::relayArrived(const Leg& leg)
{
    if (!leg.info.blnMonitor) {
        // Unmonitored: the bytes go on in the pieces in which they came.
        m_channels.SendData_ErrorTrap(leg.to, leg.from.GetData());
        return;
    }
    oscar::ByteQueue& buffer = leg.way.buffer;
    // The arrival is read straight into the channel buffer, behind the
    // beginning of a frame that may wait there.
    const qint64 available = leg.from.BytesAvailable();
    buffer.commitBack(leg.from.GetData(buffer.reserveBack(available), available));
    if (leg.fromClient && leg.info.blnLogin && !leg.flow.inStartKnown && !clientStartGoesOn(leg.n, leg.flow))
        return;
    relayFrames(leg);
}

bool DataPath::clientStartGoesOn(int n, ChannelFlow& f)
{
    // Nothing of the client's has gone on yet, so the buffer begins with its
    // first byte.
    const QString strChannel = QStringLiteral("Channel #") + QString::number(n);
    switch (oscar::ClassifyClientStart(f.strInBuf().view())) {
    case oscar::ClientStart::Undecided:
        return false;
    case oscar::ClientStart::Flap:
    case oscar::ClientStart::Other:
        f.inStartKnown = true;
        return true;
    case oscar::ClientStart::Tls:
        AddLog(strChannel + QStringLiteral(" Closed: Client Uses Encryption (TLS); "
                                           "Turn It Off in the Client's Account Settings"));
        break;
    case oscar::ClientStart::Http:
        AddLog(strChannel + QStringLiteral(" Closed: Client Uses clientLogin (HTTP); "
                                           "Turn It Off in the Client's Account Settings"));
        break;
    }
    // Its server has seen nothing of it; the channel ends as any does.
    m_channels.KillChannel(n);
    return false;
}

void DataPath::relayFrames(const Leg& leg)
{
    // Whole frames that neither rewriter nor the router report looks at go on
    // together, in one send and without being cut apart. A frame that one of
    // them looks at is cut and sent on its own after the frames before it, so
    // its log lines fall between the two sends as they would with one send
    // per frame. A send that fails tears the channel down and empties the
    // buffer, which ends the loop.
    oscar::ByteQueue& buffer = leg.way.buffer;
    for (;;) {
        const PlainRun run = plainRun(buffer.view(), leg.fromClient);
        if (run.length > 0)
            m_channels.SendData_ErrorTrap(leg.to, buffer.take(run.length));
        if (!run.examineNext || !leg.info.blnActive)
            return;
        QByteArray frame;
        qint32 length = 0;
        oscar::GetPacket(buffer, frame, length);
        if (leg.fromClient)
            sendInvitation(leg.info, leg.to, frame);
        else
            sendServerFrame(leg.to, frame, length);
    }
}

void DataPath::sendInvitation(const ChannelInfo& info, platform::StreamSocket& to, QByteArray& frame)
{
    // Only invitations are cut here, so the frame is not asked again. The
    // address and the Replace Port are the ones in force at this moment.
    const oscar::ClientRewrite done = oscar::RewriteInvitation(frame, m_rendezvous.MyIP(), m_rendezvous.ReplacePort());
    for (const oscar::InvitationPort& port : done.ports)
        AddLog(oscar::PortLogLine(port, done.lngReplacePort));
    m_channels.SendData_ErrorTrap(to, frame);
    // Reported once the frame is on its way, so nothing waits for the router.
    // An offer through a proxy server asks nothing of this computer's router.
    if (done.blnWalked && !done.blnProxied && info.blnActive)
        m_rendezvous.InvitationForwarded(oscar::ForwardedDirectConnectPorts(done.ports));
}

void DataPath::sendServerFrame(platform::StreamSocket& to, QByteArray& frame, qint32 length)
{
    const oscar::ServerRewrite done = oscar::RewriteServerFrame(frame, length, m_newListen);
    for (const QString& line : done.logLines)
        AddLog(line);
    // Its lines, if any, come before the frame goes on.
    for (const QByteArray& strAddress : done.reportedAddresses)
        m_rendezvous.ServiceReportedAddress(strAddress);
    m_channels.SendData_ErrorTrap(to, frame);
}

void DataPath::onDrained(int n, Direction d)
{
    const ChannelInfo& info = m_channels.State(n);
    if (!info.blnActive || !flow(n).of(d).paused)
        return;
    const Leg leg = legOf(n, d, info);
    if (leg.to.BytesToWrite() <= LowWater)
        arrived(leg);
}

void DataPath::checkPausedForHangUp()
{
    bool anyPaused = false;
    for (int n = 1; n <= MaxChannels; ++n) {
        const ChannelInfo& info = m_channels.State(n);
        for (const Direction d : BothWays) {
            if (!info.blnActive || !info.blnOpen || !flow(n).of(d).paused)
                continue;
            const Leg leg = legOf(n, d, info);
            if (!leg.from.PeerHasClosed()) {
                anyPaused = true;
                continue;
            }
            // Reading on lets Qt reach the hang-up behind the bytes, and
            // its close then ends the channel as any close does. What the
            // peer sent is bounded: it can send nothing after its FIN.
            leg.way.hungUp = true;
            arrived(leg);
        }
    }
    if (!anyPaused)
        m_hangUpCheck.stop();
}

void DataPath::onHangUp(int n, Direction d)
{
    const ChannelInfo& info = m_channels.State(n);
    if (!info.blnActive)
        return;
    // What the closing peer sent before it hung up still goes on, whatever
    // the backlog: it is at most one read-ahead.
    if (info.blnOpen) {
        const Leg leg = legOf(n, d, info);
        while (info.blnActive && leg.from.BytesAvailable() > 0)
            relayArrived(leg);
    }
    m_channels.KillChannel(n);
}

void DataPath::onTornDown(int n)
{
    flow(n) = ChannelFlow{};
}

qint64 DataPath::buffered() const
{
    qint64 total = 0;
    for (const ChannelFlow& f : m_flows)
        total += f.strInBuf().size() + f.strOutBuf().size();
    return total;
}

void DataPath::passOnWhatWasRead()
{
    for (int n = 1; n <= MaxChannels; ++n) {
        const ChannelInfo& info = m_channels.State(n);
        for (const Direction d : BothWays) {
            if (!info.blnActive || !info.blnOpen)
                continue;
            const Leg leg = legOf(n, d, info);
            if (leg.from.BytesAvailable() > 0) {
                relayArrived(leg);
                if (info.blnActive)
                    leg.to.Flush();
            }
        }
    }
}

qint64 DataPath::FlushAtExit(std::chrono::milliseconds wait)
{
    const QDeadlineTimer deadline(wait);
    m_hangUpCheck.stop();
    passOnWhatWasRead();
    // From here on arrivals stay unread: what counts is what was read when
    // the end came.
    m_flushing = true;
    // Bytes written and closes wake the wait; the timer makes sure it wakes
    // to find the deadline passed (a timer due at the deadline may fire a
    // little before it).
    QTimer wake;
    wake.start(FlushLookMs);
    while (m_channels.Unwritten() > 0 && !deadline.hasExpired())
        platform::WaitForEvents();
    return m_channels.Unwritten() + buffered();
}

} // namespace relay
