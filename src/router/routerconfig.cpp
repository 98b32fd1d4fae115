#include "routerconfig.h"

namespace router {

RouterConfig RouterConfigFromEnvironment()
{
    RouterConfig config;
    config.enabled = qEnvironmentVariable("OSTREL_ROUTER").compare(QLatin1String("off"), Qt::CaseInsensitive) != 0;
    config.upnpUrl = qEnvironmentVariable("OSTREL_UPNP_URL");
    config.onlyWhereTold = !config.upnpUrl.isEmpty() || !qEnvironmentVariableIsEmpty("OSTREL_NATPMP_GATEWAY");
    const QHostAddress gateway(qEnvironmentVariable("OSTREL_NATPMP_GATEWAY"));
    if (gateway.protocol() == QAbstractSocket::IPv4Protocol)
        config.natpmpGateway = gateway;
    return config;
}

} // namespace router
