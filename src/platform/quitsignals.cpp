#include "quitsignals.h"

#include <QSocketNotifier>

#include <QAbstractNativeEventFilter>

#if defined(Q_OS_WIN)
#include <QCoreApplication>

#include <atomic>

#include <windows.h>
#elif defined(Q_OS_UNIX)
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

#elif defined(Q_OS_WIN)

struct QuitSignalsAccess {
    static void request(QuitSignals& target, int number, bool last) { target.request(number, last); }
};

namespace {

// The object that catches, for the console handler, which runs on a thread
// of its own that the system starts.
std::atomic<QuitSignals*> g_active{nullptr};

// The session's end comes as messages to every top-level window, hidden
// ones included; while the program sits in the tray its own windows are not
// created, and Qt's tray window does not pass them on. So the object keeps a
// hidden top-level window of its own, made on its thread, whose procedure
// runs from that thread's event loop.
constexpr wchar_t SessionWindowClass[] = L"OstrelSessionWindow";

LRESULT CALLBACK sessionWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_QUERYENDSESSION:
        // Nothing is left unsaved: the program never stands in the way.
        return TRUE;
    case WM_ENDSESSION:
        // FALSE: another program refused, the session goes on.
        if (wParam) {
            if (QuitSignals* owner = g_active.load())
                QuitSignalsAccess::request(*owner, WM_ENDSESSION, true);
        }
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Qt's own windows hear the same messages, and Qt answers the question by
// closing every window (its default session management), which would end
// the program before the session is sure to end: another program may still
// refuse. The filter gives Qt's windows the same answers as the hidden one.
class QtWindowsFilter final : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override
    {
        if (eventType != "windows_generic_MSG")
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message != WM_QUERYENDSESSION && msg->message != WM_ENDSESSION)
            return false;
        *result = sessionWindowProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
        return true;
    }
};

HWND makeSessionWindow()
{
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = sessionWindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = SessionWindowClass;
    // A class left registered by an earlier object is fine.
    if (!RegisterClassW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return nullptr;
    // Not HWND_MESSAGE: message-only windows get no broadcasts.
    return CreateWindowExW(0, SessionWindowClass, L"Ostrel", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, instance,
                           nullptr);
}

BOOL WINAPI onConsoleEvent(DWORD event)
{
    QuitSignals* owner = g_active.load();
    if (!owner)
        return FALSE;
    // After these three the system ends the process when the handler
    // returns: the program's own thread does the final step meanwhile.
    const bool last = event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
    QMetaObject::invokeMethod(
        owner, [owner, event, last] { QuitSignalsAccess::request(*owner, int(event), last); },
        last ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
    return TRUE;
}

} // namespace

QuitSignals::QuitSignals(QObject* parent)
    : QObject(parent)
{
    QuitSignals* none = nullptr;
    if (!g_active.compare_exchange_strong(none, this))
        return;
    m_sessionWindow = makeSessionWindow();
    if (!m_sessionWindow || !SetConsoleCtrlHandler(onConsoleEvent, TRUE)) {
        if (m_sessionWindow)
            DestroyWindow(static_cast<HWND>(m_sessionWindow));
        m_sessionWindow = nullptr;
        g_active.store(nullptr);
        return;
    }
    m_qtWindowsFilter = std::make_unique<QtWindowsFilter>();
    QCoreApplication::instance()->installNativeEventFilter(m_qtWindowsFilter.get());
    m_active = true;
}

QuitSignals::~QuitSignals()
{
    if (!m_active)
        return;
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(m_qtWindowsFilter.get());
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    DestroyWindow(static_cast<HWND>(m_sessionWindow));
    g_active.store(nullptr);
}

void QuitSignals::onReadable() {}

#else

QuitSignals::QuitSignals(QObject* parent)
    : QObject(parent)
{
}

QuitSignals::~QuitSignals() = default;

void QuitSignals::onReadable() {}

#endif

void QuitSignals::request(int number, bool last)
{
    // The end of the session reaches every window: the first one counts.
    if (last && m_finalStepDone)
        return;
    emit Requested(number);
    if (last && m_finalStep) {
        m_finalStepDone = true;
        m_finalStep();
    }
}

} // namespace platform
