#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QVarLengthArray>

#include <optional>

namespace oscar {

// True when F is a rendezvous invitation from the client: FLAP channel 2,
// SNAC 4/6, at least 59 bytes, ICBM channel 2.
bool IsInvitation(QByteArrayView F);

// Where the walk over an invitation's rendezvous TLVs begins (1-based): the
// message's TLVs after the recipient's screen name (from S + 28) are walked
// to the first one of type 5, the rendezvous block, and its own TLVs start
// 4 + 26 bytes on (TLV header, message type, cookie, capability). Clients
// differ in what they put before the block: the official one nothing, others
// an empty type-3 TLV. 0 when F is no invitation, holds no type-5 TLV there,
// or its type-5 TLV is too short (in its length or in the frame) for type,
// cookie and capability. Reads nothing outside F.
qint32 RendezvousWalkStart(QByteArrayView F);

// RendezvousWalkStart for a frame that is known to be an invitation
// (IsInvitation(F) is true): the relay has asked that once already while
// cutting the frame, and this does not ask again. Reads nothing outside F.
qint32 InvitationWalkStart(QByteArrayView F);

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

// The ports that a rendezvous invitation from the client carries: the value
// of every type-5 TLV with a 2-byte value, in frame order, walked exactly as
// RewriteClientFrame walks it (from RendezvousWalkStart to the end of the
// frame). Nothing when F has no walk start (see above); an empty list for an
// invitation without ports.
std::optional<QList<quint16>> InvitationPorts(const QByteArray& F);

// The ports of an invitation as forwarded where the client offered 4443, in
// frame order.
QList<qint32> PortsOffered4443(const PortFields& ports);

} // namespace oscar
