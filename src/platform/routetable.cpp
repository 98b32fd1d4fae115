#include "routetable.h"

#include <QList>
#include <QtEndian>

#include <optional>

namespace platform {

namespace {

// Flags of a route in the table (linux/route.h).
constexpr quint32 RouteUp = 0x0001;
constexpr quint32 RouteGateway = 0x0002;

// The kernel prints the address's four bytes as one number of this
// machine's byte order; the bytes themselves are in network order.
std::optional<quint32> address(const QByteArray& field)
{
    if (field.size() != 8)
        return std::nullopt;
    bool ok = false;
    const quint32 value = field.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return qFromBigEndian(value);
}

} // namespace

QHostAddress DefaultGatewayFromRouteTable(const QByteArray& table)
{
    const QList<QByteArray> lines = table.split('\n');
    // The first line names the columns.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
        if (fields.size() < 8)
            continue;
        bool ok = false;
        const quint32 flags = fields[3].toUInt(&ok, 16);
        const auto destination = address(fields[1]);
        const auto gateway = address(fields[2]);
        const auto mask = address(fields[7]);
        if (!ok || !destination || !gateway || !mask)
            continue;
        if (*destination == 0 && *mask == 0 && (flags & RouteUp) && (flags & RouteGateway) && *gateway != 0)
            return QHostAddress(*gateway);
    }
    return QHostAddress();
}

} // namespace platform
