// The quit signals on Windows: the end of the session, as it reaches the
// program's Qt windows, and the console's control events.

#include "quitsignals_catcher.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <atomic>

#include <windows.h>

namespace platform {

namespace {

class SessionCatcher;

// The object that catches, for the console handler, which runs on a thread
// of its own that the system starts.
std::atomic<SessionCatcher*> g_active{nullptr};

BOOL WINAPI onConsoleEvent(DWORD event);

// The end of the session comes as WM_QUERYENDSESSION and WM_ENDSESSION to
// every top-level window, hidden ones included. Qt runs the native event
// filters first for every message to its own windows, so a filter hears
// them there, before Qt's own session handling; the program keeps no window
// of its own for them (its main window is made at start-up, shown or not).
class SessionCatcher final : public QuitSignals::Catcher, public QAbstractNativeEventFilter {
public:
    explicit SessionCatcher(QuitSignals& owner)
        : Catcher(owner)
    {
    }

    // Takes the place of the one that catches; false when another has it,
    // or the system refused the console handler.
    bool Claim()
    {
        SessionCatcher* none = nullptr;
        if (!g_active.compare_exchange_strong(none, this))
            return false;
        if (!SetConsoleCtrlHandler(onConsoleEvent, TRUE)) {
            g_active.store(nullptr);
            return false;
        }
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_claimed = true;
        return true;
    }

    ~SessionCatcher() override
    {
        if (!m_claimed)
            return;
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
        SetConsoleCtrlHandler(onConsoleEvent, FALSE);
        g_active.store(nullptr);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override
    {
        if (eventType != "windows_generic_MSG")
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        switch (msg->message) {
        case WM_QUERYENDSESSION:
            // Nothing is left unsaved: the program never stands in the way,
            // and nothing ends yet, since another program may still refuse.
            *result = TRUE;
            return true;
        case WM_ENDSESSION:
            // FALSE: another program refused, the session goes on.
            if (msg->wParam)
                report(WM_ENDSESSION, true);
            *result = 0;
            return true;
        default:
            return false;
        }
    }

    // On the system's console thread.
    void consoleEvent(DWORD event)
    {
        // After these three the system ends the process when the handler
        // returns: the program's own thread does the final step meanwhile.
        const bool last = event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
        QMetaObject::invokeMethod(
            &owner(), [this, event, last] { report(int(event), last); },
            last ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
    }

private:
    bool m_claimed = false;
};

BOOL WINAPI onConsoleEvent(DWORD event)
{
    SessionCatcher* catcher = g_active.load();
    if (!catcher)
        return FALSE;
    catcher->consoleEvent(event);
    return TRUE;
}

} // namespace

std::unique_ptr<QuitSignals::Catcher> QuitSignals::MakeCatcher(QuitSignals& owner)
{
    // The filters hang on the application object.
    if (!QCoreApplication::instance())
        return nullptr;
    auto catcher = std::make_unique<SessionCatcher>(owner);
    if (!catcher->Claim())
        return nullptr;
    return catcher;
}

} // namespace platform
