#pragma once

#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace platform {

// The leading-number value of a text, as used for a port after a colon in a
// server address and for the port typed into the Replace Port dialog:
// blanks, tabs and line feeds anywhere are ignored; the longest leading part
// that forms a number is read (sign, digits, optional ".digits", optional
// exponent E[sign]digits; or &H hex digits; or &O octal digits; letters in
// either case); it is rounded to the nearest whole number, halves to even.
// A text that does not begin with a number gives 0. Returns nullopt when the
// rounded value lies outside the 32-bit signed range.
std::optional<qint32> LeadingNumber(QStringView text);

} // namespace platform
