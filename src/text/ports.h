#pragma once

#include <QtGlobal>

namespace platform {

inline constexpr qint32 HighestPort = 65535;

// Whether a value is a TCP or UDP port one can connect to: 1 to 65535.
constexpr bool IsPort(qint64 value)
{
    return value >= 1 && value <= HighestPort;
}

// Whether a value fits a 16-bit port field: a port, or 0, which asks the
// system for a port of its choosing when listening and fails when connecting.
constexpr bool FitsPortField(qint64 value)
{
    return value == 0 || IsPort(value);
}

} // namespace platform
