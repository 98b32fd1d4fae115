#include "descriptors.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <dirent.h>
#include <poll.h>
#include <sys/resource.h>
#endif

#include <algorithm>
#include <array>

namespace platform {

#ifdef Q_OS_UNIX

namespace {

// Beyond this the probe of every descriptor number would cost too much; a
// limit that high is as good as none for a relay of 256 channels.
constexpr rlim_t ProbeUpTo = 1 << 16;

int clamp(rlim_t value)
{
    return value == RLIM_INFINITY || value >= rlim_t(UnlimitedDescriptors) ? UnlimitedDescriptors : int(value);
}

// Every descriptor number below the limit asked in turn, a block of numbers
// to each poll(): a number that names no open descriptor comes back as
// POLLNVAL. One call per block costs a tenth of a call per number. nullopt
// when poll() fails.
std::optional<int> probeOpenDescriptors(rlim_t limit)
{
    constexpr int Block = 1024;
    std::array<pollfd, Block> numbers{};
    const int end = int(std::min(limit, ProbeUpTo));
    int open = 0;
    for (int first = 0; first < end; first += Block) {
        const int count = std::min(Block, end - first);
        for (int i = 0; i < count; ++i)
            numbers[std::size_t(i)] = pollfd{first + i, 0, 0};
        int answered;
        do {
            answered = ::poll(numbers.data(), nfds_t(count), 0);
        } while (answered < 0 && errno == EINTR);
        if (answered < 0)
            return std::nullopt;
        for (int i = 0; i < count; ++i)
            open += (numbers[std::size_t(i)].revents & POLLNVAL) == 0 ? 1 : 0;
    }
    return open;
}

std::optional<int> openDescriptors(rlim_t limit)
{
#ifdef Q_OS_LINUX
    // One entry per open descriptor, the directory's own included.
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        int entries = 0;
        while (const dirent* entry = ::readdir(dir))
            entries += entry->d_name[0] != '.' ? 1 : 0;
        ::closedir(dir);
        return entries - 1;
    }
    // No descriptor for the directory: none is left.
    if (errno == EMFILE || errno == ENFILE)
        return int(limit);
    // No /proc (hidden, not mounted): counted the slow way.
#endif
    return probeOpenDescriptors(limit);
}

} // namespace

int RaiseOpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return clamp(limit.rlim_cur);
}

std::optional<int> DescriptorsLeft()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return std::nullopt;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > ProbeUpTo)
        return UnlimitedDescriptors;
    const std::optional<int> open = openDescriptors(limit.rlim_cur);
    if (!open)
        return std::nullopt;
    return std::max(0, int(limit.rlim_cur) - *open);
}

#else

int RaiseOpenFileLimit()
{
    return UnlimitedDescriptors;
}

std::optional<int> DescriptorsLeft()
{
    return UnlimitedDescriptors;
}

#endif

} // namespace platform
