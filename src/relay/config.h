#pragma once

#include <QString>
#include <QtGlobal>

namespace relay {

// The first of the five listening ports, and the port of a server address
// that names none.
inline constexpr qint32 BasePort = 51900;
inline constexpr qint32 LoginPort = 5190;

// Where the relay listens and which login server slot 0 leads to.
struct Config {
    QString loginHost;
    qint32 loginPort = LoginPort;
    qint32 listenBase = BasePort; // the five listening ports are listenBase .. listenBase + 4
};

} // namespace relay
