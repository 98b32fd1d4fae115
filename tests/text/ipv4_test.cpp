/*
 * Runs platform::ParseDottedIPv4 over one table, twice per row, to pin down which texts count as
 * an address and how the caller's LeadingZeros choice changes that. The two readings differ just
 * for numbers with padding zeros.
 */
#include "text/ipv4.h"

#include <QString>

#include <gtest/gtest.h>

namespace {

using platform::LeadingZeros;

TEST(DottedIPv4, FourDecimalNumbersAndLeadingZerosAsTheCallerSays)
{
    const struct {
        const char* text;
        std::optional<quint32> refused; // read with LeadingZeros::Refused
        std::optional<quint32> decimal; // read with LeadingZeros::Decimal
    } rows[] = {
        {"192.168.1.20", 0xC0A80114, 0xC0A80114},
        {"0.0.0.0", 0, 0},
        {"255.255.255.255", 0xFFFFFFFF, 0xFFFFFFFF},
        {"192.168.001.020", std::nullopt, 0xC0A80114},
        {"010.0.0.1", std::nullopt, 0x0A000001},
        {"00.0.0.0", std::nullopt, 0},
        {"256.0.0.1", std::nullopt, std::nullopt},
        {"1.2.3", std::nullopt, std::nullopt},
        {"1.2.3.4.", std::nullopt, std::nullopt},
        {"1.2.3.4.5", std::nullopt, std::nullopt},
        {"1..3.4", std::nullopt, std::nullopt},
        {"0001.2.3.4", std::nullopt, std::nullopt},
        {" 1.2.3.4", std::nullopt, std::nullopt},
        {"1.2.3.-4", std::nullopt, std::nullopt},
        {"+1.2.3.4", std::nullopt, std::nullopt},
        {"0x7f.0.0.1", std::nullopt, std::nullopt},
        {"127.1", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"\xd9\xa1.2.3.4", std::nullopt, std::nullopt}, // an Arabic-Indic one
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // The last row starts with a two-byte UTF-8 digit, which must arrive as one character to
        // test that a non-ASCII digit is refused.
        const QString text = QString::fromUtf8(row.text);
        EXPECT_EQ(platform::ParseDottedIPv4(text, LeadingZeros::Refused), row.refused);
        EXPECT_EQ(platform::ParseDottedIPv4(text, LeadingZeros::Decimal), row.decimal);
    }
}

} // namespace
