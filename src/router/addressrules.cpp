#include "addressrules.h"

#include "text/ipv4.h"
#include "text/plainnumber.h"

#include <array>

namespace router {

namespace {

struct Range {
    quint32 base;
    int prefix;
};

constexpr std::array<Range, 9> NotPublic = {{
    {0x00000000, 8},  // "this network"
    {0x0A000000, 8},  // private
    {0x64400000, 10}, // carrier-grade NAT
    {0x7F000000, 8},  // loopback
    {0xA9FE0000, 16}, // link-local
    {0xAC100000, 12}, // private
    {0xC0A80000, 16}, // private
    {0xE0000000, 4},  // multicast
    {0xF0000000, 4},  // reserved and broadcast
}};

} // namespace

std::optional<quint32> ParseRouterIPv4(const QString& strText)
{
    // QHostAddress also takes shortened and hexadecimal forms; a router's
    // answer is only taken in the four-number form.
    return platform::ParseDottedIPv4(strText, platform::LeadingZeros::Decimal);
}

bool IsPublicUnicast(quint32 address)
{
    for (const Range& range : NotPublic) {
        const quint32 mask = ~quint32(0) << (32 - range.prefix);
        if ((address & mask) == range.base)
            return false;
    }
    return true;
}

QByteArray AddressBytes(quint32 address)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((address >> (24 - 8 * i)) & 0xFF);
    return bytes;
}

bool EntryForwardsTo(const QString& strClient, const QString& strPort, const QString& strEnabled,
                     const QString& lanAddress, quint16 internalPort)
{
    const std::optional<quint32> client = ParseRouterIPv4(strClient);
    const std::optional<quint32> lan = ParseRouterIPv4(lanAddress);
    if (!client || !lan || *client != *lan)
        return false;
    if (strPort.size() > 5)
        return false;
    const std::optional<qint64> port = platform::PlainNumber(strPort, platform::LeadingZeros::Decimal);
    return port == internalPort && strEnabled.trimmed() != QLatin1String("0");
}

AddressJudgement JudgeRouterAddress(const QString& strAnswer)
{
    const std::optional<quint32> address = ParseRouterIPv4(strAnswer);
    if (!address || *address == 0)
        return {};
    return {IsPublicUnicast(*address) ? AddressVerdict::Use : AddressVerdict::BehindAnotherRouter, *address};
}

bool AddressWorthAsking(bool serviceReported, std::optional<std::chrono::milliseconds> sinceAnswer,
                        std::chrono::milliseconds reaskAfter)
{
    return !serviceReported && (!sinceAnswer || *sinceAnswer >= reaskAfter);
}

} // namespace router
