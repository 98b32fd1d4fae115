#pragma once

// Surroundings of the program under test that take a way of reading the
// system's tables away from it or give it files of the test's own, set up
// in its child process between fork and exec (Program::inChild): only
// system calls, no allocation. All need root.

#include <cerrno>
#include <cstddef>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/netlink.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>

namespace testing_support {

// /proc hidden from the program: a mount namespace of its own, with an empty
// tmpfs over /proc there. The test's own /proc stays as it is.
// A sanitizer build's program cannot run so: its runtime reads its options
// (/proc/self/environ) and, at exit, its threads there.
#ifdef OSTREL_PROGRAM_NEEDS_PROC
inline constexpr bool CanHideProc = false;
#else
inline constexpr bool CanHideProc = true;
#endif

inline bool HideProc()
{
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
        && ::mount("none", "/proc", "tmpfs", 0, nullptr) == 0;
}

// A hosts file of the test's own for the program: a mount namespace of its
// own, with hostsFile bound over /etc/hosts there, and the resolver told to
// read files alone (nsswitchFile, a "hosts: files" line, over
// /etc/nsswitch.conf), so that a name the file does not hold is not asked
// of any server. The test's own files stay as they are.
inline bool OwnHostsFile(const char* hostsFile, const char* nsswitchFile)
{
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
        && ::mount(hostsFile, "/etc/hosts", nullptr, MS_BIND, nullptr) == 0
        && ::mount(nsswitchFile, "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) == 0;
}

#if defined(__x86_64__) || defined(__aarch64__)
// No sock_diag for the program, as on a kernel without it: a seccomp filter
// answers socket(AF_NETLINK, ..., NETLINK_SOCK_DIAG) with EPROTONOSUPPORT,
// what the kernel says for a netlink family it does not have. Every other
// call goes through.
inline bool NoSockDiag()
{
#if defined(__x86_64__)
    constexpr unsigned arch = AUDIT_ARCH_X86_64;
#else
    constexpr unsigned arch = AUDIT_ARCH_AARCH64;
#endif
    // The low words of socket()'s first and third arguments (little-endian).
    constexpr unsigned domain = offsetof(seccomp_data, args[0]);
    constexpr unsigned protocol = offsetof(seccomp_data, args[2]);
    static sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 5),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, domain),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_NETLINK, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, protocol),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, NETLINK_SOCK_DIAG, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPROTONOSUPPORT),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    static sock_fprog program = {sizeof filter / sizeof filter[0], filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
        && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}
#else
inline bool NoSockDiag()
{
    return false; // no filter written for this architecture: the program does not start
}
#endif

} // namespace testing_support
