#include "application.h"

#include "oscar/clientrewrite.h"
#include "text/ports.h"
#include "platform/quitsignals.h"
#include "platform/singleinstance.h"
#include "platform/stderrecho.h"
#include "relay/relay.h"
#include "router/router.h"

#include <QCoreApplication>

#include <cstdio>

namespace app {

namespace {

relay::Config relayConfig(const ServerAddress& login, const Environment& environment)
{
    return relay::Config{login.host, login.port, environment.listenBase};
}

router::RouterConfig routerConfig(const Environment& environment)
{
    router::RouterConfig config = environment.router;
    config.clientPort = quint16(oscar::DirectConnectPort);
    return config;
}

} // namespace

void LogLoginServerChanges(Settings& settings, ActivityLog& log, QObject* context)
{
    QObject::connect(&settings.LoginServer(), &SettingSignals::Saved, context, [&settings, &log](bool blnChanged) {
        if (blnChanged)
            log.AddLog(QStringLiteral("Login Server Set to ") + settings.LoginServer().Value().ToText());
    });
}

Application::Application(const app::Environment& environment, QObject* parent)
    : QObject(parent)
    , m_environment(environment)
    , m_settings(environment.login)
    , m_rendezvous(m_settings, [this](const QString& strText) { m_log.AddLog(strText); })
    , m_relay(std::make_unique<relay::Relay>(relayConfig(m_settings.LoginServerInForce(), environment),
                                             m_rendezvous, [this](const QString& strText) { m_log.AddLog(strText); }))
    , m_router(std::make_unique<router::Router>(routerConfig(environment), m_rendezvous,
                                                [this](const QString& strText) { m_log.AddLog(strText); }))
{
    m_relay->SetDetailLog(
        [this](const QString& strText, const QString& strDetail) { m_log.AddLog(strText, strDetail); });

    // The settings hold the Replace Port and the forwarding switch; the
    // relay and the router read them through the rendezvous state, and the
    // router hears of a change to drop what is no longer wanted.
    connect(&m_settings.ReplacePort(), &SettingSignals::Changed, m_router.get(), &router::Router::WantsChanged);
    connect(&m_settings.ForwardPort(), &SettingSignals::Changed, m_router.get(), &router::Router::WantsChanged);
    connect(&m_settings.LoginServer(), &SettingSignals::Changed, this, [this] {
        const ServerAddress server = m_settings.LoginServerInForce();
        m_relay->SetLoginServer(server.host, server.port);
    });
    LogLoginServerChanges(m_settings, m_log, this);

    connect(m_relay.get(), &relay::Relay::CannotListen, this, [this](qint32 lngPort) {
        if (!m_unopened.contains(lngPort))
            m_unopened.append(lngPort);
        emit CannotListen(lngPort);
    });
    m_listenRetry.setInterval(ListenRetryInterval);
    connect(&m_listenRetry, &QTimer::timeout, this, &Application::listenAgain);

    // Everything the status tells of.
    connect(this, &Application::CannotListen, this, &Application::tellStatus);
    connect(this, &Application::ListeningOnPort, this, &Application::tellStatus);
    connect(m_relay.get(), &relay::Relay::ClientsChanged, this, &Application::tellStatus);
    connect(m_router.get(), &router::Router::ForwardingsChanged, this, &Application::tellStatus);
    connect(&m_settings.ReplacePort(), &SettingSignals::Changed, this, &Application::tellStatus);
    connect(&m_settings.ForwardPort(), &SettingSignals::Changed, this, &Application::tellStatus);

    // The relay reports to the rendezvous state; the state hands the
    // invitations on to the router and takes the router's address.
    connect(&m_rendezvous, &RendezvousState::ForwardInvitation, m_router.get(), &router::Router::InvitationForwarded);
    connect(m_router.get(), &router::Router::ExternalAddress, &m_rendezvous, &RendezvousState::RouterReportedAddress);
}

Application::~Application() = default;

void Application::EchoToStandardError()
{
    if (m_echo)
        return;
    m_echo = std::make_unique<platform::StandardErrorEcho>();
    connect(&m_log, &ActivityLog::LineStamped, this,
            [echo = m_echo.get()](const QString& strText, const QDateTime& when, const QString& strDetail) {
                echo->Write(EchoText(strText, when, strDetail));
            });
}

void Application::Start()
{
    m_relay->Start();
    if (!m_unopened.isEmpty())
        m_listenRetry.start();
    m_router->Start();
    m_started = true;
    tellStatus();
}

void Application::tellStatus()
{
    // Before the start nothing listens yet, whatever the settings say.
    if (m_started)
        emit StatusChanged();
}

RelayStatus Application::Status() const
{
    RelayStatus status;
    status.listenPort = m_environment.listenBase;
    status.unopenedPorts = m_unopened;
    status.clients = m_relay->ClientCount();
    status.replacePort = m_settings.ReplacePort().Value();
    status.forwardingOn = m_environment.router.enabled && m_settings.ForwardPort().Value();
    if (platform::IsPort(status.replacePort))
        status.stage = m_router->StageOf(quint16(status.replacePort));
    return status;
}

QList<qint32> Application::ListeningPorts() const
{
    QList<qint32> ports;
    for (int i = 0; i < relay::ListenerCount; ++i)
        if (m_relay->IsListening(i))
            ports.append(m_relay->ListenPort(i));
    return ports;
}

ServerAddress Application::LoginPortLeadsTo() const
{
    const relay::ListenSlot& slot = m_relay->Listener(0);
    return ServerAddress{slot.strHost, slot.lngPort};
}

int Application::ChannelCount() const
{
    return m_relay->ActiveChannelCount();
}

void Application::listenAgain()
{
    for (qint32 lngPort : m_relay->ListenAgain()) {
        m_unopened.removeAll(lngPort);
        m_log.AddLog(QStringLiteral("Listening on Port ") + QString::number(lngPort));
        emit ListeningOnPort(lngPort);
    }
    if (m_unopened.isEmpty())
        m_listenRetry.stop();
}

void Application::Stop()
{
    m_listenRetry.stop();
    m_relay->Stop();
}

void Application::EndSession()
{
    m_router->Shutdown();
}

int Application::RunHeadless(platform::QuitSignals& quitSignals, platform::SingleInstance& instance)
{
    const auto end = [this, &instance] {
        instance.SetEnding();
        Stop();
        QCoreApplication::quit();
    };
    connect(&quitSignals, &platform::QuitSignals::Requested, this, end);
    connect(&instance, &platform::SingleInstance::QuitRequested, this, end);
    LoadSettings();
    Start();
    return QCoreApplication::exec();
}

void Application::Shutdown()
{
    if (const qint64 dropped = m_relay->FlushAtExit(relay::ExitFlushWait); dropped > 0) {
        const QByteArray note =
            "ostrel: " + QByteArray::number(dropped) + " bytes already read were not delivered at exit\n";
        // Through the echo: a standard error nobody reads must not hold the end up.
        if (m_echo) {
            m_echo->Write(note);
        } else {
            std::fputs(note.constData(), stderr);
        }
    }
    m_router->Shutdown();
}

} // namespace app
