#pragma once

#include <QString>
#include <QtGlobal>

namespace relay {

// The first of the five listening ports (the one the client's settings name),
// and the service's port: the login server's, and that of a server address
// that names none.
inline constexpr qint32 BasePort = 51900;
inline constexpr qint32 ServicePort = 5190;

// Where the relay listens and which login server slot 0 leads to.
struct Config {
    QString loginServerHost;
    qint32 loginServerPort = ServicePort;
    qint32 listenBase = BasePort; // the five listening ports are listenBase .. listenBase + 4
};

} // namespace relay
