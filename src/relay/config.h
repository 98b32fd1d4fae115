#pragma once

#include <QString>
#include <QtGlobal>

namespace relay {

inline constexpr qint32 BasePort = 51900;
inline constexpr qint32 LoginPort = 5190;
inline const char* const LoginHost = "login.oscar.aol.com";

// Where the relay listens and which login server slot 0 leads to.
struct Config {
    QString loginHost = QLatin1String(LoginHost);
    qint32 loginPort = LoginPort;
    qint32 listenBase = BasePort; // the five listening ports are listenBase .. listenBase + 4
};

// The defaults, overridden by OSTREL_LOGIN_HOST, OSTREL_LOGIN_PORT and
// OSTREL_LISTEN_BASE where they are set. A port variable that is not a whole
// number from 1 to 65535 (65531 for the base) is ignored.
Config ConfigFromEnvironment();

// What OSTREL_LOGIN_HOST and OSTREL_LOGIN_PORT set for this run, each on its
// own: an empty host or a port of 0 where the variable is unset (or, for the
// port, not a whole number from 1 to 65535). They win over the stored login
// server for the whole run.
struct LoginOverride {
    QString host;
    qint32 port = 0;
};
LoginOverride LoginOverrideFromEnvironment();

} // namespace relay
