#include "defaultgateway.h"

// winsock2.h before windows.h (which would pull in the old winsock.h).
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

namespace platform {

QHostAddress DefaultGatewayIPv4()
{
    // The route the system would take to 0.0.0.0 is the default route; its
    // next hop is the gateway. A route without a next hop (0.0.0.0: the
    // destination is on the link) names no gateway.
    MIB_IPFORWARDROW route{};
    if (GetBestRoute(0, 0, &route) != NO_ERROR)
        return {};
    const quint32 nextHop = ntohl(route.dwForwardNextHop);
    if (nextHop == 0 || route.dwForwardType != MIB_IPROUTE_TYPE_INDIRECT)
        return {};
    return QHostAddress(nextHop);
}

} // namespace platform
