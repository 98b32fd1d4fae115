#include "listenerslots.h"

#include "text/leadingnumber.h"

#include <QHostAddress>

#include <algorithm>
#include <utility>

namespace relay {

namespace {

// Whether strHost names the loopback interface whatever a resolver says.
bool IsLoopbackName(const QString& strHost)
{
    // A name with a final dot is the same name; "localhost" and the names
    // below it are the loopback interface (RFC 6761, section 6.3).
    const QStringView name = strHost.endsWith(u'.') ? QStringView(strHost).chopped(1) : QStringView(strHost);
    return name.compare(u"localhost", Qt::CaseInsensitive) == 0 || name.endsWith(u".localhost", Qt::CaseInsensitive);
}

// Whether a connection to address reaches this machine's loopback interface.
bool IsOwnAddress(const QHostAddress& address)
{
    bool blnIPv4 = false;
    const quint32 lngAddress = address.toIPv4Address(&blnIPv4); // also the IPv4-mapped form
    if (blnIPv4)
        return (lngAddress >> 24) == 127 || lngAddress == 0;
    return address.isLoopback() || address == QHostAddress(QHostAddress::AnyIPv6);
}

} // namespace

ListenerSlots::ListenerSlots(const Config& config, platform::LogFn addLog, QObject* parent)
    : QObject(parent)
    , m_listenBase(config.listenBase)
    , m_loginBeforeStart{true, config.loginServerHost, config.loginServerPort}
    , AddLog(std::move(addLog))
    , m_descriptors([this](bool paused) { pauseListening(paused); })
{
    wskAccept.Create(0, this);
}

ListenerSlots::~ListenerSlots()
{
    for (int i = 0; i < ListenerCount; ++i)
        wskAccept.Destroy(i);
}

void ListenerSlots::Start()
{
    if (!m_started) // a second start keeps the server slot 0 holds
        Listeners[0] = std::exchange(m_loginBeforeStart, ListenSlot{});
    m_started = true;
    intNextSlot = 1;
    for (int i = 1; i < ListenerCount; ++i)
        wskAccept.Create(i, this);
    for (int i = 0; i < ListenerCount; ++i) {
        platform::ListenSocket& listener = wskAccept(i);
        connect(&listener, &platform::ListenSocket::ConnectionRequest, this, &ListenerSlots::ConnectionRequest);
        listener.SetLocalPort(m_listenBase + i);
        if (!listener.Listen()) {
            AddLog(QStringLiteral("Cannot Listen on Port ") + QString::number(listener.LocalPort()));
            emit CannotListen(listener.LocalPort());
        }
    }
    AddLog(QStringLiteral("Sockets Listening"));
}

void ListenerSlots::Stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_descriptors.Stop();
    for (int i = 0; i < ListenerCount; ++i)
        if (wskAccept.Exists(i))
            wskAccept(i).Close();
}

QList<qint32> ListenerSlots::ListenAgain()
{
    QList<qint32> opened;
    if (!m_started || m_stopped)
        return opened;
    for (int i = 0; i < ListenerCount; ++i) {
        platform::ListenSocket& listener = wskAccept(i);
        if (!listener.IsListening() && listener.Listen())
            opened.append(listener.LocalPort());
    }
    return opened;
}

void ListenerSlots::SetLoginServer(const QString& strHost, qint32 lngPort)
{
    // A channel copies its slot when it is made, so open ones keep their server.
    (m_started ? Listeners[0] : m_loginBeforeStart) = ListenSlot{true, strHost, lngPort};
}

QString ListenerSlots::NewListen(const QString& strAddr, bool blnMonitor)
{
    ListenSlot& slot = Listeners[intNextSlot];
    const qsizetype colon = strAddr.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        slot.strHost = strAddr;
        slot.lngPort = ServicePort;
    } else {
        slot.strHost = strAddr.left(colon);
        slot.lngPort = platform::LeadingNumber(QStringView(strAddr).sliced(colon + 1)).value_or(0);
    }
    slot.blnMonitor = blnMonitor;
    const QString result = QStringLiteral("127.0.0.1:") + QString::number(wskAccept(intNextSlot).LocalPort());
    intNextSlot = intNextSlot + 1 > ListenerCount - 1 ? 1 : intNextSlot + 1;
    return result;
}

bool ListenerSlots::Serves(int Index, qint32 requestID) const
{
    return !m_stopped && wskAccept(Index).RemoteHostIP(requestID) == QLatin1String("127.0.0.1")
        && !Listeners[Index].strHost.isEmpty();
}

bool ListenerSlots::Admits(int Index, qint32 requestID, int waiting)
{
    if (!m_descriptors.RoomForChannel(waiting)) {
        m_descriptors.TurnedAway();
        return false;
    }
    // Served: this user's own processes; another user's would have the
    // router forward ports to this computer at their word. Asked after the
    // descriptor check: the answer takes one for a moment.
    switch (wskAccept(Index).RequestOwner(requestID)) {
    case platform::PeerOwner::ThisUser:
        return true;
    case platform::PeerOwner::NotThisUser:
        return false;
    case platform::PeerOwner::Unreadable:
        // Serving on the address alone would let any user on this computer
        // in; the user can make the table readable again, so refuse, and
        // say why once.
        logOnce(QStringLiteral("Cannot Tell Who Connects: Connection Refused"));
        return false;
    case platform::PeerOwner::NotTold:
        logOnce(QStringLiteral("Cannot Tell Who Connects: Serving by Address Alone"));
        return true;
    }
    return false;
}

void ListenerSlots::logOnce(const QString& strText)
{
    if (m_ownerUnknownLogged)
        return;
    m_ownerUnknownLogged = true;
    AddLog(strText);
}

bool ListenerSlots::LeadsBackHere(qint32 lngPort, const QString& strHost, const QList<QHostAddress>& addresses) const
{
    bool blnOwnPort = false;
    for (int i = 0; i < ListenerCount; ++i)
        blnOwnPort = blnOwnPort || (IsListening(i) && wskAccept(i).LocalPort() == lngPort);
    return blnOwnPort && (IsLoopbackName(strHost) || std::any_of(addresses.begin(), addresses.end(), IsOwnAddress));
}

bool ListenerSlots::IsListening(int i) const
{
    return wskAccept.Exists(i) && wskAccept(i).IsListening();
}

void ListenerSlots::pauseListening(bool paused)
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

} // namespace relay
