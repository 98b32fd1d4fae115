// The quit signals on Unix: SIGTERM, SIGINT and SIGHUP, passed from the
// handler to the event loop through a socket pair.

#include "quitsignals_catcher.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int Caught[] = {SIGTERM, SIGINT, SIGHUP};

// The write end of the pair, for the handler; -1 while no object catches.
std::atomic<int> g_writeFd{-1};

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

void closeBoth(const int fds[2])
{
    ::close(fds[0]);
    ::close(fds[1]);
}

void restoreDefaults()
{
    for (int signalNumber : Caught)
        std::signal(signalNumber, SIG_DFL);
}

class SignalCatcher final : public QuitSignals::Catcher {
public:
    // Takes over the signals; fds is the pair, its write end already
    // published to the handler.
    SignalCatcher(QuitSignals& owner, const int fds[2])
        : Catcher(owner)
        , m_readFd(fds[0])
        , m_writeFd(fds[1])
        , m_notifier(fds[0], QSocketNotifier::Read)
    {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, &owner, [this] { onReadable(); });
    }

    ~SignalCatcher() override
    {
        m_notifier.setEnabled(false);
        restoreDefaults();
        g_writeFd.store(-1);
        const int fds[2] = {m_readFd, m_writeFd};
        closeBoth(fds);
    }

private:
    void onReadable()
    {
        unsigned char bytes[16];
        const ssize_t got = ::read(m_readFd, bytes, sizeof bytes);
        for (ssize_t i = 0; i < got; ++i)
            report(bytes[i], false);
    }

    int m_readFd;
    int m_writeFd;
    QSocketNotifier m_notifier;
};

} // namespace

std::unique_ptr<QuitSignals::Catcher> QuitSignals::MakeCatcher(QuitSignals& owner)
{
    // Non-blocking: a full pair (a burst of signals nobody has read yet)
    // drops the byte instead of blocking the handler; one byte is enough.
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0)
        return nullptr;
    int none = -1;
    if (!g_writeFd.compare_exchange_strong(none, fds[1])) {
        closeBoth(fds); // another object catches already
        return nullptr;
    }

    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : Caught) {
        if (::sigaction(signalNumber, &action, nullptr) != 0) {
            restoreDefaults();
            g_writeFd.store(-1);
            closeBoth(fds);
            return nullptr;
        }
    }
    return std::make_unique<SignalCatcher>(owner, fds);
}

} // namespace platform
