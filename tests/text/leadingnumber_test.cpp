/*
 * Checks platform::LeadingNumber, which reads the number a text starts with and rounds it to a
 * 32-bit integer. One parameterised test compares a row's text with its expected result, and the
 * table at the end supplies the rows, each of which runs as a separate test named after its row.
 * The table keeps two outcomes apart: a text with no number at its start gives 0, while a number
 * outside the range gives no value.
 */
#include "text/leadingnumber.h"

#include <gtest/gtest.h>

#include <QString>

#include <optional>
#include <string>

namespace {

struct LeadingNumberRow {
    // Becomes part of the test's name, with characters other than letters and digits turned into
    // underscores, so two rows must still differ after that: "a-b" and "a b" would clash.
    std::string name;
    QString text;
    std::optional<qint32> expected;
};

class LeadingNumberTest : public testing::TestWithParam<LeadingNumberRow> {};

TEST_P(LeadingNumberTest, ReadsTheLeadingNumber)
{
    const LeadingNumberRow& row = GetParam();
    EXPECT_EQ(platform::LeadingNumber(row.text), row.expected);
}

// Shortens the rows. The char16_t literals carry characters such as U+0661 whatever the compiler's
// narrow encoding, and fromUtf16 without a length reads up to the terminating zero, so a row
// cannot hold a NUL inside its text.
QString T(const char16_t* s) { return QString::fromUtf16(s); }

// Blanks, tabs and line feeds are skipped even between digits, so "4 4 3" is 443, but a carriage
// return ends the number. The exponent applies before rounding, and a tie goes to the even
// neighbour: "25e-1" is 2.5 and gives 2, "-3.5" gives -4. The range is judged after rounding:
// "2147483647.5" ties up to 2147483648 and has no value, while "-2147483648.5" ties to the even
// -2147483648 and fits. After &H or &O, hexadecimal or octal digits are read up to the first
// character that is no such digit.
INSTANTIATE_TEST_SUITE_P(Table, LeadingNumberTest, testing::Values(
    // The texts a user may type into the port box.
    LeadingNumberRow{"empty", T(u""), 0},
    LeadingNumberRow{"zero", T(u"0"), 0},
    LeadingNumberRow{"one", T(u"1"), 1},
    LeadingNumberRow{"highest port", T(u"65535"), 65535},
    LeadingNumberRow{"one past the highest port", T(u"65536"), 65536},
    LeadingNumberRow{"minus one", T(u"-1"), -1},
    LeadingNumberRow{"letters only", T(u"abc"), 0},
    LeadingNumberRow{"digits then letters", T(u"12ab"), 12},
    LeadingNumberRow{"one and a half to even 2", T(u"1.5"), 2},
    LeadingNumberRow{"two and a half to even 2", T(u"2.5"), 2},
    LeadingNumberRow{"half to even 0", T(u"0.5"), 0},
    LeadingNumberRow{"just over a half", T(u"0.51"), 1},
    LeadingNumberRow{"exponent", T(u"1e3"), 1000},
    LeadingNumberRow{"hex", T(u"&HFF"), 255},
    LeadingNumberRow{"blanks between digits", T(u"4 4 3"), 443},
    // Other number forms.
    LeadingNumberRow{"octal", T(u"&O17"), 15},
    LeadingNumberRow{"lower case hex", T(u"&hff"), 255},
    LeadingNumberRow{"lower case octal", T(u"&o777"), 511},
    LeadingNumberRow{"octal stops at 8", T(u"&O178"), 15},
    LeadingNumberRow{"hex stops at G", T(u"&H1G"), 1},
    LeadingNumberRow{"hex without digits", T(u"&H"), 0},
    LeadingNumberRow{"ampersand alone", T(u"&"), 0},
    LeadingNumberRow{"ampersand and a digit", T(u"&12"), 0},
    LeadingNumberRow{"sign before hex is no number", T(u"-&H10"), 0},
    LeadingNumberRow{"hex with many leading zeros", T(u"&H00000000000000000001"), 1},
    LeadingNumberRow{"hex largest", T(u"&H7FFFFFFF"), 2147483647},
    LeadingNumberRow{"hex past the range", T(u"&H80000000"), std::nullopt},
    LeadingNumberRow{"plus sign", T(u"+5190"), 5190},
    LeadingNumberRow{"minus two and a half to even", T(u"-2.5"), -2},
    LeadingNumberRow{"minus three and a half to even", T(u"-3.5"), -4},
    LeadingNumberRow{"minus a half is zero", T(u"-0.5"), 0},
    LeadingNumberRow{"sign alone", T(u"-"), 0},
    LeadingNumberRow{"two signs", T(u"+-5"), 0},
    LeadingNumberRow{"half with trailing zeros is still a tie", T(u"2.5000"), 2},
    LeadingNumberRow{"a tie broken by a later digit", T(u"2.50001"), 3},
    LeadingNumberRow{"below a half", T(u"7.49999"), 7},
    LeadingNumberRow{"full stop without digits after", T(u"5."), 5},
    LeadingNumberRow{"no digits before the full stop", T(u".5"), 0},
    LeadingNumberRow{"second full stop ends the number", T(u"1.2.3"), 1},
    LeadingNumberRow{"upper case exponent", T(u"2E2"), 200},
    LeadingNumberRow{"exponent with plus", T(u"5e+1"), 50},
    LeadingNumberRow{"negative exponent", T(u"51900e-1"), 5190},
    LeadingNumberRow{"negative exponent rounds half to even", T(u"25e-1"), 2},
    LeadingNumberRow{"fraction and exponent", T(u"1.25e2"), 125},
    LeadingNumberRow{"exponent without digits", T(u"7e"), 7},
    LeadingNumberRow{"exponent sign without digits", T(u"7e-"), 7},
    LeadingNumberRow{"exponent then a full stop", T(u"1e3.5"), 1000},
    LeadingNumberRow{"huge exponent", T(u"1e999"), std::nullopt},
    LeadingNumberRow{"huge negative exponent", T(u"1e-999"), 0},
    LeadingNumberRow{"zero with a huge exponent", T(u"0e99999999999999999999"), 0},
    LeadingNumberRow{"leading zeros", T(u"0005190"), 5190},
    LeadingNumberRow{"leading tab", T(u"\t5190"), 5190},
    LeadingNumberRow{"line feeds inside", T(u"51\n90\n"), 5190},
    LeadingNumberRow{"blank between sign and digits", T(u"- 12"), -12},
    LeadingNumberRow{"blanks inside the exponent", T(u"1 e 2"), 100},
    LeadingNumberRow{"carriage return ends the number", T(u"51\r90"), 51},
    LeadingNumberRow{"comma ends the number", T(u"1,000"), 1},
    LeadingNumberRow{"non-ASCII digit is no digit", T(u"\u0661"), 0},
    // The 32-bit signed range.
    LeadingNumberRow{"largest", T(u"2147483647"), 2147483647},
    LeadingNumberRow{"smallest", T(u"-2147483648"), -2147483647 - 1},
    LeadingNumberRow{"one past the largest", T(u"2147483648"), std::nullopt},
    LeadingNumberRow{"one below the smallest", T(u"-2147483649"), std::nullopt},
    LeadingNumberRow{"rounding up past the largest", T(u"2147483647.5"), std::nullopt},
    LeadingNumberRow{"rounding to even stays at the smallest", T(u"-2147483648.5"), -2147483647 - 1},
    LeadingNumberRow{"many digits", T(u"123456789012345678901234567890"), std::nullopt},
    LeadingNumberRow{"fraction digits only shift the point", T(u"4443.000000000000000000000001"), 4443}),
    [](const testing::TestParamInfo<LeadingNumberRow>& info) {
        std::string s = info.param.name;
        for (char& c : s) {
            // The cast is needed because isalnum is undefined for a negative char. GoogleTest
            // takes letters, digits and underscores in a parameter name, so "highest port" becomes
            // "highest_port".
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        }
        return s;
    });

} // namespace
