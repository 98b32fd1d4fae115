#include "config.h"

namespace relay {

namespace {

qint32 portFromEnvironment(const char* name, qint32 fallback, qint32 highest)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value >= 1 && value <= highest ? value : fallback;
}

} // namespace

Config ConfigFromEnvironment()
{
    Config config;
    const QString host = qEnvironmentVariable("OSTREL_LOGIN_HOST");
    if (!host.isEmpty())
        config.loginHost = host;
    config.loginPort = portFromEnvironment("OSTREL_LOGIN_PORT", config.loginPort, 65535);
    config.listenBase = portFromEnvironment("OSTREL_LISTEN_BASE", config.listenBase, 65535 - 4);
    return config;
}

} // namespace relay
