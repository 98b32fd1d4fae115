#include "router.h"

#include "addressrules.h"
#include "maprules.h"
#include "worker.h"

#include "platform/defaultgateway.h"
#include "platform/natpmpclient.h"
#include "text/ports.h"

#include <QHostAddress>
#include <QScopeGuard>

#include <mutex>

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

} // namespace

// An announcement heard and not yet judged. The worker takes it; one that
// comes meanwhile takes its place, so that a flood queues one job, not one
// for each datagram.
struct Router::Heard {
    std::mutex mutex;
    struct Announcement {
        quint32 epoch = 0;
        quint32 publicAddress = 0;
        TimePoint at;
    };
    std::optional<Announcement> waiting;
};

Router::Router(RouterConfig config, const Wants& wants, platform::LogFn addLog, QObject* parent)
    : Router(std::move(config), wants, std::move(addLog), SteadyClock(), QtTimers(), parent)
{
}

Router::Router(RouterConfig config, const Wants& wants, platform::LogFn addLog, const Clock& clock,
               TimerFactory& timers, QObject* parent)
    : QObject(parent)
    , m_config(std::move(config))
    , AddLog(std::move(addLog))
    , m_clock(clock)
    , m_timers(timers)
    , m_heard(std::make_shared<Heard>())
    , m_wants(wants)
{
    if (m_config.enabled)
        m_worker = std::make_unique<Worker>(m_config, this);
}

Router::~Router()
{
    // The timers go before the forwardings they point at.
    for (auto& [port, forwarding] : m_forwardings)
        forwarding.timer.reset();
    if (m_worker)
        m_worker->Detach();
}

void Router::Start()
{
    askAddress();
}

void Router::InvitationForwarded(const QList<qint32>& forwardedPorts)
{
    if (!m_worker || m_shutDown)
        return;
    std::optional<std::chrono::milliseconds> sinceAnswer;
    if (m_lastAnswer)
        sinceAnswer = std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.Now() - *m_lastAnswer);
    if (AddressWorthAsking(m_wants.AddressFromService(), sinceAnswer, m_config.reaskAfter))
        askAddress();
    if (!m_wants.Forwarding())
        return;
    for (qint32 port : forwardedPorts) {
        if (!platform::IsPort(port))
            continue;
        const quint16 external = quint16(port);
        if (m_forwardings.count(external)) {
            // Asked for, made, refused or waiting to be asked again already:
            // a refusal is not asked again (a port forwarded to another
            // computer is never taken over), and a router that did not
            // answer is asked when its back-off ends, not at every invitation.
            step(external, ForwardEvent::Wanted);
            continue;
        }
        postForward(external, m_forwardings[external]);
        emit ForwardingsChanged();
    }
}

void Router::WantsChanged()
{
    const bool forwarding = m_wants.Forwarding();
    const qint32 wanted = m_wants.ReplacePort();
    QList<quint16> unwanted;
    for (const auto& [port, kept] : m_forwardings)
        if (!forwarding || port != wanted)
            unwanted.append(port);
    for (quint16 port : unwanted)
        step(port, ForwardEvent::Unwanted);
}

QList<quint16> Router::ForwardedPorts() const
{
    QList<quint16> ports;
    for (const auto& [port, forwarding] : m_forwardings) {
        if (CountsAsForwarded(forwarding.stage))
            ports.append(port);
    }
    return ports;
}

std::optional<ForwardStage> Router::StageOf(quint16 port) const
{
    const auto found = m_forwardings.find(port);
    if (found == m_forwardings.end())
        return std::nullopt;
    return found->second.stage;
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
    m_lastAnswer = m_clock.Now();
    if (answer.gatewayRestarted)
        gatewayRestarted();
    if (answer.via == Protocol::None)
        return;
    const AddressJudgement judged = JudgeRouterAddress(answer.address);
    if (judged.verdict == AddressVerdict::BehindAnotherRouter) {
        if (!m_warnedBehindRouter)
            AddLog(QStringLiteral("Router Is Behind Another Router (") + QHostAddress(judged.address).toString() + QStringLiteral(")"));
        m_warnedBehindRouter = true;
    } else if (judged.verdict == AddressVerdict::Use) {
        // Every usable address is reported; whether the service's word
        // stands over it is the receiver's decision.
        emit ExternalAddress(AddressBytes(judged.address));
    }
}

