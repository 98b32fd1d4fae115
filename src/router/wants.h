#pragma once

#include <QtGlobal>

namespace router {

// What the router reads of the rest of the program, each time it needs it.
// It is held above the router (the settings and the rendezvous state); the
// router keeps none of it, only its forwardings, and hears of a change by
// Router::WantsChanged.
class Wants {
public:
    // The port invitations carry now where the client offered 4443 (4443
    // itself replaces nothing).
    virtual qint32 ReplacePort() const = 0;
    // Whether the ports invitations carry are forwarded.
    virtual bool Forwarding() const = 0;
    // Whether the service has reported the user's address in this run: the
    // router's is then no longer asked for (what is learned is still told).
    virtual bool AddressFromService() const = 0;

protected:
    ~Wants() = default;
};

} // namespace router
