#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace platform {

// The requests of the system to end the program: SIGTERM (logging out, a
// service manager), SIGINT (Ctrl+C in a terminal) and SIGHUP (the terminal
// went away). While an object of this class lives, these signals no longer
// kill the process; each one arrives instead as a Requested event on the
// thread that made the object, from its event loop. On Windows the requests
// are the end of the session (WM_QUERYENDSESSION / WM_ENDSESSION, which
// reach the program through its Qt windows: it needs one top-level window,
// hidden or not, to hear them) and the console's control events (Ctrl+C,
// Ctrl+Break, the console closed, log-off, shut-down); Requested then
// carries the message or event number. Only one object may live at a time;
// a second one reports nothing.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    // Gives the signals back their default action.
    ~QuitSignals() override;

    // Whether this object catches the signals (false for a second object, or
    // when the system refused the handler or the descriptors).
    bool IsActive() const { return m_catcher != nullptr; }

    // Work that has to be done before the process goes when the system will
    // not let it return to its event loop: on Windows, after WM_ENDSESSION
    // and after the console's close, log-off and shut-down events the
    // process is ended as soon as the handler returns. The step runs on this
    // object's thread right after Requested, at most once in the object's
    // life. On Unix it is never run: a SIGTERM leaves the program its event
    // loop and its usual way out.
    void SetFinalStep(std::function<void()> step) { m_finalStep = std::move(step); }

    // What hears the system, one kind per system (quitsignals_unix.cpp,
    // quitsignals_win.cpp), declared in quitsignals_catcher.h, which only
    // those files include.
    class Catcher;

signals:
    // One of the signals came; signalNumber says which (SIGTERM, ...).
    void Requested(int signalNumber);

private:
    // Made by the constructor; null when it cannot catch.
    static std::unique_ptr<Catcher> MakeCatcher(QuitSignals& owner);

    // Reports a request of the system; with last, runs the final step too.
    void request(int number, bool last);

    bool m_finalStepDone = false;
    std::function<void()> m_finalStep;
    std::unique_ptr<Catcher> m_catcher;
};

} // namespace platform
