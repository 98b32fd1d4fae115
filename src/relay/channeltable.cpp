#include "channeltable.h"

#include "platform/eventpump.h"

#include <QPointer>

namespace relay {

namespace {

QString channelLine(int n, const char* ending)
{
    return QStringLiteral("Channel #") + QString::number(n) + QLatin1String(ending);
}

} // namespace

ChannelTable::ChannelTable(ListenerSlots& listeners, ChannelEvents& events, platform::LogFn addLog, QObject* parent)
    : QObject(parent)
    , m_listeners(listeners)
    , m_events(events)
    , AddLog(std::move(addLog))
{
    connect(&m_listeners, &ListenerSlots::ConnectionRequest, this, &ChannelTable::wskAccept_ConnectionRequest);
}

ChannelTable::~ChannelTable()
{
    for (int n = 1; n <= MaxChannels; ++n) {
        wskIn.Destroy(n);
        wskOut.Destroy(n);
    }
}

void ChannelTable::Stop()
{
    for (int n = 1; n <= MaxChannels; ++n)
        if (State(n).blnActive && !State(n).blnOpen)
            KillChannel(n);
}

int ChannelTable::freeChannel() const
{
    for (int n = 1; n <= MaxChannels; ++n)
        if (!State(n).blnActive)
            return n;
    return 0;
}

int ChannelTable::waitingChannels() const
{
    int count = 0;
    for (const ChannelInfo& info : Channels)
        count += info.blnActive && !info.blnOpen ? 1 : 0;
    return count;
}

int ChannelTable::ActiveCount() const
{
    int count = 0;
    for (const ChannelInfo& info : Channels)
        count += info.blnActive ? 1 : 0;
    return count;
}

int ChannelTable::ClientCount() const
{
    int count = 0;
    for (const ChannelInfo& info : Channels)
        count += info.blnActive && info.blnOpen && info.blnMonitor ? 1 : 0;
    return count;
}

qint64 ChannelTable::Unwritten() const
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

void ChannelTable::wskAccept_ConnectionRequest(int Index, qint32 requestID)
{
    platform::ListenSocket& listener = m_listeners.Socket(Index);
    const int n = m_listeners.Serves(Index, requestID) ? freeChannel() : 0;
    if (n == 0 || !m_listeners.Admits(Index, requestID, waitingChannels())) {
        listener.Refuse(requestID);
        return;
    }
    const ListenSlot& slot = m_listeners.Listener(Index);
    if (m_listeners.LeadsBackHere(Index)) {
        // Its upstream connection would be one more request here, and that
        // one's the next, until every channel number is taken: none is made.
        listener.Refuse(requestID);
        logOwnPort(slot);
        return;
    }
    // The slot may be pointed elsewhere during the wait; the reason of a
    // failure names the server this channel asked.
    const QString strServer = slot.strHost + u':' + QString::number(slot.lngPort);
    const quint64 generation = setUp(n, Index, slot);
    connectionWait(n, generation, listener, requestID, strServer);
}

quint64 ChannelTable::setUp(int n, int intSlot, const ListenSlot& slot)
{
    ChannelInfo& info = Record(n);
    info.blnActive = true;
    info.blnMonitor = slot.blnMonitor;
    info.blnLogin = intSlot == 0;
    info.blnOpen = false;
    info.generation = ++m_generations;
    setUpSockets(n);
    wskOut(n).Connect(slot.strHost, slot.lngPort);
    return info.generation;
}

void ChannelTable::setUpSockets(int n)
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
    connect(&in, &platform::StreamSocket::Close, this, &ChannelTable::wskIn_Close);
    connect(&out, &platform::StreamSocket::Close, this, &ChannelTable::wskOut_Close);
    // Qt reports a peer's hang-up as an error first; both end the channel alike.
    connect(&in, &platform::StreamSocket::Error, this, [this](int i, int, const QString&) { wskIn_Close(i); });
    connect(&out, &platform::StreamSocket::Error, this, [this](int i, int, const QString& strError) {
        // Kept for the wait's "Init Failed" line, which the tear-down leads to.
        if (State(i).blnActive && !State(i).blnOpen)
            m_connectErrors.insert(State(i).generation, strError);
        wskOut_Close(i);
    });
    connect(&in, &platform::StreamSocket::SendProgress, this,
            [this](int i, qint64) { m_events.onDrained(i, Direction::ServerToClient); });
    connect(&out, &platform::StreamSocket::SendProgress, this,
            [this](int i, qint64) { m_events.onDrained(i, Direction::ClientToServer); });
}

