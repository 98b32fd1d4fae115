#include "session.h"

#include "addressrules.h"
#include "maprules.h"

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
    auto igd = std::make_unique<platform::UpnpClient>(m_config.upnpWait);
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

Deadline Session::natpmpDeadline() const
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
    answer.gatewayRestarted = gatewayRestarted(reply);
    if (reply.status == platform::NatPmpClient::Status::Answered) {
        answer.via = Protocol::NatPmp;
        answer.address = reply.publicAddress;
        m_natpmpAddress = ParseRouterIPv4(reply.publicAddress);
    }
    return answer;
}

bool Session::gatewayRestarted(const platform::NatPmpClient::Answer& reply)
{
    using Status = platform::NatPmpClient::Status;
    if (reply.status != Status::Answered && reply.status != Status::ResultCode)
        return false;
    const bool restarted = noteEpoch(reply.epoch, std::chrono::steady_clock::now());
    if (restarted) {
        // Whatever it held of ours is gone with it.
        std::erase_if(m_held, [](const auto& held) { return held.second == Protocol::NatPmp; });
    }
    return restarted;
}

bool Session::noteEpoch(quint32 epoch, TimePoint at)
{
    const bool restarted = m_epoch
        && EpochShowsRestart(m_epoch->seconds, epoch, std::chrono::duration_cast<std::chrono::seconds>(at - m_epoch->at));
    m_epoch = Epoch{epoch, at};
    return restarted;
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
        const auto readBack = [&]() -> std::optional<platform::UpnpClient::MappingEntry> {
            platform::UpnpClient::MappingEntry entry;
            if (m_igd->SpecificEntry(externalPort, entry) != 0)
                return std::nullopt;
            return entry;
        };
        answer = JudgeUpnpMapping(result, lease, readBack, lan, internalPort);
        hold(externalPort, answer);
        return answer;
    }
    if (!mayAskNatPmp())
        return answer;
    const platform::NatPmpClient natpmp(m_config.natpmpGateway);
    const auto reply = natpmp.MapTcp(internalPort, externalPort, lease, natpmpDeadline());
    const bool restarted = gatewayRestarted(reply);
    answer = JudgeNatPmpMapping(externalPort, reply);
    answer.gatewayRestarted = restarted;
    hold(externalPort, answer);
    return answer;
}

bool Session::Announcement(quint32 epoch, quint32 publicAddress, TimePoint receivedAt)
{
    const bool changed = m_epoch
        && AnnouncementShowsChange(m_epoch->seconds,
                                   std::chrono::duration_cast<std::chrono::seconds>(receivedAt - m_epoch->at),
                                   m_natpmpAddress, epoch, publicAddress);
    noteEpoch(epoch, receivedAt);
    m_natpmpAddress = publicAddress;
    return changed;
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
        // After a restart the router may have given the port to another computer.
        platform::UpnpClient::MappingEntry entry;
        if (m_igd->SpecificEntry(externalPort, entry) == 0 && EntryIsOurs(entry, m_igd->LanAddress(), internalPort))
            m_igd->DeletePortMapping(externalPort);
    } else if (via == Protocol::NatPmp) {
        const platform::NatPmpClient natpmp(m_config.natpmpGateway);
        natpmp.MapTcp(internalPort, 0, 0, std::min(deadline, natpmpDeadline()));
    }
}

} // namespace router
