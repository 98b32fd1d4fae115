#include "leadingnumber.h"

#include "decimal.h"
#include "plainnumber.h"

#include <QString>

#include <limits>

namespace platform {

namespace {

constexpr qint64 MinValue = std::numeric_limits<qint32>::min();
constexpr qint64 MaxValue = std::numeric_limits<qint32>::max();
// Larger than any magnitude that fits, small enough that sums of it never
// overflow 64 bits: digit and exponent counts are capped here.
constexpr qint64 Saturated = qint64(1) << 40;

int HexValue(char16_t c)
{
    if (IsAsciiDigit(QChar(c)))
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

std::optional<qint32> InRange(qint64 v)
{
    if (v < MinValue || v > MaxValue)
        return std::nullopt;
    return qint32(v);
}

// &H or &O followed by digits of that base; nothing else may precede them.
std::optional<qint32> ReadRadix(const QString& s, int base)
{
    quint64 v = 0;
    bool blnAny = false;
    for (qsizetype i = 2; i < s.size(); ++i) {
        const int d = HexValue(s[i].unicode());
        if (d < 0 || d >= base)
            break;
        blnAny = true;
        // Leading zeros do not count; once past every 32-bit value stop growing.
        v = qMin<quint64>(v * base + d, quint64(Saturated));
    }
    if (!blnAny)
        return 0;
    return InRange(qint64(v));
}

// sign digits [. digits] [E [sign] digits], rounded half to even.
std::optional<qint32> ReadDecimal(const QString& s)
{
    qsizetype i = 0;
    bool blnNegative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        blnNegative = s[i] == u'-';
        ++i;
    }
    QString strDigits; // integer and fraction digits, without the full stop
    qint64 lngScale = 0; // value = strDigits x 10^lngScale
    const qsizetype lngIntStart = i;
    while (i < s.size() && IsAsciiDigit(s[i]))
        strDigits += s[i++];
    if (i == lngIntStart)
        return 0;
    if (i + 1 < s.size() && s[i] == u'.' && IsAsciiDigit(s[i + 1])) {
        ++i;
        while (i < s.size() && IsAsciiDigit(s[i])) {
            strDigits += s[i++];
            --lngScale;
        }
    }
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        qsizetype j = i + 1;
        bool blnExpNegative = false;
        if (j < s.size() && (s[j] == u'+' || s[j] == u'-')) {
            blnExpNegative = s[j] == u'-';
            ++j;
        }
        if (j < s.size() && IsAsciiDigit(s[j])) {
            qint64 lngExp = 0;
            while (j < s.size() && IsAsciiDigit(s[j]))
                lngExp = qMin(lngExp * 10 + (s[j++].unicode() - u'0'), Saturated);
            lngScale += blnExpNegative ? -lngExp : lngExp;
        }
    }

    return RoundDecimal(blnNegative, strDigits, lngScale);
}

} // namespace

std::optional<qint32> LeadingNumber(QStringView text)
{
    QString s;
    s.reserve(text.size());
    for (QChar c : text) {
        if (c != u' ' && c != u'\t' && c != u'\n')
            s += c;
    }
    if (s.size() >= 2 && s[0] == u'&') {
        const char16_t c = s[1].unicode();
        if (c == u'h' || c == u'H')
            return ReadRadix(s, 16);
        if (c == u'o' || c == u'O')
            return ReadRadix(s, 8);
    }
    return ReadDecimal(s);
}

} // namespace platform