void ChannelTable::wskIn_DataArrival(int Index)
{
    m_events.onArrival(Index, Direction::ClientToServer);
}

void ChannelTable::wskOut_DataArrival(int Index)
{
    m_events.onArrival(Index, Direction::ServerToClient);
}

void ChannelTable::wskIn_Close(int Index)
{
    m_events.onHangUp(Index, Direction::ClientToServer);
}

void ChannelTable::wskOut_Close(int Index)
{
    m_events.onHangUp(Index, Direction::ServerToClient);
}

void ChannelTable::connectionWait(int n, quint64 generation, platform::ListenSocket& listener, qint32 requestID,
                                  const QString& strServer)
{
    // Requests that arrive meanwhile are handled inside WaitForEvents and
    // finish before this one looks again. The generation tells this channel
    // from a later one that took the same number.
    QPointer<platform::ListenSocket> guard(&listener);
    for (;;) {
        ChannelInfo& now = Record(n);
        if (!now.blnActive || now.generation != generation) {
            logInitFailed(n, generation, strServer);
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
            if (now.blnMonitor)
                emit ClientsChanged();
            // The server may have spoken already; its bytes waited unread.
            if (wskOut(n).BytesAvailable() > 0)
                m_events.onArrival(n, Direction::ServerToClient);
            return;
        }
        platform::WaitForEvents();
    }
}

void ChannelTable::logInitFailed(int n, quint64 generation, const QString& strServer)
{
    const QString strError = m_connectErrors.take(generation);
    if (!m_addLogWithDetail) {
        AddLog(channelLine(n, " Init Failed"));
        return;
    }
    m_addLogWithDetail(channelLine(n, " Init Failed"),
                       strServer + QStringLiteral(": ")
                           + (!strError.isEmpty()         ? strError
                              : m_listeners.Stopped() ? QStringLiteral("the run ended before the connection was made")
                                                      : QStringLiteral("no connection was made")));
}

void ChannelTable::logOwnPort(const ListenSlot& slot)
{
    const QString strLine = QStringLiteral("Refused Connection to Own Port ") + QString::number(slot.lngPort);
    if (!m_addLogWithDetail) {
        AddLog(strLine);
        return;
    }
    m_addLogWithDetail(strLine, slot.strHost + u':' + QString::number(slot.lngPort)
                                    + QStringLiteral(": the relay itself listens there; a connection to it would "
                                                     "only come back here"));
}

void ChannelTable::KillChannel(int intIndex)
{
    if (intIndex < 1 || intIndex > MaxChannels || !State(intIndex).blnActive)
        return;
    ChannelInfo& info = Record(intIndex);
    const bool counted = info.blnOpen && info.blnMonitor;
    info.blnActive = false;
    info.blnOpen = false;
    // The buffers go with the number, before anything else can run: a data
    // handler that sent the bytes that failed finds nothing more to send.
    m_events.onTornDown(intIndex);
    wskIn.Destroy(intIndex);
    wskOut.Destroy(intIndex);
    AddLog(channelLine(intIndex, " Terminated"));
    m_listeners.ChannelFreed();
    if (counted)
        emit ClientsChanged();
}

void ChannelTable::SendData_ErrorTrap(platform::StreamSocket& wskIO, const QByteArray& strData)
{
    if (!wskIO.SendData(strData))
        KillChannel(wskIO.Index());
}

} // namespace relay
