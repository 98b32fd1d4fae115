#include "escapecontrols.h"

namespace platform {

bool IsEscapedControl(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029;
}

QString EscapeControls(const QString& strText)
{
    qsizetype first = 0;
    while (first < strText.size() && !IsEscapedControl(strText[first]))
        ++first;
    if (first == strText.size())
        return strText;
    QString shown = strText.left(first);
    shown.reserve(strText.size() + 16);
    for (qsizetype i = first; i < strText.size(); ++i) {
        const QChar c = strText[i];
        if (!IsEscapedControl(c)) {
            shown += c;
            continue;
        }
        const bool separator = c.unicode() > 0xff;
        shown += separator ? QLatin1String("\\u") : QLatin1String("\\x");
        shown += QString::number(c.unicode(), 16).rightJustified(separator ? 4 : 2, u'0');
    }
    return shown;
}

} // namespace platform
