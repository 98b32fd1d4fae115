#pragma once

#include "platform/natpmpclient.h"
#include "platform/upnpclient.h"

#include <QHostAddress>
#include <QString>

#include <chrono>

namespace router {

using namespace std::chrono_literals;

// Which routers are asked, and how long an answer about the address lasts.
struct RouterConfig {
    bool enabled = true;       // false: no router is asked anything
    // The port the client listens on for direct connections, where the
    // forwardings lead: the protocol's direct-connect port, which the
    // application hands in (the router knows nothing of the protocol).
    quint16 clientPort = 0;
    QString upnpUrl;           // root description of an IGD: no SSDP search
    QHostAddress natpmpGateway; // NAT-PMP gateway: not the default gateway
    // Set when either of the two above was given (even unreadably): then only
    // they are asked. Otherwise: SSDP search, then NAT-PMP at the default gateway.
    bool onlyWhereTold = false;

    QString multicastIf;       // interface address for the SSDP search; empty: the system's choice
    int discoverDelayMs = 1000;

    // The external address is asked again, at an invitation, once the last
    // answer is older than this.
    std::chrono::milliseconds reaskAfter = 10min;
    // How long one UPnP action may take, its whole answer included; after
    // that it counts as unanswered.
    std::chrono::milliseconds upnpWait = platform::UpnpClient::ExchangeWait;
    // How long one NAT-PMP request may wait for its answer.
    std::chrono::milliseconds natpmpWait = 2s;
    // Where a NAT-PMP gateway's restart announcements are listened for,
    // from the first forwarding it confirms on.
    QHostAddress natpmpAnnounceGroup{QString::fromLatin1(platform::natpmp::AnnounceGroup)};
    quint16 natpmpAnnouncePort = platform::natpmp::AnnouncePort;
};

} // namespace router
