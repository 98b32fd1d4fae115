/*
 * Runs platform::PlainNumber over a table of texts, reading each once with leading zeros refused
 * and once with them taken as decimal. A text counts when it is ASCII digits from end to end; a
 * sign, blank, point or prefix leaves no value in either reading.
 */
#include "text/plainnumber.h"

#include <gtest/gtest.h>

#include <QString>

#include <optional>

namespace {

using platform::LeadingZeros;

TEST(PlainNumber, DigitsAloneWithLeadingZerosAsTheCallerSays)
{
    const struct {
        const char* name;
        QString text;
        std::optional<qint64> refused; // read with LeadingZeros::Refused
        // Eighteen digits are the most accepted: 1000000000000000000 has nineteen and gives no
        // value, though qint64 could hold it.
        std::optional<qint64> decimal; // read with LeadingZeros::Decimal
    } rows[] = {
        {"a port", QStringLiteral("5190"), 5190, 5190},
        {"zero alone", QStringLiteral("0"), 0, 0},
        {"a leading zero", QStringLiteral("05190"), std::nullopt, 5190},
        {"empty", QString(), std::nullopt, std::nullopt},
        {"a sign", QStringLiteral("+5190"), std::nullopt, std::nullopt},
        {"a blank", QStringLiteral("5190 "), std::nullopt, std::nullopt},
        {"a fraction", QStringLiteral("51.90"), std::nullopt, std::nullopt},
        {"hexadecimal", QStringLiteral("0x1F"), std::nullopt, std::nullopt},
        {"another script's digit", QStringLiteral("51\u0669"), std::nullopt, std::nullopt},
        {"eighteen digits", QStringLiteral("999999999999999999"), 999999999999999999, 999999999999999999},
        {"nineteen digits", QStringLiteral("1000000000000000000"), std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(platform::PlainNumber(row.text, LeadingZeros::Refused), row.refused);
        // Zeros in front change nothing in this reading: 05190 gives 5190.
        EXPECT_EQ(platform::PlainNumber(row.text, LeadingZeros::Decimal), row.decimal);
    }
}

} // namespace
