#include "instructions.h"

namespace ui {

QString InstructionsText(qint32 lngListenBase)
{
    return InstructionsSource.toString().arg(lngListenBase);
}

QString InstructionsParagraphs(qint32 lngListenBase)
{
    QString text = InstructionsText(lngListenBase);
    // The text was wrapped by hand for one width: a line ending in a blank
    // was cut there.
    text.replace(QStringLiteral(" \r\n"), QStringLiteral(" "));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

} // namespace ui
