#pragma once

#include <QChar>
#include <QtGlobal>

namespace platform {

inline constexpr qint32 HighestPort = 65535;

// Whether a value is a TCP or UDP port one can connect to: 1 to 65535.
constexpr bool IsPort(qint64 value)
{
    return value >= 1 && value <= HighestPort;
}

// 0-9 only: not the other scripts' digits that QChar::isDigit takes.
constexpr bool IsAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace platform
