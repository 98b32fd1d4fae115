#include "relay.h"

#include "oscar/invitation.h"
#include "oscar/wire.h"
#include "platform/eventpump.h"
#include "platform/leadingnumber.h"

#include <QDeadlineTimer>
#include <QPointer>

namespace relay {

namespace {

// While the end of the run waits for queues to drain, how often it looks
// at the clock when nothing else happens.
constexpr int FlushLookMs = 10;

QString channelLine(int n, const char* ending)
{
    return QStringLiteral("Channel #") + QString::number(n) + QLatin1String(ending);
}

} // namespace

Relay::Relay(const Config& config, platform::LogFn addLog, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , AddLog(std::move(addLog))
    , m_descriptors([this](bool paused) { pauseListening(paused); })
{
    wskAccept.Create(0, this);
    m_hangUpCheck = new QTimer(this);
    m_hangUpCheck->setInterval(HangUpCheckMs);
    connect(m_hangUpCheck, &QTimer::timeout, this, &Relay::checkPausedForHangUp);
    m_newListen = [this](const QString& addr, bool monitor) { return NewListen(addr, monitor); };
}

void Relay::takeClientRewrite(const oscar::ClientRewrite& done)
{
    for (const oscar::InvitationPort& port : done.ports)
        AddLog(oscar::PortLogLine(port, done.lngReplacePort));
}

void Relay::takeServerRewrite(const oscar::ServerRewrite& done)
{
    for (const QString& line : done.logLines)
        AddLog(line);
    if (done.strLearnedIP.isEmpty())
        return;
    strMyIP = done.strLearnedIP;
    m_serviceReportedIP = true;
    emit ServiceAddressLearned(strMyIP);
}

void Relay::SetRouterAddress(const QByteArray& strAddress)
{
    if (m_serviceReportedIP || strAddress.size() != 4)
        return;
    strMyIP = strAddress;
    AddLog(oscar::AddressLine(strAddress) + QStringLiteral(" (from router)"));
}

Relay::~Relay()
{
    for (int n = 1; n <= MaxChannels; ++n) {
        wskIn.Destroy(n);
        wskOut.Destroy(n);
    }
    for (int i = 0; i < ListenerCount; ++i)
        wskAccept.Destroy(i);
}

void Relay::Start()
{
    Listeners[0] = ListenSlot{true, m_config.loginHost, m_config.loginPort};
    m_started = true;
    intNextSlot = 1;
    for (int i = 1; i < ListenerCount; ++i)
        wskAccept.Create(i, this);
    for (int i = 0; i < ListenerCount; ++i) {
        platform::ListenSocket& listener = wskAccept(i);
        connect(&listener, &platform::ListenSocket::ConnectionRequest, this, &Relay::wskAccept_ConnectionRequest);
        listener.SetLocalPort(m_config.listenBase + i);
        if (!listener.Listen()) {
            AddLog(QStringLiteral("Cannot Listen on Port ") + QString::number(listener.LocalPort()));
            emit CannotListen(listener.LocalPort());
        }
    }
    AddLog(QStringLiteral("Sockets Listening"));
}

void Relay::SetLoginServer(const QString& strHost, qint32 lngPort)
{
    m_config.loginHost = strHost;
    m_config.loginPort = lngPort;
    // A channel copies its slot when it is made, so open ones keep their server.
    if (m_started)
        Listeners[0] = ListenSlot{true, strHost, lngPort};
}

QString Relay::NewListen(const QString& strAddr, bool blnMonitor)
{
    ListenSlot& slot = Listeners[intNextSlot];
    const qsizetype colon = strAddr.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        slot.strHost = strAddr;
        slot.lngPort = LoginPort;
    } else {
        slot.strHost = strAddr.left(colon);
        slot.lngPort = platform::LeadingNumber(QStringView(strAddr).sliced(colon + 1)).value_or(0);
    }
    slot.blnMonitor = blnMonitor;
    const QString result = QStringLiteral("127.0.0.1:") + QString::number(wskAccept(intNextSlot).LocalPort());
    intNextSlot = intNextSlot + 1 > ListenerCount - 1 ? 1 : intNextSlot + 1;
    return result;
}

void Relay::Stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_descriptors.Stop();
    for (int i = 0; i < ListenerCount; ++i)
        if (wskAccept.Exists(i))
            wskAccept(i).Close();
    for (int n = 1; n <= MaxChannels; ++n)
        if (channel(n).blnActive && !channel(n).blnOpen)
            KillChannel(n);
}

