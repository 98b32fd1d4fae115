#include "ipv4.h"

#include <QList>

namespace platform {

std::optional<quint32> ParseDottedIPv4(QStringView strText, LeadingZeros zeros)
{
    quint32 address = 0;
    int numbers = 0;
    for (QStringView part : strText.split(u'.')) {
        if (++numbers > 4 || part.size() > 3)
            return std::nullopt;
        const std::optional<qint64> value = PlainNumber(part, zeros);
        if (!value || *value > 255)
            return std::nullopt;
        address = (address << 8) | quint32(*value);
    }
    if (numbers != 4)
        return std::nullopt;
    return address;
}

} // namespace platform