void Router::postForward(quint16 port, Forwarding& forwarding, bool lookAgain)
{
    // Only the answer to the newest request for the port counts.
    forwarding.request = ++m_requests;
    const quint64 request = forwarding.request;
    m_worker->Post([this, port, request, lookAgain, client = m_config.clientPort](Session& session,
                                                                                  const Worker::Deliver& deliver) {
        const MapAnswer answer = session.Forward(port, client, LeaseSeconds, lookAgain);
        deliver([this, port, request, answer] {
            if (answer.gatewayRestarted)
                gatewayRestarted(port);
            auto found = m_forwardings.find(port);
            if (found == m_forwardings.end() || found->second.request != request)
                return;
            const ForwardEvent event = answer.outcome == MapOutcome::Forwarded ? ForwardEvent::Confirmed
                : answer.outcome == MapOutcome::NoRouter                     ? ForwardEvent::Silent
                                                                             : ForwardEvent::Refused;
            step(port, event, answer);
        });
    });
}

void Router::postRemove(quint16 port)
{
    const auto wait = m_config.natpmpWait;
    m_worker->Post([port, wait, client = m_config.clientPort](Session& session, const Worker::Deliver&) {
        session.Remove(port, client, std::chrono::steady_clock::now() + wait);
    }, true);
}

void Router::startTimer(quint16 port, Forwarding& forwarding, std::chrono::milliseconds after)
{
    forwarding.timer = m_timers.SingleShot(after, this, [this, port] {
        if (m_shutDown || !m_forwardings.count(port))
            return;
        step(port, ForwardEvent::TimerDue);
    });
}

void Router::gatewayRestarted(std::optional<quint16> except)
{
    if (m_shutDown)
        return;
    QList<quint16> ports;
    for (const auto& [port, forwarding] : m_forwardings)
        if (port != except)
            ports.append(port);
    for (quint16 port : ports) {
        auto found = m_forwardings.find(port);
        if (found == m_forwardings.end())
            continue;
        // A renewal or retry not yet due is due now; a request under way
        // is answered after the restart anyway.
        if (!WaitsForTimer(found->second.stage))
            continue;
        found->second.timer.reset();
        step(port, ForwardEvent::TimerDue);
    }
    m_lastAnswer.reset();
    askAddress();
}

void Router::listenForAnnouncements()
{
    if (m_announcements)
        return;
    const QHostAddress gateway =
        m_config.natpmpGateway.isNull() ? platform::DefaultGatewayIPv4() : m_config.natpmpGateway;
    m_announcements = std::make_unique<platform::NatPmpAnnouncements>(gateway, m_config.natpmpAnnounceGroup,
                                                                       m_config.natpmpAnnouncePort);
    connect(m_announcements.get(), &platform::NatPmpAnnouncements::Announced, this, &Router::onAnnouncement);
}

void Router::onAnnouncement(quint32 epoch, quint32 publicAddress)
{
    if (!m_worker || m_shutDown)
        return;
    {
        std::lock_guard lock(m_heard->mutex);
        const bool posted = m_heard->waiting.has_value();
        // Its time is taken now: the worker may be busy for a while, and the
        // epoch is judged by when it came.
        m_heard->waiting = Heard::Announcement{epoch, publicAddress, std::chrono::steady_clock::now()};
        if (posted)
            return;
    }
    m_worker->Post([this, heard = m_heard](Session& session, const Worker::Deliver& deliver) {
        std::optional<Heard::Announcement> announcement;
        {
            std::lock_guard lock(heard->mutex);
            announcement.swap(heard->waiting);
        }
        if (!announcement
            || !session.Announcement(announcement->epoch, announcement->publicAddress, announcement->at))
            return;
        deliver([this] { announcedChange(); });
    });
}

