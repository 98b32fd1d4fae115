#pragma once

#include <QString>

namespace platform {

// Text as it may be shown or written out, whatever it came from: every
// control character (U+0000 to U+001F, U+007F to U+009F) is written as \x
// and two lower-case hexadecimal digits, and the line and paragraph
// separators U+2028 and U+2029 as \u2028 and \u2029, so that nothing in it
// can end a line, move a terminal's cursor or title, or sound its bell. All
// other characters, the backslash among them, stay as they are: a text
// without those characters comes back unchanged, and escaping twice gives
// what escaping once gave.
QString EscapeControls(const QString& strText);

// Whether c is one of the characters that EscapeControls writes out.
bool IsEscapedControl(QChar c);

} // namespace platform
