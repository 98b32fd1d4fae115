#pragma once

#include <QByteArray>
#include <QHostAddress>

namespace platform {

// The gateway of the first default route (destination 0.0.0.0, mask
// 0.0.0.0, up, through a gateway) in the text of Linux's /proc/net/route,
// whose addresses are the 32 bits as the kernel keeps them, in the byte
// order of this machine, written as 8 hexadecimal digits. A null address
// when no line is such a route or its fields do not read; lines that do
// not read are skipped.
QHostAddress DefaultGatewayFromRouteTable(const QByteArray& table);

} // namespace platform