void Router::announcedChange()
{
    const TimePoint now = m_clock.Now();
    if (m_announcedAsk && now - *m_announcedAsk < AnnouncementWindow)
        return;
    m_announcedAsk = now;
    gatewayRestarted();
}

void Router::step(quint16 port, ForwardEvent event, const MapAnswer& answer)
{
    Forwarding& forwarding = m_forwardings.at(port);
    const ForwardStep next = NextStep(forwarding.stage, event);
    // Told once the step is done, whichever way it leaves the function.
    const auto told = qScopeGuard([this, changed = next.next != forwarding.stage || next.action == ForwardAction::Remove
                                                     || next.action == ForwardAction::Forget] {
        if (changed)
            emit ForwardingsChanged();
    });
    forwarding.stage = next.next;
    const QString portText = QString::number(port);
    switch (next.action) {
    case ForwardAction::None:
        return;
    case ForwardAction::Ask:
        // The timer that brought this has fired and is left to be replaced:
        // it is not destroyed inside its own call.
        // After a try that no router answered, the router may have
        // restarted somewhere else (miniupnpd takes a new port at each start).
        return postForward(port, forwarding, forwarding.silences > 0);
    case ForwardAction::Confirm: {
        forwarding.held = true;
        forwarding.silences = 0;
        forwarding.lease = answer.lease;
        if (!forwarding.announced)
            AddLog(QStringLiteral("Router Port ") + portText + QStringLiteral(" Forwarded to ")
                   + QString::number(m_config.clientPort) + QStringLiteral(" (") + protocolName(answer.via)
                   + QStringLiteral(")"));
        forwarding.announced = true;
        if (answer.via == Protocol::NatPmp)
            listenForAnnouncements();
        forwarding.timer.reset();
        if (const auto after = RenewAfter(forwarding.lease, LeaseSeconds))
            return startTimer(port, forwarding, *after);
        return; // permanent: nothing to renew
    }
    case ForwardAction::Refuse:
        forwarding.held = false;
        forwarding.timer.reset();
        AddLog(QStringLiteral("Router Port ") + portText + QStringLiteral(" Not Forwarded: ")
               + reason(answer.outcome));
        return;
    case ForwardAction::Retry:
        // Said once, at the first request nobody answered; a renewal nobody
        // answers is not news (the forwarding stays).
        if (!forwarding.announced && !forwarding.silenceLogged)
            AddLog(QStringLiteral("Router Port ") + portText + QStringLiteral(" Not Forwarded: ")
                   + reason(MapOutcome::NoRouter));
        forwarding.silenceLogged = true;
        ++forwarding.silences;
        return startTimer(port, forwarding, RetryDelay(forwarding.silences));
    case ForwardAction::Remove:
        if (forwarding.held || forwarding.stage == ForwardStage::Dropping)
            postRemove(port);
        m_forwardings.erase(port);
        return;
    case ForwardAction::Forget:
        m_forwardings.erase(port);
        return;
    }
}

void Router::Shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    m_announcements.reset();
    if (!m_worker)
        return;
    const auto deadline = std::chrono::steady_clock::now() + ShutdownWait;
    m_worker->DropQueued();
    bool removing = false;
    for (auto& [port, forwarding] : m_forwardings) {
        forwarding.timer.reset();
        if (!forwarding.held && !RequestUnderWay(forwarding.stage))
            continue;
        // A request still under way runs first, within the same deadline;
        // the session removes the port only if the router confirmed it.
        const quint16 external = port;
        m_worker->Post([external, deadline, client = m_config.clientPort](Session& session, const Worker::Deliver&) {
            session.Remove(external, client, deadline);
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
