#pragma once

#include "platform/logfn.h"

#include <QByteArray>

namespace oscar {

// The port on which the client offers direct connections and file
// transfers; a Replace Port of this value leaves invitations' ports alone.
inline constexpr qint32 DirectConnectPort = 4443;

// Rewrites one frame from the client, in place, when it is a rendezvous
// invitation (FLAP channel 2, SNAC 4/6, ICBM channel 2, at least 59 bytes) and
// strMyIP (4 bytes) is known: every type-3 TLV with a 4-byte value gets strMyIP,
// every type-5 TLV with a 2-byte value is logged and, when it holds 4443 and
// lngReplacePort is not 4443, gets lngReplacePort. The frame keeps its size;
// only bytes inside it are written. The walk ends when fewer than 4 bytes
// remain at the walk position; a matching header whose value would run past
// the frame's end is passed over. Any other frame is left as it is.
void RewriteClientFrame(QByteArray& F, const QByteArray& strMyIP, qint32 lngReplacePort, const platform::LogFn& AddLog);

} // namespace oscar
