#include "clientoracle.h"
#include "fixtures.h"
#include "oscar/clientrewrite.h"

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
        {"libpurple order", fixtures::PurpleInvitation(fixtures::ReferenceCapability(), Hex("C0 A8 00 01"),
                                                       Hex("3F 57 FF FE"), Hex("11 5B"), Hex("EE A4")),
         QList<quint16>{4443}},
        {"no type-5 TLV after the screen name",
         fixtures::FixFlapLength(r.left(30) + Tlv(3, {}) + Tlv(0x2711, QByteArray(22, 'x') + Tlv(5, Hex("11 5B")))),
         std::nullopt},
        {"type-5 TLV too short", fixtures::FixFlapLength(r.left(30) + Tlv(5, QByteArray(25, 'b')) + Tlv(5, Hex("11 5B"))),
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A copy that ends at the end of its allocation, for AddressSanitizer.
        const QByteArray exact(row.frame.constData(), row.frame.size());
        EXPECT_EQ(oracle::InvitationPorts(exact), row.expected);
        EXPECT_EQ(oracle::RendezvousWalkStart(exact) != 0, row.expected.has_value());
        // The rewrite reports the same ports as sent (the Replace Port 4443
        // leaves them as they are).
        QByteArray F = exact;
        QList<quint16> reported;
        for (const oscar::InvitationPort& port : oracle::RewriteClientFrame(F, {}, 4443).ports)
            reported.append(port.sent);
        EXPECT_EQ(reported, row.expected.value_or(QList<quint16>{}));
    }
}

TEST(ForwardedDirectConnectPorts, OnlyPortsOfferedAs4443AreReportedAsForwarded)
{
    using oscar::InvitationPort;
    EXPECT_EQ(oscar::ForwardedDirectConnectPorts({InvitationPort{4443, 44431}, InvitationPort{5190, 5190}, InvitationPort{4443, 44431}}),
              (QList<qint32>{44431, 44431}));
    EXPECT_EQ(oscar::ForwardedDirectConnectPorts({InvitationPort{4443, 4443}}), QList<qint32>{4443});
    EXPECT_EQ(oscar::ForwardedDirectConnectPorts({InvitationPort{5190, 5190}}), QList<qint32>{});
    EXPECT_EQ(oscar::ForwardedDirectConnectPorts({}), QList<qint32>{});
}

TEST(RendezvousWalkStart, WhereTheBlocksOwnTlvsBegin)
{
    EXPECT_EQ(oracle::RendezvousWalkStart(ReferenceInvitation()), 61);
    EXPECT_EQ(oracle::RendezvousWalkStart(Invitation("", fixtures::ReferenceBlockTlvs())), 58);
    // libpurple's empty type-3 TLV first moves the block on by 4 bytes.
    EXPECT_EQ(oracle::RendezvousWalkStart(fixtures::PurpleInvitation(fixtures::DirectImCapability(), Hex("C0 A8 00 01"),
                                                                    Hex("3F 57 FF FE"), Hex("11 5B"), Hex("EE A4"))),
              65);
    // A block of exactly type, cookie and capability, ending the frame: the walk
    // starts just past the frame and visits nothing.
    const QByteArray bare = Invitation("bob", {});
    EXPECT_EQ(oracle::RendezvousWalkStart(bare), bare.size() + 1);
}
