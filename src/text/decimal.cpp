#include "decimal.h"

#include "plainnumber.h"

#include <QString>

#include <limits>

namespace platform {

std::optional<qint32> RoundDecimal(bool negative, QStringView digits, qint64 scale)
{
    qsizetype first = 0;
    while (first < digits.size() && digits[first] == u'0')
        ++first;
    digits = digits.sliced(first);
    if (digits.isEmpty())
        return 0;

    // Digits left of the point; more than 10 is at least 10^10, past 2^31.
    const qint64 whole = digits.size() + scale;
    if (whole > 10)
        return std::nullopt;
    qint64 v = 0;
    for (qint64 k = 0; k < whole; ++k)
        v = v * 10 + (k < digits.size() ? digits[k].unicode() - u'0' : 0);

    // The first dropped digit decides; the ones after it only break a tie.
    if (whole >= 0 && whole < digits.size()) {
        const int next = digits[whole].unicode() - u'0';
        bool rest = false;
        for (qsizetype k = whole + 1; k < digits.size() && !rest; ++k)
            rest = digits[k] != u'0';
        if (next > 5 || (next == 5 && (rest || v % 2 == 1)))
            ++v;
    }
    const qint64 value = negative ? -v : v;
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(value);
}

std::optional<qint32> DecimalTextValue(QStringView text)
{
    text = text.trimmed();
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.sliced(1);
    }
    qsizetype pos = 0;
    while (pos < text.size() && IsAsciiDigit(text[pos]))
        ++pos;
    QString digits = text.left(pos).toString();
    qint64 scale = 0;
    if (pos < text.size() && text[pos] == u'.') {
        ++pos;
        for (; pos < text.size() && IsAsciiDigit(text[pos]); ++pos, --scale)
            digits += text[pos];
    }
    if (pos != text.size() || digits.isEmpty())
        return std::nullopt;
    return RoundDecimal(negative, digits, scale);
}

} // namespace platform
