#include "fixtures.h"
#include "oscar/invitation.h"

#include <gtest/gtest.h>

using fixtures::Hex;
using fixtures::Invitation;
using fixtures::Patch;
using fixtures::ReferenceInvitation;
using fixtures::Tlv;

TEST(InvitationPorts, TableOfFrames)
{
    struct Row {
        const char* name;
        QByteArray frame;
        std::optional<QList<quint16>> expected;
    };
    const QByteArray r = ReferenceInvitation();
    const Row rows[] = {
        {"reference invitation", r, QList<quint16>{4443}},
        {"other port", Patch(r, 83, "14 46"), QList<quint16>{5190}},
        {"two ports, block and after it", Invitation("bob", Tlv(5, Hex("11 5B")), Tlv(5, Hex("AD 8F"))),
         QList<quint16>{4443, 44431}},
        {"a 4-byte type-5 value is no port", Invitation("bob", Tlv(5, Hex("11 5B 00 00"))), QList<quint16>{}},
        {"empty screen name", Invitation("", Tlv(5, Hex("11 5B"))), QList<quint16>{4443}},
        {"ICBM channel 1", Patch(r, 25, "00 01"), std::nullopt},
        {"FLAP channel 5", Patch(r, 2, "05"), std::nullopt},
        {"58 bytes", r.left(58), std::nullopt},
        {"port value cut by the frame's end", r.left(83), QList<quint16>{}},
        {"header cut by the frame's end", r.left(81), QList<quint16>{}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A copy that ends at the end of its allocation, for AddressSanitizer.
        const QByteArray exact(row.frame.constData(), row.frame.size());
        EXPECT_EQ(oscar::InvitationPorts(exact), row.expected);
    }
}

TEST(InvitationPorts, OnlyPortsOfferedAs4443AreReportedAsForwarded)
{
    EXPECT_EQ(oscar::PortsOffered4443({4443, 5190, 4443}, {44431, 5190, 44431}), (QList<qint32>{44431, 44431}));
    EXPECT_EQ(oscar::PortsOffered4443({4443}, {4443}), QList<qint32>{4443});
    EXPECT_EQ(oscar::PortsOffered4443({5190}, {5190}), QList<qint32>{});
    EXPECT_EQ(oscar::PortsOffered4443({}, {}), QList<qint32>{});
}
