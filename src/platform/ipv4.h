#pragma once

#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace platform {

// How a number of a dotted address may be written beyond plain decimal.
enum class LeadingZeros {
    // "010" is refused: name resolvers read it as octal, so a text that a
    // user typed or stored must not hold one.
    Refused,
    // "010" is ten: routers write their tables zero-padded.
    Decimal,
};

// Four numbers 0-255 in decimal joined by dots ("192.168.1.20"), as a
// number with the first in the high byte; nothing for any other text
// (blanks, signs, shortened and hexadecimal forms included).
std::optional<quint32> ParseDottedIPv4(QStringView strText, LeadingZeros zeros);

} // namespace platform
