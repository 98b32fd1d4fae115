#pragma once

// The client rewrite seen from outside, for the oscar tests, the fuzz
// properties and their replay: what the relay's way (IsInvitation while
// cutting, then RewriteInvitation) comes to for any frame, and a walker of
// an invitation's ports of its own to check the rewrite's report against.

#include "oscar/clientrewrite.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringList>

#include <optional>

namespace oracle {

// Where the walk over F's rendezvous TLVs begins: InvitationWalkStart for an
// invitation, 0 for any other frame.
qint32 RendezvousWalkStart(QByteArrayView F);

// True when the rewrite looks into F: an invitation whose rendezvous block
// is found. Any other frame goes on unchanged and unreported.
bool ClientRewriteApplies(QByteArrayView F);

// Rewrites any frame from the client as the relay does: an invitation
// through RewriteInvitation, any other frame left as it is (nothing walked,
// nothing reported).
oscar::ClientRewrite RewriteClientFrame(QByteArray& F, const QByteArray& strMyIP, qint32 lngReplacePort);

// The log lines of a rewrite, one per port field (PortLogLine), in order.
QStringList LogLines(const oscar::ClientRewrite& done);

// The value of every type-5 TLV with a 2-byte value that the walk from
// RendezvousWalkStart to the end of F meets, in frame order, read here
// rather than by the rewriter. Nothing when F has no walk start; an empty
// list for an invitation without ports.
std::optional<QList<quint16>> InvitationPorts(const QByteArray& F);

} // namespace oracle
