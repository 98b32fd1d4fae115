#pragma once

// The Windows lookup behind OwnerOfPeer, for the Windows tests: the
// program itself does not ask it under Wine (see peerowner.h).

#include "peerowner.h"

namespace platform {

// The owner of the peer's socket as the system's TCP tables and the owning
// process's token tell it: ThisUser only for a connected socket whose
// process runs as this program's user; NotThisUser for any other, for a
// closed socket's remains and for a socket the tables name no process for;
// Unreadable when neither table (nor this program's own user) can be read.
PeerOwner OwnerInTcpTables(const QHostAddress& peer, quint16 peerPort, const QHostAddress& local, quint16 localPort);

// Whether this Windows program runs under Wine.
bool UnderWine();

} // namespace platform
