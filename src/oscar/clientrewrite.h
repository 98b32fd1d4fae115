#pragma once

#include "invitation.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace oscar {

// The port on which the client offers direct connections and file
// transfers; a Replace Port of this value leaves invitations' ports alone.
inline constexpr qint32 DirectConnectPort = 4443;

// What the client rewriter did to one frame, for the relay to log and report.
struct ClientRewrite {
    // The frame was an invitation whose rendezvous block was found and walked;
    // when false, the frame is unchanged and ports is empty.
    bool blnWalked = false;
    // Every port field the walk met, in frame order, as sent and as forwarded.
    PortFields ports;
    // The Replace Port the rewrite was given.
    qint32 lngReplacePort = DirectConnectPort;
    // The log lines of the rewrite, one per port field (PortLogLine).
    QStringList LogLines() const;
};

// The log line of one port field: where the client offered 4443 and
// lngReplacePort is another port, "DC Requested on Port 4443 (Changed to "
// lngReplacePort ")"; else "Direct Connect Requested on Port " and the port.
QString PortLogLine(const InvitationPort& port, qint32 lngReplacePort);

// True when RewriteClientFrame would look into F: an invitation in which
// RendezvousWalkStart finds the rendezvous block. For any other frame
// RewriteClientFrame changes nothing and reports nothing, so such a frame may be
// forwarded without being cut out.
bool ClientRewriteApplies(QByteArrayView F);

// Rewrites one frame from the client, in place, when it is a rendezvous
// invitation (FLAP channel 2, SNAC 4/6, ICBM channel 2, at least 59 bytes)
// whose rendezvous block is found (RendezvousWalkStart). The walk runs from
// the block's own TLVs to the end of the frame: every type-5 TLV with a 2-byte
// value is reported (as sent and as forwarded) and, when it holds 4443 and lngReplacePort is not 4443,
// gets lngReplacePort, whether or not the address is known; every type-3 TLV
// with a 4-byte value gets strMyIP when strMyIP holds 4 bytes. A check field
// met by the walk, type 0x16 with 4 bytes or type 0x17 with 2, that held the
// bitwise complement of an address or port the client announced then holds
// the complement of what went on in its place; one that matched none is
// left as it was. The frame keeps its size; only bytes inside it are read
// and written. The walk ends when fewer than 4 bytes remain at the walk
// position; a matching header whose value would run past the frame's end is
// passed over. Any other frame is left as it is.
ClientRewrite RewriteClientFrame(QByteArray& F, const QByteArray& strMyIP, qint32 lngReplacePort);

// RewriteClientFrame for a frame known to be an invitation (IsInvitation(F)
// is true, as the relay finds while cutting it); the invitation is not
// recognised a second time, and its TLVs are walked once.
ClientRewrite RewriteInvitation(QByteArray& F, const QByteArray& strMyIP, qint32 lngReplacePort);

} // namespace oscar
