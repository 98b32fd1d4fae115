#include "defaultgateway.h"

namespace platform {

// No reader of the routing table is written for this system.
QHostAddress DefaultGatewayIPv4()
{
    return QHostAddress();
}

} // namespace platform
