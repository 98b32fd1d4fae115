#pragma once

#include "answers.h"

#include "platform/natpmpclient.h"
#include "platform/upnpclient.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace router {

// The shortest lease taken from a router: a forwarding granted for less
// is taken as refused (it would need renewing faster than is sane).
inline constexpr quint32 ShortestLeaseSeconds = 60;
// No renewal comes sooner than this after the last answer.
inline constexpr std::chrono::seconds ShortestRenewal{ShortestLeaseSeconds / 2};

// When a forwarding granted for granted seconds (asked for asked seconds)
// is renewed: at half the lease granted, no later than at half the lease
// asked for (a router may grant more, or claim to), and never sooner than
// ShortestRenewal. Nothing for a permanent lease (granted 0).
std::optional<std::chrono::milliseconds> RenewAfter(quint32 granted, quint32 asked);

// What a NAT-PMP answer to the request for askedPort comes to. A mapping
// counts only for the port asked (the invitation names it) and a lease of
// at least ShortestLeaseSeconds. Result codes 3 (network failure) and 4
// (out of resources) are passing states of the gateway (RFC 6886 3.5) and
// count as no answer, to be asked again; the other codes are refusals.
// Another port than asked is not ours to give back: the gateway keeps one
// mapping per private port of a computer, so the port it names may be one
// this computer's other programs made; it is left to lapse.
MapAnswer JudgeNatPmpMapping(quint16 askedPort, const platform::NatPmpClient::Answer& reply);

// What a UPnP AddPortMapping's result comes to, for a mapping to
// lanAddress:internalPort asked with leaseAsked. readBack reads the
// router's table entry for the port (nothing when it cannot be read); it is
// called only where the result alone does not tell: after a success (some
// routers' refusals read as one) and after a 718 (some routers say it of
// this computer's own entry). Only an entry that leads to lanAddress and
// internalPort counts as ours; a 718 over an entry of ours takes the lease
// the table gives it. Other UPnP error codes are refusals; a negative
// result (no usable answer in time) is silence.
MapAnswer JudgeUpnpMapping(int addResult, quint32 leaseAsked,
                           const std::function<std::optional<platform::UpnpClient::MappingEntry>()>& readBack,
                           const QString& lanAddress, quint16 internalPort);

// Whether an entry the router's table shows is ours to remove: it leads to
// lanAddress and internalPort.
bool EntryIsOurs(const platform::UpnpClient::MappingEntry& entry, const QString& lanAddress, quint16 internalPort);

// RFC 6886 3.6: the gateway's epoch (seconds since it started) should grow
// at least 7/8 as fast as this computer's clock; received that many
// seconds after previous, less than that (with 2 s to spare) says the
// gateway restarted and lost its mappings.
bool EpochShowsRestart(quint32 previous, quint32 received, std::chrono::seconds elapsed);

// Whether a gateway's announcement (RFC 6886 3.2.1) of epoch and
// publicAddress, elapsed after its last word (an answer or an announcement
// with previousEpoch), tells of a change: the gateway restarted, by the
// rule for answers, or the public address moved from knownAddress (nothing:
// none heard yet). A gateway repeats each announcement, and any computer on
// the LAN can send one: one that says what was known says nothing.
bool AnnouncementShowsChange(quint32 previousEpoch, std::chrono::seconds elapsed,
                             std::optional<quint32> knownAddress, quint32 epoch, quint32 publicAddress);

} // namespace router
