#include "session.h"

#include "addressrules.h"

namespace router {

namespace {

const QString Description = QStringLiteral("Ostrel");

} // namespace

Session::Session(RouterConfig config)
    : m_config(std::move(config))
{
}

Session::~Session() = default;

bool Session::findIgd()
{
    if (m_igdLooked)
        return m_igd != nullptr;
    m_igdLooked = true;
    auto igd = std::make_unique<platform::UpnpClient>();
    bool found = false;
    if (!m_config.upnpUrl.isEmpty())
        found = igd->FromUrl(m_config.upnpUrl);
    else if (!m_config.onlyWhereTold)
        found = igd->Discover({m_config.discoverDelayMs, m_config.multicastIf});
    if (found)
        m_igd = std::move(igd);
    return found;
}

bool Session::mayAskNatPmp() const
{
    return !m_config.onlyWhereTold || !m_config.natpmpGateway.isNull();
}

Session::Deadline Session::natpmpDeadline() const
{
    return std::chrono::steady_clock::now() + m_config.natpmpWait;
}

void Session::lookAgain()
{
    auto previous = std::move(m_igd);
    m_igdLooked = false;
    if (!findIgd())
        m_igd = std::move(previous);
}

AddressAnswer Session::ExternalAddress()
{
    // The router may have changed since the last question.
    lookAgain();
    AddressAnswer answer;
    if (m_igd) {
        QString address;
        if (m_igd->ExternalAddress(address) == 0) {
            answer.via = Protocol::Upnp;
            answer.address = address;
        }
        return answer;
    }
    if (!mayAskNatPmp())
        return answer;
    const platform::NatPmpClient natpmp(m_config.natpmpGateway);
    const auto reply = natpmp.PublicAddress(natpmpDeadline());
    if (reply.status == platform::NatPmpClient::Status::Answered) {
        answer.via = Protocol::NatPmp;
        answer.address = reply.publicAddress;
    }
    return answer;
}

MapAnswer Session::Forward(quint16 externalPort, quint16 internalPort, quint32 lease, bool freshLook)
{
    if (freshLook)
        lookAgain();
    MapAnswer answer;
    if (findIgd()) {
        answer.via = Protocol::Upnp;
        const QString lan = m_igd->LanAddress();
        int result = m_igd->AddPortMapping(externalPort, internalPort, lan, Description, lease);
        if (result == platform::UpnpClient::OnlyPermanentLeasesSupported) {
            lease = 0;
            result = m_igd->AddPortMapping(externalPort, internalPort, lan, Description, lease);
        }
        if (result == 0) {
            // Some routers' refusals read as success to miniupnpc (an HTTP
            // error with an HTML page, a misspelt errorCode): the table says.
            platform::UpnpClient::MappingEntry entry;
            const bool confirmed = m_igd->SpecificEntry(externalPort, entry) == 0
                && EntryForwardsTo(entry.internalClient, entry.internalPort, entry.enabled, lan, internalPort);
            answer.outcome = confirmed ? MapOutcome::Forwarded : MapOutcome::Refused;
            answer.lease = lease;
        } else if (result == platform::UpnpClient::ConflictInMappingEntry) {
            answer.outcome = MapOutcome::InUse;
        } else {
            // A UPnP error code is the router's no; a negative value means
            // the request got no usable answer.
            answer.outcome = result > 0 ? MapOutcome::Refused : MapOutcome::NoRouter;
        }
        hold(externalPort, answer);
        return answer;
    }
    if (!mayAskNatPmp())
        return answer;
    const platform::NatPmpClient natpmp(m_config.natpmpGateway);
    const auto reply = natpmp.MapTcp(internalPort, externalPort, lease, natpmpDeadline());
    using Status = platform::NatPmpClient::Status;
    answer.via = Protocol::NatPmp;
    if (reply.status == Status::Answered && reply.mappedPublicPort == externalPort && reply.lifetime > 0) {
        answer.outcome = MapOutcome::Forwarded;
        answer.lease = reply.lifetime;
    } else if (reply.status == Status::Answered && reply.lifetime == 0) {
        answer.outcome = MapOutcome::Refused; // a lifetime of 0 is a mapping that no longer exists
    } else if (reply.status == Status::Answered) {
        // The gateway chose another public port: the invitation already
        // names this one, so the mapping is of no use and is given back.
        natpmp.MapTcp(internalPort, reply.mappedPublicPort, 0, natpmpDeadline());
        answer.outcome = MapOutcome::InUse;
    } else if (reply.status == Status::ResultCode) {
        answer.outcome = MapOutcome::Refused;
    } else {
        answer.via = Protocol::None;
    }
    hold(externalPort, answer);
    return answer;
}

void Session::hold(quint16 externalPort, const MapAnswer& answer)
{
    // A refusal or another computer's entry says the port is not ours (any
    // more); silence says nothing either way.
    if (answer.outcome == MapOutcome::Forwarded)
        m_held[externalPort] = answer.via;
    else if (answer.outcome != MapOutcome::NoRouter)
        m_held.erase(externalPort);
}

void Session::Remove(quint16 externalPort, quint16 internalPort, Deadline deadline)
{
    const auto held = m_held.find(externalPort);
    if (held == m_held.end())
        return;
    const Protocol via = held->second;
    m_held.erase(held);
    if (via == Protocol::Upnp && findIgd()) {
        m_igd->DeletePortMapping(externalPort);
    } else if (via == Protocol::NatPmp) {
        // NAT-PMP removes by the private port (RFC 6886 3.4).
        const platform::NatPmpClient natpmp(m_config.natpmpGateway);
        natpmp.MapTcp(internalPort, externalPort, 0, std::min(deadline, natpmpDeadline()));
    }
}

} // namespace router