qint64 Relay::unwritten() const
{
    qint64 total = platform::LingeringBytesToWrite();
    for (int n = 1; n <= MaxChannels; ++n) {
        if (const platform::StreamSocket* in = wskIn.Find(n))
            total += in->BytesToWrite();
        if (const platform::StreamSocket* out = wskOut.Find(n))
            total += out->BytesToWrite();
    }
    return total;
}

qint64 Relay::FlushAtExit(std::chrono::milliseconds wait)
{
    Stop();
    const QDeadlineTimer deadline(wait);
    m_hangUpCheck->stop();
    for (int n = 1; n <= MaxChannels; ++n) {
        for (const Direction d : {Direction::ClientToServer, Direction::ServerToClient}) {
            ChannelInfo& info = channel(n);
            if (info.blnActive && info.blnOpen && reader(n, d).BytesAvailable() > 0) {
                pass(n, d);
                if (channel(n).blnActive)
                    writer(n, d).Flush();
            }
        }
    }
    // From here on arrivals stay unread: what counts is what was read when
    // the end came.
    m_flushing = true;
    // Bytes written and closes wake the wait; the timer makes sure it wakes
    // to find the deadline passed (a timer due at the deadline may fire a
    // little before it).
    QTimer wake;
    wake.start(FlushLookMs);
    while (unwritten() > 0 && !deadline.hasExpired())
        platform::WaitForEvents();
    qint64 dropped = unwritten();
    for (const ChannelInfo& info : Channels)
        if (info.blnActive)
            dropped += info.strInBuf.size() + info.strOutBuf.size();
    return dropped;
}

void Relay::pauseListening(bool paused)
{
    for (int i = 0; i < ListenerCount; ++i) {
        if (!wskAccept.Exists(i))
            continue;
        if (paused)
            wskAccept(i).Pause();
        else
            wskAccept(i).Resume();
    }
}

int Relay::waitingChannels() const
{
    int count = 0;
    for (const ChannelInfo& info : Channels)
        count += info.blnActive && !info.blnOpen ? 1 : 0;
    return count;
}

int Relay::ActiveChannelCount() const
{
    int count = 0;
    for (const ChannelInfo& info : Channels)
        count += info.blnActive ? 1 : 0;
    return count;
}

qint32 Relay::ListenPort(int i) const
{
    return wskAccept(i).LocalPort();
}

bool Relay::IsListening(int i) const
{
    return wskAccept.Exists(i) && wskAccept(i).IsListening();
}

int Relay::freeChannel() const
{
    for (int n = 1; n <= MaxChannels; ++n)
        if (!Channels[n - 1].blnActive)
            return n;
    return 0;
}

void Relay::setUpSockets(int n)
{
    platform::StreamSocket& in = wskIn.Create(n, this);
    platform::StreamSocket& out = wskOut.Create(n, this);
    in.SetReadBufferSize(ReadAhead);
    out.SetReadBufferSize(ReadAhead);
    // Each arrival goes on in one write; Nagle's algorithm would hold its last
    // segment back until the peer has acknowledged the previous one.
    in.SetLowDelay(true);
    out.SetLowDelay(true);
    connect(&in, &platform::StreamSocket::DataArrival, this, [this](int i, qint64) { wskIn_DataArrival(i); });
    connect(&out, &platform::StreamSocket::DataArrival, this, [this](int i, qint64) { wskOut_DataArrival(i); });
    connect(&in, &platform::StreamSocket::Close, this, &Relay::wskIn_Close);
    connect(&out, &platform::StreamSocket::Close, this, &Relay::wskOut_Close);
    // Qt reports a peer's hang-up as an error first; both end the channel alike.
    connect(&in, &platform::StreamSocket::Error, this, [this](int i, int, const QString&) { wskIn_Close(i); });
    connect(&out, &platform::StreamSocket::Error, this, [this](int i, int, const QString& strError) {
        // Kept for the wait's "Init Failed" line, which the tear-down leads to.
        if (channel(i).blnActive && !channel(i).blnOpen)
            m_connectErrors.insert(channel(i).generation, strError);
        wskOut_Close(i);
    });
    connect(&in, &platform::StreamSocket::SendProgress, this,
            [this](int i, qint64) { onSendProgress(i, Direction::ServerToClient); });
    connect(&out, &platform::StreamSocket::SendProgress, this,
            [this](int i, qint64) { onSendProgress(i, Direction::ClientToServer); });
}

