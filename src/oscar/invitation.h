#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace oscar {

// The ports that a rendezvous invitation from the client carries: the value
// of every type-5 TLV with a 2-byte value, in frame order, walked exactly as
// RewriteClientFrame walks it (from S + 58 to the end of the frame).
// Nothing when F is no invitation (not FLAP channel 2, SNAC 4/6, ICBM
// channel 2, at least 59 bytes); an empty list for one without ports.
std::optional<QList<quint16>> InvitationPorts(const QByteArray& F);

// The ports of the invitation as forwarded where the client offered 4443:
// sent is the frame as the client sent it, forwarded the same frame after
// the rewrite (which keeps its size and its TLV positions).
QList<qint32> PortsOffered4443(const QList<quint16>& sent, const QList<quint16>& forwarded);

} // namespace oscar
