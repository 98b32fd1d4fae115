#include "peerowner.h"

namespace platform {

// No lookup of a connection's owner is written for this system.
PeerOwner OwnerOfPeer(const QHostAddress&, quint16, const QHostAddress&, quint16)
{
    return PeerOwner::NotTold;
}

} // namespace platform
