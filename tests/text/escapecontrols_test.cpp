/*
 * Checks platform::EscapeControls, which writes control characters out as visible codes, and its
 * predicate platform::IsEscapedControl. A table fixes the exact output for chosen texts, and a
 * sweep over the 16-bit range then holds both functions to Qt's character categories, so that
 * neither can drift from the other.
 */
#include "text/escapecontrols.h"

#include <gtest/gtest.h>

namespace {

TEST(EscapeControls, EachControlCharacterIsWrittenOutAndTheRestStays)
{
    const struct {
        const char* name;
        QString text;
        QString shown;
    } rows[] = {
        {"plain text", QStringLiteral("Channel #1 Init Failed"), QStringLiteral("Channel #1 Init Failed")},
        {"empty", QString(), QString()},
        {"NUL", QString(QChar(0)) + u'a', QStringLiteral("\\x00a")},
        {"BEL and ESC of a title", QStringLiteral("\x1b]0;owned\x07"), QStringLiteral("\\x1b]0;owned\\x07")},
        {"CR, LF, tab", QStringLiteral("a\r\nb\tc"), QStringLiteral("a\\x0d\\x0ab\\x09c")},
        {"the last C0 control and the blank after it", QStringLiteral("\x1f "), QStringLiteral("\\x1f ")},
        {"DEL", QStringLiteral("a\x7f"), QStringLiteral("a\\x7f")},
        {"C1: CSI, NEL, the first and the last",
         QString::fromLatin1("\x9b" "2K\x85\x80\x9f"), QStringLiteral("\\x9b2K\\x85\\x80\\x9f")},
        {"the first character past C1 stays", QString::fromLatin1("\xa0\xff"), QString::fromLatin1("\xa0\xff")},
        {"line and paragraph separators", QString(QChar(0x2028)) + QChar(0x2029), QStringLiteral("\\u2028\\u2029")},
        {"a backslash and other characters stay", QStringLiteral("C:\\x1b \u00e9\u4e2d"),
         QStringLiteral("C:\\x1b \u00e9\u4e2d")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString shown = platform::EscapeControls(row.text);
        EXPECT_EQ(shown, row.shown);
        for (QChar c : shown)
            EXPECT_FALSE(platform::IsEscapedControl(c)) << "U+" << std::hex << unsigned(c.unicode());
        // The output holds plain characters, and a backslash is not itself escaped, so a second
        // pass finds nothing to change: ESC becomes the four characters \x1b, and those stay as
        // they are.
        EXPECT_EQ(platform::EscapeControls(shown), shown) << "escaping again changes it";
    }
}

TEST(EscapeControls, EveryCharacterOfTheBasicPlaneIsJudgedByItsCategory)
{
    // The counter has to be wider than 16 bits: a char16_t would wrap from 0xffff to 0 and the
    // loop would never end.
    for (char32_t u = 0; u <= 0xffff; ++u) {
        const QChar c{char16_t(u)};
        const bool control = c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
            || c.category() == QChar::Separator_Paragraph;
        // ASSERT stops at the first wrong character, where EXPECT could report thousands.
        ASSERT_EQ(platform::IsEscapedControl(c), control) << "U+" << std::hex << unsigned(u);
        ASSERT_EQ(platform::EscapeControls(QString(c)) == QString(c), !control) << "U+" << std::hex << unsigned(u);
    }
}

} // namespace
