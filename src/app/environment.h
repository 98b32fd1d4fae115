#pragma once

#include "serveraddress.h"
#include "router/routerconfig.h"

#include <QtGlobal>

namespace app {

// What the environment sets for this run. Every OSTREL_* variable is read
// here and nowhere else:
//   OSTREL_LOGIN_HOST, OSTREL_LOGIN_PORT  the login server's host and port for
//       this run, each on its own, over the stored one (see LoginOverride);
//   OSTREL_LISTEN_BASE  the first of the five listening ports (51900);
//   OSTREL_ROUTER  unset, or on as the ForwardPort setting reads it ("1",
//       "true", "on", "yes", any case, blanks around): routers are asked;
//       any other text ("off", "0", "false", "no", the empty text, ...):
//       no router is asked anything;
//   OSTREL_UPNP_URL  the root description of the only UPnP router asked (no
//       SSDP search);
//   OSTREL_NATPMP_GATEWAY  the only NAT-PMP gateway asked (a dotted IPv4
//       address; another text names none, and still keeps the default
//       gateway from being asked).
// A port variable that is not a plain decimal number (platform::PlainNumber,
// blanks around it allowed) from 1 to 65535 (65531 for the base, so that all
// five ports fit) is ignored.
// The first of the five listening ports when the environment moves none.
inline constexpr qint32 DefaultListenBase = relay::BasePort;

struct Environment {
    LoginOverride login;
    qint32 listenBase = DefaultListenBase;
    router::RouterConfig router;
};

Environment ReadEnvironment();

} // namespace app
