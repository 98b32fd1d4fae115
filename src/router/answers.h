#pragma once

#include <QString>
#include <QtGlobal>

namespace router {

// What the router answered, as the session hands it on: types alone, read
// by the session, the rules that judge the answers and the router.

enum class Protocol { None, Upnp, NatPmp };

// What one forwarding request came to.
enum class MapOutcome {
    Forwarded,
    InUse,     // the port is forwarded to another computer (UPnP 718)
    Refused,   // the router answered no
    NoRouter,  // no router answered
};

struct AddressAnswer {
    Protocol via = Protocol::None; // None: no router answered
    QString address;               // dotted, as the router gave it (unchecked)
    bool gatewayRestarted = false; // a NAT-PMP epoch said the gateway lost its mappings
};

struct MapAnswer {
    MapOutcome outcome = MapOutcome::NoRouter;
    Protocol via = Protocol::None;
    quint32 lease = 0; // seconds granted; 0: permanent
    bool gatewayRestarted = false; // a NAT-PMP epoch said the gateway lost its mappings
};

} // namespace router
