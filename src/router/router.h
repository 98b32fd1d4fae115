#pragma once

#include "clock.h"
#include "forwarding.h"
#include "routerconfig.h"
#include "session.h"
#include "wants.h"

#include "platform/logfn.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace platform {
class NatPmpAnnouncements;
}

namespace router {

class Worker;

inline constexpr quint32 LeaseSeconds = 3600;
// The removals at exit may take this long, so that the whole end of the run
// stays within 2 s.
inline constexpr std::chrono::milliseconds ShutdownWait{1500};
// A NAT-PMP gateway's announcement that tells of a change has everything
// asked again once: the ones that follow within this time ask nothing more
// (a gateway repeats its announcement, and anyone on the LAN can send one).
inline constexpr std::chrono::seconds AnnouncementWindow{10};

// What the program asks of the router: its external address, and the
// forwarding of the ports that invitations carry to the client's port of
// this computer (config.clientPort). Lives on the relay's thread and never
// blocks it: every request runs on a worker thread and its answer comes
// back as a queued call. Only Shutdown waits, at most ShutdownWait. What is
// wanted of it is read from wants, which must outlive it. Its rules read the
// time from clock and time renewals and retries with timers; both must
// outlive the Router.
class Router : public QObject {
    Q_OBJECT
public:
    Router(RouterConfig config, const Wants& wants, platform::LogFn addLog, QObject* parent = nullptr);
    Router(RouterConfig config, const Wants& wants, platform::LogFn addLog, const Clock& clock,
           TimerFactory& timers, QObject* parent = nullptr);
    ~Router() override;

    // Start-up: asks the external address. Does nothing when asking is off.
    void Start();

    // An invitation went out on a monitored channel; forwardedPorts are the
    // ports it carries where the client offered the client's port. Each is
    // forwarded while wants says so (once; renewed at half the lease; asked
    // again after a back-off while no router answers, never after a
    // refusal), and the external address is asked again when the service
    // has reported none and the last answer is old.
    void InvitationForwarded(const QList<qint32>& forwardedPorts);
    // The Replace Port or the forwarding switch changed: every forwarding
    // no longer wanted goes (once its request is answered, and only if the
    // router confirmed it).
    void WantsChanged();

    // Removes every forwarding the router confirmed, waiting at most
    // ShutdownWait in all; a request still unanswered gets the same wait to
    // be answered, and its port is removed only if it succeeded. Then lets
    // the worker go (a request still inside a library call is abandoned).
    // Nothing is asked afterwards.
    void Shutdown();

    // The ports forwarded now (for inspection).
    QList<quint16> ForwardedPorts() const;
    // Where the forwarding of port stands; nothing when none is kept (for inspection).
    std::optional<ForwardStage> StageOf(quint16 port) const;
    // Whether a question for the external address is under way (for inspection).
    bool AskingAddress() const { return m_askingAddress; }

signals:
    // A public address the router reported, 4 bytes in network order; every
    // usable one is told, the receiver decides whether it stands.
    void ExternalAddress(const QByteArray& strAddress);
    // A forwarding was asked for, changed its stage or was dropped (StageOf
    // tells where each stands now).
    void ForwardingsChanged();

private:
    struct Forwarding {
        ForwardStage stage = ForwardStage::Asking;
        quint32 lease = 0;       // seconds granted; 0: permanent
        int silences = 0;        // requests in a row that no router answered
        bool held = false;       // the router confirmed it and has not refused it since
        bool announced = false;  // its "Forwarded" line was written
        bool silenceLogged = false; // its "no router answered" line was written
        quint64 request = 0;     // the request whose answer is awaited or was last taken
        std::unique_ptr<Timer> timer; // the renewal or the retry
    };

    void askAddress();
    void onAddress(const AddressAnswer& answer);
    // Feeds event to the forwarding of port and carries out the step.
    void step(quint16 port, ForwardEvent event, const MapAnswer& answer = {});
    // Asks the router (on the worker) to forward port, for a new or a renewed forwarding.
    void postForward(quint16 port, Forwarding& forwarding, bool lookAgain = false);
    void postRemove(quint16 port);
    void startTimer(quint16 port, Forwarding& forwarding, std::chrono::milliseconds after);
    // A NAT-PMP gateway restarted and lost its mappings: every forwarding
    // but except's is asked again at once, and so is the address.
    void gatewayRestarted(std::optional<quint16> except = std::nullopt);
    // From the first NAT-PMP forwarding on: the gateway's announcements.
    void listenForAnnouncements();
    // An announcement heard: judged on the worker against the gateway's
    // last word, the newest one only while an older one waits there.
    void onAnnouncement(quint32 epoch, quint32 publicAddress);
    // An announcement told of a change: everything is asked again, unless
    // that was done for one less than AnnouncementWindow ago.
    void announcedChange();

    RouterConfig m_config;
    platform::LogFn AddLog;
    const Clock& m_clock;
    TimerFactory& m_timers;
    std::unique_ptr<Worker> m_worker;
    std::unique_ptr<platform::NatPmpAnnouncements> m_announcements;
    struct Heard;
    std::shared_ptr<Heard> m_heard; // the announcement waiting for the worker, shared with it
    std::optional<TimePoint> m_announcedAsk; // when an announcement last had everything asked again
    const Wants& m_wants;
    std::map<quint16, Forwarding> m_forwardings;
    bool m_askingAddress = false;
    bool m_warnedBehindRouter = false;
    bool m_shutDown = false;
    std::optional<TimePoint> m_lastAnswer; // when the last address request ended
    quint64 m_requests = 0;
};

} // namespace router
