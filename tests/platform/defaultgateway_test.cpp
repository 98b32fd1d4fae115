#include "platform/defaultgateway.h"

#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// Under Wine the Linux routing table is readable through drive Z:; its
// default route (destination 0, flags RTF_GATEWAY) names the gateway as a
// hexadecimal word of the address in network order read as little-endian.
QHostAddress gatewayOfLinuxTable(bool* readable)
{
    QFile table(QStringLiteral("Z:/proc/net/route"));
    *readable = table.open(QIODevice::ReadOnly);
    if (!*readable)
        return {};
    table.readLine(); // the column names
    while (!table.atEnd()) {
        const QList<QByteArray> fields = table.readLine().simplified().split(' ');
        bool ok = false;
        if (fields.size() < 4 || fields[1] != "00000000" || !(fields[3].toUInt(&ok, 16) & 0x2) || !ok)
            continue;
        const quint32 le = fields[2].toUInt(&ok, 16);
        if (ok)
            return QHostAddress(qbswap(le));
    }
    return {};
}

TEST(DefaultGateway, IsTheNextHopOfTheDefaultRouteOrNull)
{
    const QHostAddress gateway = platform::DefaultGatewayIPv4();
    if (!gateway.isNull()) {
        EXPECT_EQ(gateway.protocol(), QAbstractSocket::IPv4Protocol);
        EXPECT_FALSE(gateway.isLoopback());
        EXPECT_NE(gateway, QHostAddress(QHostAddress::AnyIPv4));
    }
    bool readable = false;
    const QHostAddress fromTable = gatewayOfLinuxTable(&readable);
    if (!readable)
        GTEST_SKIP() << "not under Wine: no routing table to compare with";
    EXPECT_EQ(gateway, fromTable) << gateway.toString().toStdString() << " vs " << fromTable.toString().toStdString();
}

} // namespace
