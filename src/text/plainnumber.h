#pragma once

#include <QChar>
#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace platform {

// 0-9 only: not the other scripts' digits that QChar::isDigit takes. The one
// digit test of the program's text rules.
constexpr bool IsAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// How a plain number may be written beyond its digits.
enum class LeadingZeros {
    // "010" is refused: name resolvers read it as octal, so a text that a
    // user typed or stored must not hold one.
    Refused,
    // "010" is ten: routers write their tables zero-padded.
    Decimal,
};

// The most digits a plain number may have; every such number fits 64 bits.
inline constexpr qsizetype MaxPlainDigits = 18;

// A plain decimal number: one to MaxPlainDigits of the digits 0-9 and
// nothing else (no sign, no blanks, no fraction); "0" itself is always
// allowed. Returns nullopt for any other text, a text with a leading zero
// when zeros says Refused among them. The caller judges the range.
std::optional<qint64> PlainNumber(QStringView text, LeadingZeros zeros);

} // namespace platform
