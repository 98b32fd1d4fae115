#pragma once

#include <QHostAddress>

namespace platform {

// Whose process holds the other end of a TCP connection on this computer.
enum class PeerOwner {
    // A live socket (connected, its file still open) of a process that runs
    // as this program's user.
    ThisUser,
    // Another user's socket, or one that no longer names an owner: a
    // remnant of a closed socket, a socket gone already, a process whose
    // user cannot be read. Never served.
    NotThisUser,
    // The system was asked and could not answer at all (no way to read the
    // connection table here). The caller refuses and says why.
    Unreadable,
    // This system offers no way to ask; the address alone decides.
    NotTold,
};

// The owner of the socket whose own end is peer:peerPort and whose other end
// is local:localPort, that is the far side of a connection this program
// accepted on local:localPort. Addresses are IPv4 or IPv4-mapped IPv6 (a
// dual-stack client's socket). Linux: sock_diag, else /proc/net/tcp and
// tcp6. Windows: the TCP tables' owning process and its token's user; under
// Wine, which gives every process the same user and whose tables cannot be
// relied on, every connection counts as this user's: the address alone
// decides, and standard error says so once.
PeerOwner OwnerOfPeer(const QHostAddress& peer, quint16 peerPort, const QHostAddress& local, quint16 localPort);

} // namespace platform
