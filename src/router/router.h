#pragma once

#include "routerconfig.h"
#include "session.h"

#include "oscar/clientrewrite.h"
#include "platform/logfn.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <map>
#include <memory>

namespace router {

class Worker;

// The port clients listen on for direct connections, where forwardings lead.
inline constexpr quint16 DirectConnectPort = quint16(oscar::DirectConnectPort);
inline constexpr quint32 LeaseSeconds = 3600;
// The removals at exit may take this long, so that the whole end of the run
// stays within 2 s.
inline constexpr std::chrono::milliseconds ShutdownWait{1500};

// What the program asks of the router: its external address, and the
// forwarding of the ports that invitations carry to port 4443 of this
// computer. Lives on the relay's thread and never blocks it: every request
// runs on a worker thread and its answer comes back as a queued call. Only
// Shutdown waits, at most ShutdownWait.
class Router : public QObject {
    Q_OBJECT
public:
    Router(RouterConfig config, platform::LogFn addLog, QObject* parent = nullptr);
    ~Router() override;

    // Start-up: asks the external address. Does nothing when asking is off.
    void Start();

    // The service reported the user's address: the router's is no longer
    // asked for.
    void ServiceAddressLearned();
    // An invitation went out on a monitored channel; forwardedPorts are the
    // ports it carries where the client offered 4443. Each is forwarded
    // (once; renewed at half the lease), and the external address is asked
    // again when the service has reported none and the last answer is old.
    void InvitationForwarded(const QList<qint32>& forwardedPorts);
    // The Replace Port now in force; the forwarding of the one before goes
    // (once its request is answered, and only if the router confirmed it).
    void SetReplacePort(qint32 lngPort);
    // Off: nothing further is forwarded and what was forwarded is removed.
    void SetForwardingEnabled(bool blnEnabled);

    // Removes every forwarding the router confirmed, waiting at most
    // ShutdownWait in all; a request still unanswered gets the same wait to
    // be answered, and its port is removed only if it succeeded. Then lets
    // the worker go (a request still inside a library call is abandoned).
    // Nothing is asked afterwards.
    void Shutdown();

    // The ports forwarded now (for inspection).
    QList<quint16> ForwardedPorts() const;

signals:
    // A public address the router reported, 4 bytes in network order.
    void ExternalAddress(const QByteArray& strAddress);

private:
    enum class State { Asking, Active, Failed };
    struct Forwarding {
        State state = State::Asking;
        Protocol via = Protocol::None;
        quint32 lease = 0;
        bool wanted = true;     // false: to be removed once the request is answered
        bool announced = false; // its "Forwarded" line was written
        quint64 request = 0;    // the request whose answer is awaited or was last taken
        std::unique_ptr<QTimer> renewal;
    };

    void askAddress();
    void onAddress(const AddressAnswer& answer);
    void requestForward(quint16 port);
    // Asks the router (on the worker) to forward port, for a new or a renewed forwarding.
    void postForward(quint16 port, Forwarding& forwarding);
    void onForward(quint16 port, const MapAnswer& answer);
    void remove(quint16 port);
    void scheduleRenewal(quint16 port, Forwarding& forwarding);

    RouterConfig m_config;
    platform::LogFn AddLog;
    std::unique_ptr<Worker> m_worker;
    std::map<quint16, Forwarding> m_forwardings;
    bool m_forwardingEnabled = true;
    bool m_serviceReported = false;
    bool m_askingAddress = false;
    bool m_warnedBehindRouter = false;
    bool m_shutDown = false;
    QElapsedTimer m_lastAnswer; // when the last address request ended
    qint32 m_replacePort = DirectConnectPort;
    quint64 m_requests = 0;
};

} // namespace router
