#include "router.h"

#include "addressrules.h"
#include "worker.h"

namespace router {

namespace {

QString protocolName(Protocol via)
{
    return via == Protocol::NatPmp ? QStringLiteral("NAT-PMP") : QStringLiteral("UPnP");
}

QString reason(MapOutcome outcome)
{
    switch (outcome) {
    case MapOutcome::InUse:
        return QStringLiteral("in use by another computer");
    case MapOutcome::Refused:
        return QStringLiteral("refused by the router");
    default:
        return QStringLiteral("no router answered");
    }
}

QString dotted(quint32 address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

bool isPort(qint32 value)
{
    return value >= 1 && value <= 65535;
}

} // namespace

Router::Router(RouterConfig config, platform::LogFn addLog, QObject* parent)
    : QObject(parent)
    , m_config(std::move(config))
    , AddLog(std::move(addLog))
{
    if (m_config.enabled)
        m_worker = std::make_unique<Worker>(m_config, this);
}

Router::~Router()
{
    if (m_worker)
        m_worker->Detach();
}

void Router::Start()
{
    askAddress();
}

void Router::ServiceAddressLearned()
{
    m_serviceReported = true;
}

void Router::InvitationForwarded(const QList<qint32>& forwardedPorts)
{
    if (!m_worker || m_shutDown)
        return;
    const bool stale = !m_lastAnswer.isValid() || m_lastAnswer.elapsed() >= m_config.reaskAfter.count();
    if (!m_serviceReported && stale)
        askAddress();
    if (!m_forwardingEnabled)
        return;
    for (qint32 port : forwardedPorts)
        if (isPort(port))
            requestForward(quint16(port));
}

void Router::SetReplacePort(qint32 lngPort)
{
    const qint32 old = m_replacePort;
    m_replacePort = lngPort;
    if (old != lngPort && isPort(old))
        remove(quint16(old));
}

void Router::SetForwardingEnabled(bool blnEnabled)
{
    m_forwardingEnabled = blnEnabled;
    if (blnEnabled)
        return;
    QList<quint16> ports;
    for (const auto& [port, forwarding] : m_forwardings)
        ports.append(port);
    for (quint16 port : ports)
        remove(port);
}

QList<quint16> Router::ForwardedPorts() const
{
    QList<quint16> ports;
    for (const auto& [port, forwarding] : m_forwardings)
        if (forwarding.state == State::Active)
            ports.append(port);
    return ports;
}

void Router::askAddress()
{
    if (!m_worker || m_shutDown || m_askingAddress)
        return;
    m_askingAddress = true;
    m_worker->Post([this](Session& session, const Worker::Deliver& deliver) {
        const AddressAnswer answer = session.ExternalAddress();
        deliver([this, answer] { onAddress(answer); });
    });
}

void Router::onAddress(const AddressAnswer& answer)
{
    m_askingAddress = false;
    m_lastAnswer.start();
    if (answer.via == Protocol::None)
        return;
    // 0.0.0.0 is what an IGD says while it has no connection: nothing to use.
    const std::optional<quint32> address = ParseDottedIPv4(answer.address);
    if (!address || *address == 0)
        return;
    if (!IsPublicUnicast(*address)) {
        if (!m_warnedBehindRouter)
            AddLog(QStringLiteral("Router Is Behind Another Router (") + dotted(*address) + QStringLiteral(")"));
        m_warnedBehindRouter = true;
        return;
    }
    if (!m_serviceReported)
        emit ExternalAddress(AddressBytes(*address));
}

void Router::requestForward(quint16 port)
{
    auto found = m_forwardings.find(port);
    if (found != m_forwardings.end()) {
        // Asked for, made, or refused already: a refusal is not asked again
        // (a port forwarded to another computer is never taken over).
        found->second.wanted = true;
        return;
    }
    postForward(port, m_forwardings[port]);
}

void Router::postForward(quint16 port, Forwarding& forwarding)
{
    // Only the answer to the newest request for the port counts.
    forwarding.request = ++m_requests;
    const quint64 request = forwarding.request;
    m_worker->Post([this, port, request](Session& session, const Worker::Deliver& deliver) {
        const MapAnswer answer = session.Forward(port, DirectConnectPort, LeaseSeconds);
        deliver([this, port, request, answer] {
            auto found = m_forwardings.find(port);
            if (found != m_forwardings.end() && found->second.request == request)
                onForward(port, answer);
        });
    });
}

void Router::onForward(quint16 port, const MapAnswer& answer)
{
    Forwarding& forwarding = m_forwardings.at(port);
    forwarding.via = answer.via;
    if (!forwarding.wanted) {
        // Removed while the request was under way.
        forwarding.state = answer.outcome == MapOutcome::Forwarded ? State::Active : State::Failed;
        remove(port);
        return;
    }
    // A passing silence at a renewal: the forwarding stays, asked again at the next.
    if (answer.outcome == MapOutcome::NoRouter && forwarding.state == State::Active)
        return scheduleRenewal(port, forwarding);
    if (answer.outcome != MapOutcome::Forwarded) {
        AddLog(QStringLiteral("Router Port ") + QString::number(port) + QStringLiteral(" Not Forwarded: ")
               + reason(answer.outcome));
        forwarding.state = State::Failed;
        forwarding.renewal.reset();
        return;
    }
    forwarding.state = State::Active;
    forwarding.lease = answer.lease;
    if (!forwarding.announced)
        AddLog(QStringLiteral("Router Port ") + QString::number(port) + QStringLiteral(" Forwarded to ")
               + QString::number(DirectConnectPort) + QStringLiteral(" (") + protocolName(answer.via)
               + QStringLiteral(")"));
    forwarding.announced = true;
    scheduleRenewal(port, forwarding);
}

void Router::scheduleRenewal(quint16 port, Forwarding& forwarding)
{
    forwarding.renewal.reset();
    if (forwarding.lease == 0)
        return; // permanent: nothing to renew
    forwarding.renewal = std::make_unique<QTimer>();
    forwarding.renewal->setSingleShot(true);
    // Renewed at half the lease granted, and no later than at half the lease
    // asked for: a router may grant more, or claim to.
    const quint32 lease = std::min(forwarding.lease, LeaseSeconds);
    forwarding.renewal->setInterval(
        std::chrono::duration_cast<std::chrono::milliseconds>(m_config.leaseSecond * (lease / 2)));
    connect(forwarding.renewal.get(), &QTimer::timeout, this, [this, port] {
        auto found = m_forwardings.find(port);
        if (found == m_forwardings.end() || m_shutDown)
            return;
        postForward(port, found->second);
    });
    forwarding.renewal->start();
}

void Router::remove(quint16 port)
{
    auto found = m_forwardings.find(port);
    if (found == m_forwardings.end())
        return;
    Forwarding& forwarding = found->second;
    if (forwarding.state == State::Asking) {
        forwarding.wanted = false;
        return;
    }
    if (forwarding.state == State::Active) {
        const auto wait = m_config.natpmpWait;
        m_worker->Post([port, wait](Session& session, const Worker::Deliver&) {
            session.Remove(port, DirectConnectPort, std::chrono::steady_clock::now() + wait);
        }, true);
    }
    m_forwardings.erase(found);
}

void Router::Shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    if (!m_worker)
        return;
    const auto deadline = std::chrono::steady_clock::now() + ShutdownWait;
    m_worker->DropQueued();
    bool removing = false;
    for (auto& [port, forwarding] : m_forwardings) {
        forwarding.renewal.reset();
        if (forwarding.state == State::Failed)
            continue;
        // A request still under way runs first, within the same deadline;
        // the session removes the port only if the router confirmed it.
        const quint16 external = port;
        m_worker->Post([external, deadline](Session& session, const Worker::Deliver&) {
            session.Remove(external, DirectConnectPort, deadline);
        }, true);
        removing = true;
    }
    m_forwardings.clear();
    // With nothing to remove, a question still under way (a router slow to
    // tell its address) is left behind at once.
    if (removing)
        m_worker->WaitIdle(deadline);
    m_worker->Detach();
    m_worker.reset();
}

} // namespace router
