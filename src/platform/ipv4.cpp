#include "ipv4.h"

#include "ports.h"

#include <QList>

namespace platform {

std::optional<quint32> ParseDottedIPv4(QStringView strText, LeadingZeros zeros)
{
    quint32 address = 0;
    int numbers = 0;
    for (QStringView part : strText.split(u'.')) {
        if (++numbers > 4 || part.isEmpty() || part.size() > 3)
            return std::nullopt;
        if (zeros == LeadingZeros::Refused && part.size() > 1 && part.front() == u'0')
            return std::nullopt;
        uint value = 0;
        for (QChar c : part) {
            if (!IsAsciiDigit(c))
                return std::nullopt;
            value = value * 10 + uint(c.unicode() - u'0');
        }
        if (value > 255)
            return std::nullopt;
        address = (address << 8) | value;
    }
    if (numbers != 4)
        return std::nullopt;
    return address;
}

} // namespace platform