void Relay::wskAccept_ConnectionRequest(int Index, qint32 requestID)
{
    platform::ListenSocket& listener = wskAccept(Index);
    const ListenSlot& slot = Listeners[Index];
    const int n = (!m_stopped && listener.RemoteHostIP(requestID) == QLatin1String("127.0.0.1") && !slot.strHost.isEmpty())
                      ? freeChannel()
                      : 0;
    if (n == 0) {
        listener.Refuse(requestID);
        return;
    }
    if (!m_descriptors.RoomForChannel(waitingChannels())) {
        m_descriptors.TurnedAway();
        listener.Refuse(requestID);
        return;
    }
    // Served: this user's own processes, where the system tells the owner;
    // another user's would have the router forward ports to this computer
    // at their word. Asked after the descriptor check: the answer takes one
    // for a moment.
    if (!listener.RequestFromThisUser(requestID)) {
        listener.Refuse(requestID);
        return;
    }

    ChannelInfo& info = channel(n);
    info.blnActive = true;
    info.blnMonitor = slot.blnMonitor;
    info.strInBuf.clear();
    info.strOutBuf.clear();
    info.blnOpen = false;
    info.inPaused = false;
    info.outPaused = false;
    info.inHungUp = false;
    info.outHungUp = false;
    info.generation = ++m_generations;
    const quint64 generation = info.generation;
    // The slot may be pointed elsewhere during the wait; the reason of a
    // failure names the server this channel asked.
    const QString strServer = slot.strHost + u':' + QString::number(slot.lngPort);
    setUpSockets(n);
    wskOut(n).Connect(slot.strHost, slot.lngPort);

    // The connection wait. Requests that arrive meanwhile are handled inside
    // WaitForEvents and finish before this one looks again. The generation
    // tells this channel from a later one that took the same number.
    QPointer<platform::ListenSocket> guard(&listener);
    for (;;) {
        ChannelInfo& now = channel(n);
        if (!now.blnActive || now.generation != generation) {
            const QString strError = m_connectErrors.take(generation);
            if (m_addLogWithDetail)
                m_addLogWithDetail(channelLine(n, " Init Failed"),
                                   strServer + QStringLiteral(": ")
                                       + (!strError.isEmpty() ? strError
                                          : m_stopped       ? QStringLiteral("the run ended before the connection was made")
                                                            : QStringLiteral("no connection was made")));
            else
                AddLog(channelLine(n, " Init Failed"));
            if (guard)
                guard->Refuse(requestID);
            return;
        }
        if (wskOut(n).IsConnected()) {
            if (!guard || !wskIn(n).Accept(*guard, requestID)) {
                KillChannel(n);
                return;
            }
            now.blnOpen = true;
            AddLog(channelLine(n, " Created"));
            // The server may have spoken already; its bytes waited unread.
            if (wskOut(n).BytesAvailable() > 0)
                forward(n, Direction::ServerToClient);
            return;
        }
        platform::WaitForEvents();
    }
}

void Relay::KillChannel(int intIndex)
{
    if (intIndex < 1 || intIndex > MaxChannels || !channel(intIndex).blnActive)
        return;
    ChannelInfo& info = channel(intIndex);
    info.blnActive = false;
    info.blnOpen = false;
    info.strInBuf.clear();
    info.strOutBuf.clear();
    wskIn.Destroy(intIndex);
    wskOut.Destroy(intIndex);
    AddLog(channelLine(intIndex, " Terminated"));
    m_descriptors.Freed();
}

void Relay::SendData_ErrorTrap(platform::StreamSocket& wskIO, const QByteArray& strData)
{
    if (!wskIO.SendData(strData))
        KillChannel(wskIO.Index());
}

void Relay::wskIn_DataArrival(int Index)
{
    forward(Index, Direction::ClientToServer);
}

void Relay::wskOut_DataArrival(int Index)
{
    forward(Index, Direction::ServerToClient);
}

platform::StreamSocket& Relay::reader(int n, Direction d) const
{
    return d == Direction::ClientToServer ? wskIn(n) : wskOut(n);
}

platform::StreamSocket& Relay::writer(int n, Direction d) const
{
    return d == Direction::ClientToServer ? wskOut(n) : wskIn(n);
}

void Relay::forward(int n, Direction d)
{
    ChannelInfo& info = channel(n);
    // Until the client is accepted the upstream bytes stay unread.
    if (!info.blnActive || !info.blnOpen || m_flushing)
        return;
    platform::StreamSocket& from = reader(n, d);
    platform::StreamSocket& to = writer(n, d);
    bool& paused = d == Direction::ClientToServer ? info.inPaused : info.outPaused;
    const bool hungUp = d == Direction::ClientToServer ? info.inHungUp : info.outHungUp;
    if (to.BytesToWrite() > HighWater && !hungUp) {
        paused = true; // resumed by onSendProgress once the backlog drains
        if (!m_hangUpCheck->isActive())
            m_hangUpCheck->start();
        return;
    }
    paused = false;
    if (from.BytesAvailable() <= 0)
        return;
    const quint64 generation = info.generation;
    pass(n, d);
    // Qt would write the queued bytes only at its next pass of the event loop;
    // handing them to the system now saves the wait for that pass.
    if (info.blnActive && info.generation == generation)
        to.Flush();
}

