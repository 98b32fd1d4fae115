#pragma once

// What /proc says about a relay process: CPU time and memory, its own and
// that of the children it forks per connection (socat's fork mode).

#include <QtGlobal>

#include <atomic>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace bench {

// User and system time of pid and of its children that it has waited for, in seconds.
double CpuSeconds(pid_t pid);
// Time the threads of pid have spent on a CPU, in seconds, to the
// nanosecond where the kernel keeps /proc/pid/task/*/sched, else to the
// clock tick; children not counted.
double RunSeconds(pid_t pid);
std::vector<pid_t> ChildrenOf(pid_t pid);
// A size field of /proc/pid/status ("VmRSS", "VmHWM") in KiB; 0 when unreadable.
qint64 StatusKiB(pid_t pid, const char* field);
// The same field summed over pid and its living children.
qint64 TreeKiB(pid_t pid, const char* field);
// Waits until pid has no living children (they have ended and been waited for).
bool WaitForNoChildren(pid_t pid, int timeoutMs);

// Samples the resident memory of a process tree every 10 ms on a thread of
// its own and keeps the highest sum seen.
class RssSampler {
public:
    explicit RssSampler(pid_t pid);
    ~RssSampler();
    qint64 PeakKiB() const { return m_peak.load(); }
    // Stops sampling and returns the peak.
    qint64 Stop();

private:
    pid_t m_pid;
    std::atomic<bool> m_running{true};
    std::atomic<qint64> m_peak{0};
    std::thread m_thread;
};

} // namespace bench
