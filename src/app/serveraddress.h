#pragma once

#include "relay/config.h"

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace app {

// The longest host name a text may name: 253 characters, labels of at most 63.
inline constexpr qsizetype MaxHostLength = 253;
inline constexpr qsizetype MaxLabelLength = 63;
// The longest text that can name a server: a longest host, a colon, five digits.
inline constexpr qsizetype MaxServerTextLength = MaxHostLength + 6;

// A server to connect to: a host name or dotted IPv4 address, and a TCP port.
struct ServerAddress {
    QString host;
    qint32 port = 0;

    // "host:port", the port in decimal.
    QString ToText() const;
    friend bool operator==(const ServerAddress&, const ServerAddress&) = default;
};

// The login server that holds until the user chooses one.
inline const char* const DefaultLoginHost = "login.oscar.aol.com";

// DefaultLoginHost, port 5190.
ServerAddress DefaultLoginServer();

// Reads "host" or "host:port" as a user types it or the store keeps it.
// The host is a dotted IPv4 address (four numbers 0-255 without leading
// zeros) or a DNS name: labels of 1-63 letters, digits and hyphens, no
// hyphen at either end of a label, at most 253 characters in all, and a
// last label that is not all digits. The port is 1-65535 in decimal
// without sign or leading zeros, 5190 when the text has none. An empty text
// gives the default login server. Any other text gives nullopt: blanks
// anywhere, a colon with nothing after it, more than one colon (IPv6
// addresses among them), a trailing dot, characters outside ASCII.
std::optional<ServerAddress> ParseServerAddress(QStringView strText);

// What a user who typed strText is told when it does not read as a server
// (ParseServerAddress): "a host name or a dotted IPv4 address, optionally
// :port", after what was wrong where that is plain (a scheme such as
// "http://", a blank inside, more than one colon, a port that is none).
// Empty for a text that reads.
QString ServerAddressProblem(QStringView strText);

// What OSTREL_LOGIN_HOST and OSTREL_LOGIN_PORT set for this run, each on its
// own: an empty host or a port of 0 where the variable is unset (or, for the
// port, not a whole number from 1 to 65535). They win over the stored login
// server for the whole run.
struct LoginOverride {
    QString host;
    qint32 port = 0;
    bool IsSet() const { return !host.isEmpty() || port != 0; }
};

// The login server in force for this run: the stored one, with the host and
// the port that the environment sets put in their places.
ServerAddress WithOverride(const ServerAddress& stored, const LoginOverride& override);

} // namespace app
