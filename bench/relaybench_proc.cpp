/*
 * Reads CPU times, memory sizes and parent links out of /proc text, where a file that cannot be
 * read becomes an empty result rather than an error. The tree functions scan /proc for processes
 * whose parent is pid, so they reach one level down and no further. The sampler repeats that sum
 * on its own thread and shares two atomics with its owner, until Stop ends and joins it.
 */
#include "relaybench_proc.h"

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace bench {

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The fields of /proc/pid/stat after the command name, which may itself
// hold blanks and parentheses: [0] is field 3 (state).
std::vector<std::string> statFields(pid_t pid)
{
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The last parenthesis ends the name: "7 (a) b) S 1" yields S and 1, while the first one would
    // cut inside the name.
    const std::size_t close = stat.rfind(')');
    std::vector<std::string> fields;
    if (close == std::string::npos)
        return fields;
    std::istringstream rest(stat.substr(close + 1));
    for (std::string f; rest >> f;)
        fields.push_back(f);
    return fields;
}

} // namespace

double CpuSeconds(pid_t pid)
{
    const std::vector<std::string> f = statFields(pid);
    if (f.size() < 15)
        return 0;
    // utime, stime, cutime, cstime: fields 14 to 17.
    const double ticks = std::stod(f[11]) + std::stod(f[12]) + std::stod(f[13]) + std::stod(f[14]);
    return ticks / double(sysconf(_SC_CLK_TCK));
}

double RunSeconds(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir)
        return 0;
    double ms = 0;
    bool found = false;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        std::istringstream sched(readFile(tasks + "/" + e->d_name + "/sched"));
        for (std::string line; std::getline(sched, line);) {
            if (line.rfind("se.sum_exec_runtime", 0) == 0) {
                ms += std::stod(line.substr(line.find(':') + 1));
                found = true;
                break;
            }
        }
    }
    closedir(dir);
    // No thread had the line, so fall back to utime and stime alone; f[13] and f[14] are the
    // children's times and stay out.
    if (!found) {
        const std::vector<std::string> f = statFields(pid);
        return f.size() < 13 ? 0 : (std::stod(f[11]) + std::stod(f[12])) / double(sysconf(_SC_CLK_TCK));
    }
    return ms / 1e3;
}

std::vector<pid_t> ChildrenOf(pid_t pid)
{
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    if (!proc)
        return children;
    while (dirent* e = readdir(proc)) {
        char* end = nullptr;
        const long candidate = std::strtol(e->d_name, &end, 10);
        if (*end != '\0' || candidate <= 0)
            continue;
        const std::vector<std::string> f = statFields(pid_t(candidate));
        // A process that ended since readdir gives no fields. One that ended but has not been
        // waited for still names its parent, so it counts.
        if (f.size() > 1 && std::stol(f[1]) == pid)
            children.push_back(pid_t(candidate));
    }
    closedir(proc);
    return children;
}

qint64 StatusKiB(pid_t pid, const char* field)
{
    std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
    // The colon keeps the key from matching a longer field name; stoll skips the blanks after it
    // and stops at the unit.
    const std::string key = std::string(field) + ":";
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, key.size(), key) == 0)
            return std::stoll(line.substr(key.size()));
    }
    return 0;
}

qint64 TreeKiB(pid_t pid, const char* field)
{
    qint64 sum = StatusKiB(pid, field);
    for (pid_t child : ChildrenOf(pid))
        sum += StatusKiB(child, field);
    return sum;
}

bool WaitForNoChildren(pid_t pid, int timeoutMs)
{
    // Only the sleeps are counted, and the scans come on top: a timeout of 20 checks at 0, 10 and
    // 20, then sleeps once more and fails.
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        if (ChildrenOf(pid).empty())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The thread starts in the initializer list and uses m_running and m_peak at once, so m_thread has
// to stay declared after them.
RssSampler::RssSampler(pid_t pid)
    : m_pid(pid)
    , m_thread([this] {
        while (m_running.load()) {
            const qint64 now = TreeKiB(m_pid, "VmRSS");
            if (now > m_peak.load())
                m_peak.store(now);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    })
{
}

RssSampler::~RssSampler()
{
    Stop();
}

qint64 RssSampler::Stop()
{
    // A second call finds nothing to join, so the destructor may follow an explicit Stop. After
    // the join the peak no longer changes.
    m_running.store(false);
    if (m_thread.joinable())
        m_thread.join();
    return m_peak.load();
}

} // namespace bench
