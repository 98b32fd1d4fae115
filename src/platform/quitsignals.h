#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace platform {

// The requests of the system to end the program: SIGTERM (logging out, a
// service manager), SIGINT (Ctrl+C in a terminal) and SIGHUP (the terminal
// went away). While an object of this class lives, these signals no longer
// kill the process; each one arrives instead as a Requested event on the
// thread that made the object, from its event loop. Where the system has no
// such signals (Windows), the object exists and never reports anything.
// Only one object may live at a time; a second one reports nothing.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    // Gives the signals back their default action.
    ~QuitSignals() override;

    // Whether this object catches the signals (false for a second object, or
    // when the system refused the handler or the descriptors).
    bool IsActive() const { return m_active; }

signals:
    // One of the signals came; signalNumber says which (SIGTERM, ...).
    void Requested(int signalNumber);

private:
    void onReadable();

    bool m_active = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace platform
