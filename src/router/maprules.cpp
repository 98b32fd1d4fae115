#include "maprules.h"

#include "addressrules.h"

#include <algorithm>

namespace router {

std::optional<std::chrono::milliseconds> RenewAfter(quint32 granted, quint32 asked)
{
    if (granted == 0)
        return std::nullopt;
    const quint32 lease = std::min(granted, asked);
    const std::chrono::milliseconds half{std::chrono::seconds(lease / 2)};
    return std::max<std::chrono::milliseconds>(half, ShortestRenewal);
}

MapAnswer JudgeNatPmpMapping(quint16 askedPort, const platform::NatPmpClient::Answer& reply)
{
    using Status = platform::NatPmpClient::Status;
    MapAnswer answer;
    answer.via = Protocol::NatPmp;
    switch (reply.status) {
    case Status::Answered:
        // A lifetime of 0 is a mapping that no longer exists; a short one
        // would have to be renewed every few seconds.
        if (reply.mappedPublicPort == askedPort && reply.lifetime >= ShortestLeaseSeconds) {
            answer.outcome = MapOutcome::Forwarded;
            answer.lease = reply.lifetime;
        } else {
            answer.outcome = MapOutcome::Refused;
        }
        return answer;
    case Status::ResultCode:
        answer.outcome = reply.resultCode == 3 || reply.resultCode == 4 ? MapOutcome::NoRouter : MapOutcome::Refused;
        return answer;
    case Status::NoAnswer:
    case Status::NoGateway:
        break;
    }
    answer.via = Protocol::None;
    return answer;
}

bool EntryIsOurs(const platform::UpnpClient::MappingEntry& entry, const QString& lanAddress, quint16 internalPort)
{
    return EntryForwardsTo(entry.internalClient, entry.internalPort, entry.enabled, lanAddress, internalPort);
}

MapAnswer JudgeUpnpMapping(int addResult, quint32 leaseAsked,
                           const std::function<std::optional<platform::UpnpClient::MappingEntry>()>& readBack,
                           const QString& lanAddress, quint16 internalPort)
{
    MapAnswer answer;
    answer.via = Protocol::Upnp;
    const auto ours = [&]() -> std::optional<platform::UpnpClient::MappingEntry> {
        auto entry = readBack();
        if (entry && EntryIsOurs(*entry, lanAddress, internalPort))
            return entry;
        return std::nullopt;
    };
    if (addResult == 0) {
        answer.outcome = ours() ? MapOutcome::Forwarded : MapOutcome::Refused;
        answer.lease = leaseAsked;
    } else if (addResult == platform::UpnpClient::ConflictInMappingEntry) {
        if (const auto entry = ours()) {
            answer.outcome = MapOutcome::Forwarded;
            bool read = false;
            const quint32 left = entry->leaseDuration.trimmed().toUInt(&read);
            answer.lease = read ? left : leaseAsked;
        } else {
            answer.outcome = MapOutcome::InUse;
        }
    } else {
        answer.outcome = addResult > 0 ? MapOutcome::Refused : MapOutcome::NoRouter;
    }
    return answer;
}

bool EpochShowsRestart(quint32 previous, quint32 received, std::chrono::seconds elapsed)
{
    const qint64 expected = qint64(previous) + std::max<qint64>(0, elapsed.count()) * 7 / 8;
    return qint64(received) + 2 < expected;
}

bool AnnouncementShowsChange(quint32 previousEpoch, std::chrono::seconds elapsed,
                             std::optional<quint32> knownAddress, quint32 epoch, quint32 publicAddress)
{
    return EpochShowsRestart(previousEpoch, epoch, elapsed) || (knownAddress && *knownAddress != publicAddress);
}

} // namespace router
