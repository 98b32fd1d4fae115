#include "application.h"

#include "oscar/clientrewrite.h"
#include "platform/quitsignals.h"
#include "platform/singleinstance.h"
#include "platform/stderrecho.h"

#include <QCoreApplication>

#include <cstdio>

namespace app {

namespace {

relay::Config relayConfig(const Environment& environment)
{
    const ServerAddress login = WithOverride(DefaultLoginServer(), environment.login);
    return relay::Config{login.host, login.port, environment.listenBase};
}

router::RouterConfig routerConfig(const Environment& environment)
{
    router::RouterConfig config = environment.router;
    config.clientPort = quint16(oscar::DirectConnectPort);
    return config;
}

} // namespace

Application::Application(const app::Environment& environment, QObject* parent)
    : QObject(parent)
    , m_environment(environment)
    , m_settings(environment.login)
    , m_rendezvous([this](const QString& strText) { m_log.AddLog(strText); })
    , m_relay(relayConfig(environment), m_rendezvous, [this](const QString& strText) { m_log.AddLog(strText); })
    , m_router(routerConfig(environment), [this](const QString& strText) { m_log.AddLog(strText); })
{
    m_relay.SetDetailLog(
        [this](const QString& strText, const QString& strDetail) { m_log.AddLog(strText, strDetail); });

    connect(&m_settings.ReplacePort(), &SettingSignals::Changed, this,
            [this] { m_rendezvous.SetReplacePort(m_settings.ReplacePort().Value()); });
    connect(&m_settings.ForwardPort(), &SettingSignals::Changed, this,
            [this] { m_rendezvous.SetForwarding(m_settings.ForwardPort().Value()); });
    connect(&m_settings.LoginServer(), &SettingSignals::Changed, this, [this] {
        const ServerAddress server = m_settings.LoginServerInForce();
        m_relay.SetLoginServer(server.host, server.port);
    });

    // The relay reports to the rendezvous state; the state and the router
    // tell each other the rest.
    connect(&m_rendezvous, &RendezvousState::ReplacePortChanged, &m_router, &router::Router::SetReplacePort);
    connect(&m_rendezvous, &RendezvousState::ForwardingChanged, &m_router, &router::Router::SetForwardingEnabled);
    connect(&m_rendezvous, &RendezvousState::ServiceAddressLearned, &m_router,
            &router::Router::ServiceAddressLearned);
    connect(&m_rendezvous, &RendezvousState::ForwardInvitation, &m_router, &router::Router::InvitationForwarded);
    connect(&m_router, &router::Router::ExternalAddress, &m_rendezvous, &RendezvousState::RouterReportedAddress);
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
    m_relay.Start();
    m_router.Start();
}

void Application::Stop()
{
    m_relay.Stop();
}

int Application::RunHeadless(platform::QuitSignals& quitSignals, platform::SingleInstance& instance)
{
    const auto end = [this] {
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
    if (const qint64 dropped = m_relay.FlushAtExit(relay::ExitFlushWait); dropped > 0) {
        const QByteArray note =
            "ostrel: " + QByteArray::number(dropped) + " bytes already read were not delivered at exit\n";
        // Through the echo: a standard error nobody reads must not hold the end up.
        if (m_echo) {
            m_echo->Write(note);
        } else {
            std::fputs(note.constData(), stderr);
        }
    }
    m_router.Shutdown();
}

} // namespace app
