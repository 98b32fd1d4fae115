#include "replaceport.h"

#include "platform/settingsstore.h"

#include <limits>
#include <optional>

namespace ui {

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Rounds the decimal number sign, whole, fraction (digits only) to the
// nearest integer, halves to even, working on the digits themselves so that
// no binary fraction gets in the way; nullopt outside 32 bits.
std::optional<qint32> roundDecimal(bool negative, QStringView whole, QStringView fraction)
{
    qint64 magnitude = 0;
    for (QChar c : whole) {
        magnitude = magnitude * 10 + (c.unicode() - u'0');
        if (magnitude > qint64(1) << 32)
            return std::nullopt;
    }
    if (!fraction.isEmpty()) {
        const QChar first = fraction.front();
        const bool restIsZero = fraction.mid(1).count(u'0') == fraction.size() - 1;
        if (first > u'5' || (first == u'5' && (!restIsZero || magnitude % 2 == 1)))
            ++magnitude;
    }
    const qint64 value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(value);
}

} // namespace

qint32 StoredTextToPort(QStringView strStored)
{
    QStringView text = strStored.trimmed();
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    qsizetype pos = 0;
    while (pos < text.size() && isDigit(text[pos]))
        ++pos;
    const QStringView whole = text.left(pos);
    QStringView fraction;
    if (pos < text.size() && text[pos] == u'.') {
        const qsizetype start = ++pos;
        while (pos < text.size() && isDigit(text[pos]))
            ++pos;
        fraction = text.mid(start, pos - start);
    }
    if (pos != text.size() || (whole.isEmpty() && fraction.isEmpty()))
        return DefaultReplacePort;
    return roundDecimal(negative, whole, fraction).value_or(DefaultReplacePort);
}

void ReplacePortSetting::Load()
{
    const QString strStored = platform::GetSetting(StoreApp.toString(), StoreSection.toString(),
                                                   StoreKey.toString(),
                                                   QString::number(DefaultReplacePort));
    lngReplacePort = StoredTextToPort(strStored);
    emit Changed(lngReplacePort);
}

void ReplacePortSetting::Save(qint32 lngPort)
{
    lngReplacePort = lngPort;
    platform::SaveSetting(StoreApp.toString(), StoreSection.toString(),
                          StoreKey.toString(), QString::number(lngReplacePort));
    emit Changed(lngReplacePort);
}

} // namespace ui
