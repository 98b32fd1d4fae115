#include "natpmprules.h"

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

bool EpochShowsRestart(quint32 previous, quint32 received, std::chrono::seconds elapsed)
{
    const qint64 expected = qint64(previous) + std::max<qint64>(0, elapsed.count()) * 7 / 8;
    return qint64(received) + 2 < expected;
}

} // namespace router
