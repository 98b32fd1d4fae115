#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace router {

// A dotted IPv4 address as a router writes it, leading zeros taken as
// decimal (platform::ParseDottedIPv4 with LeadingZeros::Decimal), as a
// number; "0.0.0.0" included.
std::optional<quint32> ParseRouterIPv4(const QString& strText);

// Whether an address answered by a router can be the user's address on the
// internet: not in 0/8, 10/8, 100.64/10, 127/8, 169.254/16, 172.16/12,
// 192.168/16, 224/4 (multicast) or 240/4 (reserved, broadcast included).
bool IsPublicUnicast(quint32 address);

// The address as 4 bytes in network order.
QByteArray AddressBytes(quint32 address);

// Whether a router's table entry, as the router wrote its fields, forwards
// to lanAddress and internalPort: its client the same dotted IPv4 address,
// its port that number in decimal digits alone, and not switched off
// (enabled "0"; an entry that leaves enabled out counts as on). False for
// anything that does not read, an unreadable lanAddress included.
bool EntryForwardsTo(const QString& strClient, const QString& strPort, const QString& strEnabled,
                     const QString& lanAddress, quint16 internalPort);

// What a router's answer to "which is the external address" comes to.
enum class AddressVerdict {
    Use,                 // a public unicast address: the user's own
    BehindAnotherRouter, // a non-public address: another router sits outside this one
    Ignore,              // no dotted IPv4 address, or 0.0.0.0 (an IGD without a connection)
};
struct AddressJudgement {
    AddressVerdict verdict = AddressVerdict::Ignore;
    quint32 address = 0; // the address read, for Use and BehindAnotherRouter
};
AddressJudgement JudgeRouterAddress(const QString& strAnswer);

// Whether an invitation is a reason to ask the router's address again:
// only while the service has reported none, and when no question has been
// answered yet (sinceAnswer empty) or the last answer is reaskAfter old.
bool AddressWorthAsking(bool serviceReported, std::optional<std::chrono::milliseconds> sinceAnswer,
                        std::chrono::milliseconds reaskAfter);

} // namespace router