void Relay::pass(int n, Direction d)
{
    ChannelInfo& info = channel(n);
    platform::StreamSocket& from = reader(n, d);
    platform::StreamSocket& to = writer(n, d);
    if (!info.blnMonitor) {
        // Unmonitored: the bytes go on in the pieces in which they came.
        SendData_ErrorTrap(to, from.GetData());
        return;
    }
    const bool fromClient = d == Direction::ClientToServer;
    oscar::ByteQueue& buffer = fromClient ? info.strInBuf : info.strOutBuf;
    // The arrival is read straight into the channel buffer, behind the
    // beginning of a frame that may wait there.
    const qint64 available = from.BytesAvailable();
    buffer.commitBack(from.GetData(buffer.reserveBack(available), available));
    // Whole frames that neither rewriter nor the router report looks at go on
    // together, in one send and without being cut apart. A frame that one of
    // them looks at is cut and sent on its own after the frames before it, so
    // its log lines fall between the two sends as they would with one send
    // per frame. A send that fails tears the channel down and empties the
    // buffer, which ends the loop.
    for (;;) {
        const QByteArrayView bytes = buffer.view();
        qsizetype plain = 0;
        bool examine = false;
        while (const qint32 length = oscar::WholeFrameAt(bytes.sliced(plain))) {
            const QByteArrayView frame = bytes.sliced(plain, length);
            examine = fromClient ? oscar::IsInvitation(frame) : oscar::ServerRewriteApplies(frame);
            if (examine)
                break;
            plain += length;
        }
        if (plain > 0)
            SendData_ErrorTrap(to, buffer.take(plain));
        if (!examine || !info.blnActive)
            return;
        QByteArray frame;
        qint32 length = 0;
        oscar::GetPacket(buffer, frame, length);
        if (fromClient) {
            // Only invitations are cut here, so the frame is not asked again.
            const oscar::ClientRewrite done = oscar::RewriteInvitation(frame, strMyIP, lngReplacePort);
            takeClientRewrite(done);
            SendData_ErrorTrap(to, frame);
            // Reported once the frame is on its way, so nothing waits for the router.
            if (done.blnWalked && info.blnActive)
                emit InvitationForwarded(oscar::PortsOffered4443(done.ports));
        } else {
            takeServerRewrite(oscar::RewriteServerFrame(frame, length, strMyIP, m_newListen));
            SendData_ErrorTrap(to, frame);
        }
    }
}

void Relay::onSendProgress(int n, Direction towards)
{
    ChannelInfo& info = channel(n);
    if (!info.blnActive)
        return;
    const bool paused = towards == Direction::ClientToServer ? info.inPaused : info.outPaused;
    if (paused && writer(n, towards).BytesToWrite() <= LowWater)
        forward(n, towards);
}

void Relay::checkPausedForHangUp()
{
    bool anyPaused = false;
    for (int n = 1; n <= MaxChannels; ++n) {
        for (const Direction d : {Direction::ClientToServer, Direction::ServerToClient}) {
            ChannelInfo& info = channel(n);
            const bool fromClient = d == Direction::ClientToServer;
            if (!info.blnActive || !info.blnOpen || !(fromClient ? info.inPaused : info.outPaused))
                continue;
            if (!reader(n, d).PeerHasClosed()) {
                anyPaused = true;
                continue;
            }
            // Reading on lets Qt reach the hang-up behind the bytes, and
            // its close then ends the channel as any close does. What the
            // peer sent is bounded: it can send nothing after its FIN.
            (fromClient ? info.inHungUp : info.outHungUp) = true;
            forward(n, d);
        }
    }
    if (!anyPaused)
        m_hangUpCheck->stop();
}

void Relay::drainThenKill(int n, Direction d)
{
    ChannelInfo& info = channel(n);
    if (!info.blnActive)
        return;
    // What the closing peer sent before it hung up still goes on, whatever
    // the backlog: it is at most one read-ahead.
    if (info.blnOpen) {
        platform::StreamSocket& from = reader(n, d);
        while (info.blnActive && from.BytesAvailable() > 0)
            pass(n, d);
    }
    KillChannel(n);
}

void Relay::wskIn_Close(int Index)
{
    drainThenKill(Index, Direction::ClientToServer);
}

void Relay::wskOut_Close(int Index)
{
    drainThenKill(Index, Direction::ServerToClient);
}

} // namespace relay
