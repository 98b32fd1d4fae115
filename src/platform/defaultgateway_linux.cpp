#include "defaultgateway.h"

#include "routetable.h"

#include <QFile>

namespace platform {

namespace {

// The table is a few lines per route; a machine with thousands of routes
// still fits, and a larger read says nothing more about the default one.
constexpr qint64 MaxRouteTableBytes = 1024 * 1024;

} // namespace

QHostAddress DefaultGatewayIPv4()
{
    QFile table(QStringLiteral("/proc/net/route"));
    if (!table.open(QIODevice::ReadOnly))
        return QHostAddress();
    return DefaultGatewayFromRouteTable(table.read(MaxRouteTableBytes));
}

} // namespace platform
