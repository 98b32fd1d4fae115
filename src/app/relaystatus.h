#pragma once

#include "router/forwarding.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace app {

// What the relay is doing, as the tray icon's tip tells it.
struct RelayStatus {
    qint32 listenPort = 0;          // the port the client is pointed at
    QList<qint32> unopenedPorts;    // listening ports another program holds
    int clients = 0;                // relay::Relay::ClientCount
    qint32 replacePort = 0;
    bool forwardingOn = false;      // the router is asked to forward (switch on, router not turned off)
    std::optional<router::ForwardStage> stage; // the Replace Port's forwarding; none asked yet
};

// The longest tip the Windows notification area shows whole.
inline constexpr int LongestTip = 127;

// Three lines: whether the relay listens (and which ports another program
// holds), how many clients are connected, and where the Replace Port's
// forwarding on the router stands. With the program's name as a line above
// them it stays within LongestTip characters in every state.
QString StatusLines(const RelayStatus& status);

} // namespace app
