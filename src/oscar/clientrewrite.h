#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVarLengthArray>

namespace oscar {

// The port on which the client offers direct connections and file
// transfers; a Replace Port of this value leaves invitations' ports alone.
inline constexpr qint32 DirectConnectPort = 4443;

// One port field (type-5 TLV with a 2-byte value) of an invitation: the port
// the client sent and the port that went on in its place.
struct InvitationPort {
    quint16 sent = 0;
    quint16 forwarded = 0;
    friend bool operator==(const InvitationPort&, const InvitationPort&) = default;
};
// The port fields of one invitation, in frame order. Room for those of any
// usual invitation without a heap allocation: the data path makes one list
// per invitation.
using PortFields = QVarLengthArray<InvitationPort, 4>;

// What the client rewriter did to one invitation, for the relay to log and
// report.
struct ClientRewrite {
    // The invitation's rendezvous block was found and walked; when false, the
    // frame is unchanged and ports is empty.
    bool blnWalked = false;
    // The walk met the use-proxy flag (a type-0x10 TLV): the offer's
    // addresses and port are those of a proxy server, not this computer's,
    // so the frame is unchanged and ports is empty.
    bool blnProxied = false;
    // Every port field the walk met, in frame order, as sent and as forwarded.
    PortFields ports;
    // The Replace Port the rewrite was given.
    qint32 lngReplacePort = DirectConnectPort;
};

// The log line of one port field: where the client offered 4443 and
// lngReplacePort is another port, "DC Requested on Port 4443 (Changed to "
// lngReplacePort ")"; else "Direct Connect Requested on Port " and the port.
QString PortLogLine(const InvitationPort& port, qint32 lngReplacePort);

// The ports of an invitation as forwarded where the client offered the
// direct-connect port (4443), in frame order: the ports the router is to
// forward to this computer.
QList<qint32> ForwardedDirectConnectPorts(const PortFields& ports);

// Rewrites, in place, one frame from the client that is a rendezvous
// invitation (IsInvitation(F) is true, as the relay finds while cutting it;
// it is not asked again here). When InvitationWalkStart finds the rendezvous
// block, the walk runs from the block's own TLVs to the end of the frame:
// every type-5 TLV with a 2-byte value is reported (as sent and as
// forwarded) and, when it holds 4443 and lngReplacePort is not 4443, gets
// lngReplacePort, whether or not the address is known; every type-3 TLV with
// a 4-byte value gets strMyIP when strMyIP holds 4 bytes. A check field met
// by the walk, type 0x16 with 4 bytes or type 0x17 with 2, that held the
// bitwise complement of an address or port the client announced then holds
// the complement of what went on in its place; one that matched none is
// left as it was. A walk that meets a type-0x10 TLV (the use-proxy flag)
// changes nothing and reports no port (blnProxied). The frame keeps its
// size; only bytes inside it are read and written. The walk ends when fewer
// than 4 bytes remain at the walk position; a matching header whose value
// would run past the frame's end is passed over. Without a block the frame
// is left as it is.
ClientRewrite RewriteInvitation(QByteArray& F, const QByteArray& strMyIP, qint32 lngReplacePort);

} // namespace oscar
