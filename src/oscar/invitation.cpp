#include "invitation.h"

#include "wire.h"

namespace oscar {

namespace {

// The TLV that holds the rendezvous block.
constexpr quint32 TlvRendezvousBlock = 5;
// Rendezvous message type (2), cookie (8) and capability (16) before the
// block's own TLVs.
constexpr qint32 BlockPrefix = 2 + 8 + 16;

} // namespace

bool IsInvitation(QByteArrayView F)
{
    // ICBM (SNAC 4/6) on ICBM channel 2. The length is tested before the ICBM
    // channel at 25-26 is read.
    return IsSnac(F, 2, 4, 6) && F.size() > 58 && GetNum(F, 25, 2) == 2;
}

qint32 InvitationWalkStart(QByteArrayView F)
{
    const qint32 N = qint32(F.size());
    qint32 P = qint32(GetNum(F, 27, 1)) + 28;
    while (P + 3 <= N) {
        if (GetNum(F, P, 2) == TlvRendezvousBlock) {
            const qint32 L = qint32(GetNum(F, P + 2, 2));
            // The capability's last byte, P + 4 + 26 - 1, must lie inside F.
            if (L < BlockPrefix || P + 4 + BlockPrefix - 1 > N)
                return 0;
            return P + 4 + BlockPrefix;
        }
        NextTlv(F, P);
    }
    return 0;
}

} // namespace oscar
