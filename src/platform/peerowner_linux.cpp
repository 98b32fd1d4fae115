#include "peerowner.h"

#include <QFile>
#include <QList>
#include <QtEndian>

#include <cerrno>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace platform {

namespace {

// TCP_ESTABLISHED in the kernel's numbering of socket states, which both
// sock_diag and /proc/net/tcp report.
constexpr unsigned EstablishedState = 1;

// One IPv4 end of a connection, address and port in host order.
struct EndPoint {
    quint32 address;
    quint16 port;
};

// What one way of asking the kernel found out.
struct Found {
    enum Kind {
        Owner,       // a live socket and its owner's uid
        NoLiveOwner, // no such socket, or one that names no owner
        NoAnswer,    // this way of asking does not work here
    } kind;
    uid_t uid = 0;
};

// Only a connected socket whose file is still open names its owner. Once its
// process has closed it, what is left of the socket (FIN-WAIT, TIME-WAIT)
// has no inode, and the kernel reports its owner as uid 0.
Found fromRow(unsigned state, quint64 inode, uid_t uid)
{
    if (state != EstablishedState || inode == 0)
        return {Found::NoLiveOwner};
    return {Found::Owner, uid};
}

enum class Reply { Socket, NoSuchSocket, Failed };

// Asks sock_diag for the IPv4 TCP socket whose own end is own and whose
// other end is other. A dual-stack socket connected to an IPv4 address is
// found by this IPv4 question too: the kernel keeps it under its IPv4 ends.
Reply askSockDiag(int fd, EndPoint own, EndPoint other, inet_diag_msg& socket)
{
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    // Found as the socket a packet from dst to src would reach: src is the
    // wanted socket's own end.
    message.request.id.idiag_src[0] = qToBigEndian(own.address);
    message.request.id.idiag_sport = qToBigEndian(own.port);
    message.request.id.idiag_dst[0] = qToBigEndian(other.address);
    message.request.id.idiag_dport = qToBigEndian(other.port);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) !=
        ssize_t(sizeof message))
        return Reply::Failed;
    alignas(nlmsghdr) char buffer[8192];
    ssize_t got;
    do {
        got = ::recv(fd, buffer, sizeof buffer, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        return Reply::Failed;
    // NLMSG_OK spelt out: the macro compares an int with the unsigned length.
    const auto received = size_t(got);
    const auto* reply = reinterpret_cast<const nlmsghdr*>(buffer);
    if (received < sizeof(nlmsghdr) || reply->nlmsg_len < sizeof(nlmsghdr) || reply->nlmsg_len > received)
        return Reply::Failed;
    // "No such socket" and "no TCP handler" both read ENOENT; the caller
    // tells them apart.
    if (reply->nlmsg_type == NLMSG_ERROR)
        return Reply::NoSuchSocket;
    if (reply->nlmsg_type != SOCK_DIAG_BY_FAMILY || reply->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return Reply::Failed;
    socket = *static_cast<const inet_diag_msg*>(NLMSG_DATA(reply));
    return Reply::Socket;
}

// The peer's socket asked of the kernel by its exact pair of ends.
Found bySockDiag(EndPoint peer, EndPoint local)
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return {Found::NoAnswer};
    const timeval patience{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    inet_diag_msg socket{};
    Found found{Found::NoAnswer};
    switch (askSockDiag(fd, peer, local, socket)) {
    case Reply::Socket:
        found = fromRow(socket.idiag_state, socket.idiag_inode, uid_t(socket.idiag_uid));
        break;
    case Reply::NoSuchSocket:
        // This program's own end of the connection exists for sure: when the
        // kernel finds that one, the peer's socket is really gone; when not,
        // sock_diag does not answer for TCP here.
        if (askSockDiag(fd, local, peer, socket) == Reply::Socket)
            found = {Found::NoLiveOwner};
        break;
    case Reply::Failed:
        break;
    }
    ::close(fd);
    return found;
}

// An end point as /proc/net/tcp or tcp6 writes it: the address as words of
// 32 bits, each its four bytes in network order read in the machine's
// order, in hexadecimal; a colon; the port in hexadecimal. In tcp6 an IPv4
// end is in its mapped form (::ffff:a.b.c.d), as a dual-stack socket has it.
QByteArray procEndPoint(EndPoint end, bool v6)
{
    QByteArray text;
    const auto word = [&text](const void* bytes) {
        text += QByteArray::number(qFromUnaligned<quint32>(bytes), 16).toUpper().rightJustified(8, '0');
    };
    if (v6) {
        const Q_IPV6ADDR mapped = QHostAddress(end.address).toIPv6Address();
        for (int i = 0; i < 16; i += 4)
            word(mapped.c + i);
    } else {
        const quint32 network = qToBigEndian(end.address);
        word(&network);
    }
    return text + ':' + QByteArray::number(end.port, 16).toUpper().rightJustified(4, '0');
}

// The socket whose own end is local and other end remote, in one of the
// kernel's tables; NoAnswer when the table cannot be read. The table is read
// in pieces, and a socket that comes or goes meanwhile can
// make the listing skip a row.
Found inTable(const QString& path, const QByteArray& local, const QByteArray& remote)
{
    QFile table(path);
    if (!table.open(QIODevice::ReadOnly))
        return {Found::NoAnswer};
    // Columns: sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...
    table.readLine(); // the heading
    for (;;) {
        const QByteArray row = table.readLine();
        if (row.isEmpty())
            return {Found::NoLiveOwner};
        const QList<QByteArray> fields = row.simplified().split(' ');
        if (fields.size() < 10 || fields[1] != local || fields[2] != remote)
            continue;
        bool stateOk = false;
        bool uidOk = false;
        bool inodeOk = false;
        const unsigned state = fields[3].toUInt(&stateOk, 16);
        const uint uid = fields[7].toUInt(&uidOk);
        const quint64 inode = fields[9].toULongLong(&inodeOk);
        if (!stateOk || !uidOk || !inodeOk)
            return {Found::NoLiveOwner};
        return fromRow(state, inode, uid_t(uid));
    }
}

// The peer's socket looked up in /proc/net/tcp, then (a dual-stack client's
// socket) in /proc/net/tcp6.
Found byProcTables(EndPoint peer, EndPoint local)
{
    const Found v4 = inTable(QStringLiteral("/proc/net/tcp"), procEndPoint(peer, false), procEndPoint(local, false));
    if (v4.kind == Found::Owner)
        return v4;
    const Found v6 = inTable(QStringLiteral("/proc/net/tcp6"), procEndPoint(peer, true), procEndPoint(local, true));
    if (v6.kind == Found::Owner)
        return v6;
    // Without IPv6 there is no tcp6; only when neither table opens is there
    // no answer.
    return v4.kind == Found::NoAnswer && v6.kind == Found::NoAnswer ? Found{Found::NoAnswer}
                                                                     : Found{Found::NoLiveOwner};
}

} // namespace

PeerOwner OwnerOfPeer(const QHostAddress& peer, quint16 peerPort, const QHostAddress& local, quint16 localPort)
{
    bool peerV4 = false;
    bool localV4 = false;
    const EndPoint peerEnd{peer.toIPv4Address(&peerV4), peerPort};
    const EndPoint localEnd{local.toIPv4Address(&localV4), localPort};
    if (!peerV4 || !localV4)
        return PeerOwner::NotThisUser;
    Found found = bySockDiag(peerEnd, localEnd);
    if (found.kind == Found::NoAnswer)
        found = byProcTables(peerEnd, localEnd);
    switch (found.kind) {
    case Found::Owner:
        return found.uid == ::geteuid() ? PeerOwner::ThisUser : PeerOwner::NotThisUser;
    case Found::NoLiveOwner:
        return PeerOwner::NotThisUser;
    case Found::NoAnswer:
        break;
    }
    return PeerOwner::Unreadable;
}

} // namespace platform
