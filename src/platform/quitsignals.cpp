#include "quitsignals.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace platform {

#ifdef Q_OS_UNIX

namespace {

constexpr int Caught[] = {SIGTERM, SIGINT, SIGHUP};

// The write end of the pair, for the handler; -1 while no object catches.
std::atomic<int> g_writeFd{-1};
int g_readFd = -1;

// Runs in signal context: only async-signal-safe calls. The signal number
// travels as one byte; errno is kept for the code the signal interrupted.
extern "C" void onQuitSignal(int signalNumber)
{
    const int saved = errno;
    const int fd = g_writeFd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

void closeBoth(int fds[2])
{
    ::close(fds[0]);
    ::close(fds[1]);
}

} // namespace

QuitSignals::QuitSignals(QObject* parent)
    : QObject(parent)
{
    if (g_writeFd.load() >= 0)
        return;
    // Non-blocking: a full pair (a burst of signals nobody has read yet)
    // drops the byte instead of blocking the handler; one byte is enough.
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0)
        return;
    g_readFd = fds[0];
    g_writeFd.store(fds[1]);

    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : Caught) {
        if (::sigaction(signalNumber, &action, nullptr) != 0) {
            for (int other : Caught)
                std::signal(other, SIG_DFL);
            g_writeFd.store(-1);
            g_readFd = -1;
            closeBoth(fds);
            return;
        }
    }
    m_notifier = std::make_unique<QSocketNotifier>(fds[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &QuitSignals::onReadable);
    m_active = true;
}

QuitSignals::~QuitSignals()
{
    if (!m_active)
        return;
    m_notifier.reset();
    for (int signalNumber : Caught)
        std::signal(signalNumber, SIG_DFL);
    int fds[2] = {g_readFd, g_writeFd.exchange(-1)};
    g_readFd = -1;
    closeBoth(fds);
}

void QuitSignals::onReadable()
{
    unsigned char bytes[16];
    const ssize_t got = ::read(g_readFd, bytes, sizeof bytes);
    for (ssize_t i = 0; i < got; ++i)
        emit Requested(bytes[i]);
}

#else

QuitSignals::QuitSignals(QObject* parent)
    : QObject(parent)
{
}

QuitSignals::~QuitSignals() = default;

void QuitSignals::onReadable() {}

#endif

} // namespace platform
