#pragma once

#include <QByteArrayView>
#include <QtGlobal>

namespace oscar {

// True when F is a rendezvous invitation from the client: FLAP channel 2,
// SNAC 4/6, at least 59 bytes, ICBM channel 2.
bool IsInvitation(QByteArrayView F);

// Where the walk over the rendezvous TLVs of an invitation begins (1-based),
// for a frame that is known to be one (IsInvitation(F) is true; the relay
// asks that once while cutting the frame, and this does not ask again): the
// message's TLVs after the recipient's screen name (from S + 28) are walked
// to the first one of type 5, the rendezvous block, and its own TLVs start
// 4 + 26 bytes on (TLV header, message type, cookie, capability). Clients
// differ in what they put before the block: the official one nothing, others
// an empty type-3 TLV. 0 when F holds no type-5 TLV there, or its type-5 TLV
// is too short (in its length or in the frame) for type, cookie and
// capability. Reads nothing outside F.
qint32 InvitationWalkStart(QByteArrayView F);

} // namespace oscar
