#pragma once

#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace platform {

// The whole number nearest to (digits x 10^scale), negated when negative; a
// value exactly half-way between two whole numbers goes to the even one. It
// is worked out on the decimal digits themselves, so no binary fraction gets
// in the way. digits holds the characters 0-9 only, leading zeros allowed.
// Returns nullopt when the result lies outside the 32-bit signed range.
std::optional<qint32> RoundDecimal(bool negative, QStringView digits, qint64 scale);

// A stored decimal number as the start-up read takes it: blanks around it
// allowed, an optional sign, digits with an optional fraction ("12." and
// ".75" included), rounded as RoundDecimal does. Returns nullopt for a text
// that is no such number and for a value outside the 32-bit signed range.
std::optional<qint32> DecimalTextValue(QStringView text);

} // namespace platform
