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

LoginOverride LoginOverrideFromEnvironment()
{
    return LoginOverride{qEnvironmentVariable("OSTREL_LOGIN_HOST"), portFromEnvironment("OSTREL_LOGIN_PORT", 0, 65535)};
}

Config ConfigFromEnvironment()
{
    Config config;
    const LoginOverride login = LoginOverrideFromEnvironment();
    if (!login.host.isEmpty())
        config.loginHost = login.host;
    if (login.port != 0)
        config.loginPort = login.port;
    config.listenBase = portFromEnvironment("OSTREL_LISTEN_BASE", config.listenBase, 65535 - 4);
    return config;
}

} // namespace relay
