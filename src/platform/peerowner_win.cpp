#include "peerowner_win.h"

// winsock2.h before windows.h (which would pull in the old winsock.h).
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

namespace platform {

namespace {

// What the TCP tables say of the peer's socket.
struct Found {
    enum Kind {
        Process,     // a connected socket and the process that owns it
        NoProcess,   // a connected socket that names no process
        NoLiveOwner, // no such socket, or a closed one's remains
        NoAnswer,    // neither table could be read
    } kind;
    DWORD pid = 0;
};

// Only a connected socket names its process: a closed one's remains
// (FIN-WAIT, TIME-WAIT) may name none or one long gone.
Found fromRow(DWORD state, DWORD pid)
{
    if (state != MIB_TCP_STATE_ESTAB)
        return {Found::NoLiveOwner};
    if (pid == 0)
        return {Found::NoProcess};
    return {Found::Process, pid};
}



// The whole TCP table of one address family with each row's owning process;
// nullopt when the system does not give it.
std::optional<std::vector<char>> tcpTable(ULONG family)
{
    std::vector<char> table(16 * 1024);
    // The table may grow between the call that gives its size and the next.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD size = DWORD(table.size());
        const DWORD result = GetExtendedTcpTable(table.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_ALL, 0);
        if (result == NO_ERROR) {
            table.resize(size);
            return table;
        }
        if (result != ERROR_INSUFFICIENT_BUFFER)
            return std::nullopt;
        table.resize(size + size / 4);
    }
    return std::nullopt;
}

// The row that matches in a table held in bytes, looked for among as many
// rows as the bytes hold.
template <class Table, class Match>
Found findRow(const std::vector<char>& bytes, Match matches)
{
    using Row = std::remove_extent_t<decltype(Table::table)>;
    if (bytes.size() < offsetof(Table, table))
        return {Found::NoLiveOwner};
    const auto* table = reinterpret_cast<const Table*>(bytes.data());
    const std::size_t fit = (bytes.size() - offsetof(Table, table)) / sizeof(Row);
    const std::size_t rows = table->dwNumEntries < fit ? table->dwNumEntries : fit;
    for (std::size_t i = 0; i < rows; ++i)
        if (matches(table->table[i]))
            return fromRow(table->table[i].dwState, table->table[i].dwOwningPid);
    return {Found::NoLiveOwner};
}

bool samePort(DWORD field, quint16 port)
{
    // The port sits in the field's low 16 bits, in network order.
    return u_short(field & 0xFFFF) == htons(port);
}

// An address in the form of the IPv6 table's rows: an IPv4 address mapped.
bool sameMapped(const UCHAR (&field)[16], const QHostAddress& address)
{
    const Q_IPV6ADDR mapped = QHostAddress(address.toIPv4Address()).toIPv6Address();
    return std::memcmp(field, mapped.c, sizeof field) == 0;
}

// The socket whose own end is peer and other end local, in the IPv4 table,
// then (a dual-stack socket, its ends in mapped form) in the IPv6 table.
Found findPeer(const QHostAddress& peer, quint16 peerPort, const QHostAddress& local, quint16 localPort)
{
    Found found{Found::NoLiveOwner};
    const std::optional<std::vector<char>> v4 = tcpTable(AF_INET);
    if (v4) {
        const DWORD peerV4 = htonl(peer.toIPv4Address());
        const DWORD localV4 = htonl(local.toIPv4Address());
        found = findRow<MIB_TCPTABLE_OWNER_PID>(*v4, [&](const MIB_TCPROW_OWNER_PID& row) {
            return row.dwLocalAddr == peerV4 && samePort(row.dwLocalPort, peerPort) && row.dwRemoteAddr == localV4
                && samePort(row.dwRemotePort, localPort);
        });
        if (found.kind == Found::Process)
            return found;
    }
    const std::optional<std::vector<char>> v6 = tcpTable(AF_INET6);
    if (v6) {
        const Found inV6 = findRow<MIB_TCP6TABLE_OWNER_PID>(*v6, [&](const MIB_TCP6ROW_OWNER_PID& row) {
            return sameMapped(row.ucLocalAddr, peer) && samePort(row.dwLocalPort, peerPort)
                && sameMapped(row.ucRemoteAddr, local) && samePort(row.dwRemotePort, localPort);
        });
        if (inV6.kind == Found::Process || found.kind == Found::NoLiveOwner)
            found = inV6;
    }
    if (!v4 && !v6)
        return {Found::NoAnswer};
    return found;
}

// The user of a process's token, a copy of its SID; empty when it cannot be read.
std::vector<BYTE> tokenUser(HANDLE process)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> info(size);
    const bool read = size > 0 && GetTokenInformation(token, TokenUser, info.data(), size, &size);
    CloseHandle(token);
    if (!read)
        return {};
    const PSID sid = reinterpret_cast<const TOKEN_USER*>(info.data())->User.Sid;
    if (!IsValidSid(sid))
        return {};
    std::vector<BYTE> copy(GetLengthSid(sid));
    if (!CopySid(DWORD(copy.size()), copy.data(), sid))
        return {};
    return copy;
}

} // namespace

bool UnderWine()
{
    // Wine's ntdll names its version; Windows' has no such export.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

PeerOwner OwnerOfPeer(const QHostAddress& peer, quint16 peerPort, const QHostAddress& local, quint16 localPort)
{
    // Wine gives every process one and the same user, names a socket's
    // process only once that process has used the socket itself (until then
    // Wine's server holds it), and builds its tables slowly, by reading every
    // process's descriptors. There the address decides, and standard error
    // says so once.
    if (UnderWine()) {
        [[maybe_unused]] static const bool said =
            std::fputs("ostrel: under Wine the owner of a connection cannot be read; "
                       "connections are served by their address alone\n",
                       stderr) >= 0;
        return PeerOwner::ThisUser;
    }
    return OwnerInTcpTables(peer, peerPort, local, localPort);
}

PeerOwner OwnerInTcpTables(const QHostAddress& peer, quint16 peerPort, const QHostAddress& local, quint16 localPort)
{
    bool peerV4 = false;
    bool localV4 = false;
    peer.toIPv4Address(&peerV4);
    local.toIPv4Address(&localV4);
    if (!peerV4 || !localV4)
        return PeerOwner::NotThisUser;
    std::vector<BYTE> mine = tokenUser(GetCurrentProcess());
    if (mine.empty())
        return PeerOwner::Unreadable;

    const Found found = findPeer(peer, peerPort, local, localPort);
    if (found.kind == Found::NoAnswer)
        return PeerOwner::Unreadable;
    if (found.kind == Found::NoLiveOwner)
        return PeerOwner::NotThisUser;
    // Windows names a process for every connected socket.
    if (found.kind == Found::NoProcess)
        return PeerOwner::NotThisUser;

    // Another user's process is often closed to this one: that, too, is no match.
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, found.pid);
    if (!process)
        return PeerOwner::NotThisUser;
    std::vector<BYTE> theirs = tokenUser(process);
    CloseHandle(process);
    return !theirs.empty() && EqualSid(theirs.data(), mine.data()) ? PeerOwner::ThisUser : PeerOwner::NotThisUser;
}

} // namespace platform
