#include "plainnumber.h"

namespace platform {

std::optional<qint64> PlainNumber(QStringView text, LeadingZeros zeros)
{
    if (text.isEmpty() || text.size() > MaxPlainDigits)
        return std::nullopt;
    if (zeros == LeadingZeros::Refused && text.size() > 1 && text.front() == u'0')
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : text) {
        if (!IsAsciiDigit(c))
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

} // namespace platform
