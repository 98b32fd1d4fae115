#include "environment.h"

#include "settings.h"
#include "text/plainnumber.h"
#include "text/ports.h"

#include <QHostAddress>

namespace app {

namespace {

// Blanks around the number are allowed, as a shell line may leave them.
qint32 portFromEnvironment(const char* name, qint32 fallback, qint32 highest)
{
    const std::optional<qint64> value =
        platform::PlainNumber(qEnvironmentVariable(name).trimmed(), platform::LeadingZeros::Decimal);
    return value && platform::IsPort(*value) && *value <= highest ? qint32(*value) : fallback;
}

router::RouterConfig routerFromEnvironment()
{
    router::RouterConfig config;
    // Read as the ForwardPort setting is: the router is asked only while the
    // variable is unset or clearly says on; "off ", "0", "no", a typo or an
    // empty text keep it quiet.
    config.enabled = !qEnvironmentVariableIsSet("OSTREL_ROUTER")
        || StoredTextToForwardPort(qEnvironmentVariable("OSTREL_ROUTER"));
    config.upnpUrl = qEnvironmentVariable("OSTREL_UPNP_URL");
    config.onlyWhereTold = !config.upnpUrl.isEmpty() || !qEnvironmentVariableIsEmpty("OSTREL_NATPMP_GATEWAY");
    const QHostAddress gateway(qEnvironmentVariable("OSTREL_NATPMP_GATEWAY"));
    if (gateway.protocol() == QAbstractSocket::IPv4Protocol)
        config.natpmpGateway = gateway;
    return config;
}

} // namespace

Environment ReadEnvironment()
{
    Environment environment;
    environment.login = LoginOverride{qEnvironmentVariable("OSTREL_LOGIN_HOST"),
                                      portFromEnvironment("OSTREL_LOGIN_PORT", 0, platform::HighestPort)};
    environment.listenBase = portFromEnvironment("OSTREL_LISTEN_BASE", DefaultListenBase, platform::HighestPort - 4);
    environment.router = routerFromEnvironment();
    return environment;
}

} // namespace app
