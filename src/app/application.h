#pragma once

#include "activitylog.h"
#include "environment.h"
#include "relaystatus.h"
#include "rendezvousstate.h"
#include "serveraddress.h"
#include "settings.h"

#include <QObject>
#include <QList>
#include <QTimer>

#include <chrono>
#include <memory>

namespace platform {
class QuitSignals;
class SingleInstance;
class StandardErrorEcho;
}

namespace relay {
class Relay;
}

namespace router {
class Router;
}

namespace app {

// How often a listening port that could not be opened is tried again.
inline constexpr std::chrono::milliseconds ListenRetryInterval{3000};

// The log line of a change of the login server made in the program: "Login
// Server Set to " and the server saved, once per save that changes it (a
// save of the server already set logs nothing, and so does the start-up
// read). The application installs it; context ends it.
void LogLoginServerChanges(Settings& settings, ActivityLog& log, QObject* context);

// The program without its windows: builds and owns the activity log, the
// settings, the rendezvous state, the relay and the router, and ties them
// together. The same with a window and without; a window shows the log and
// the settings and changes the settings.
class Application : public QObject {
    Q_OBJECT
public:
    explicit Application(const Environment& environment, QObject* parent = nullptr);
    ~Application() override;

    ActivityLog& Log() { return m_log; }
    app::Settings& Settings() { return m_settings; }
    RendezvousState& Rendezvous() { return m_rendezvous; }
    const app::Environment& Environment() const { return m_environment; }

    // From now on every line of the log goes to standard error as well
    // (platform::StandardErrorEcho: never in the relay's way).
    void EchoToStandardError();
    // The echo, once EchoToStandardError has started it (for inspection).
    platform::StandardErrorEcho* Echo() const { return m_echo.get(); }

    // Reads the settings from the store; each applies at once. A window
    // reads them in its own start-up steps instead.
    void LoadSettings() { m_settings.Load(); }
    // The relay's start-up, then the router's. A listening port that cannot
    // be opened is reported as CannotListen and tried again every
    // ListenRetryInterval (see SetListenRetryInterval) until it opens; then
    // "Listening on Port " + port is logged and ListeningOnPort reported.
    void Start();
    // How often a port that could not be opened is tried again; set before
    // Start (a test shortens it).
    void SetListenRetryInterval(std::chrono::milliseconds interval) { m_listenRetry.setInterval(interval); }
    // The ports that could not be opened and are still being tried.
    QList<qint32> UnopenedPorts() const { return m_unopened; }
    // What the relay is doing now; StatusChanged tells of every change.
    RelayStatus Status() const;
    // The listening ports that take connections now, login port first.
    QList<qint32> ListeningPorts() const;
    // Where the next connection to the login port goes (empty before Start).
    ServerAddress LoginPortLeadsTo() const;
    // The channels in use, those still waiting for their server included.
    int ChannelCount() const;
    // The end of the run, even from inside a connection wait: the relay
    // stops taking connections and ends its waits, so that the event loop
    // can unwind; no port is tried again. The caller then ends the event
    // loop.
    void Stop();
    // The system ends the process right after telling of the end of the
    // session (Windows at log-off and shut-down): the forwardings made on
    // the router go now, before that. Shutdown later asks nothing again.
    void EndSession();
    // After the event loop: what was read goes out to peers still reading,
    // then the forwardings made on the router go, the two within 2 s. Bytes
    // that could not be delivered are told on standard error.
    void Shutdown();

    // A run without a window: reads the settings, starts, and runs the event
    // loop until one of quitSignals or the instance's quit request (a later
    // `ostrel --quit`) ends the run. Returns the loop's status; Shutdown is
    // the caller's.
    int RunHeadless(platform::QuitSignals& quitSignals, platform::SingleInstance& instance);

signals:
    // A listening port could not be opened at start-up (another program
    // holds it): the client cannot connect there for now.
    void CannotListen(qint32 lngPort);
    // Such a port has been opened since.
    void ListeningOnPort(qint32 lngPort);
    // Status has changed: a port opened or could not be opened, a client
    // came or went, the Replace Port or its forwarding changed.
    void StatusChanged();

private:
    void listenAgain();
    void tellStatus();

    app::Environment m_environment;
    ActivityLog m_log;
    std::unique_ptr<platform::StandardErrorEcho> m_echo;
    app::Settings m_settings;
    RendezvousState m_rendezvous;
    // Held apart so that the windows, which include this header, see
    // nothing of the relay's and the router's insides.
    std::unique_ptr<relay::Relay> m_relay;
    std::unique_ptr<router::Router> m_router;
    QList<qint32> m_unopened; // ports not yet opened, in the order reported
    QTimer m_listenRetry;
    bool m_started = false; // Start has run: the status is worth telling
};

} // namespace app
