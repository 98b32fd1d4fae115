#include "instructions.h"

namespace ui {

QString InstructionsText(qint32 lngLoginPort)
{
    return InstructionsSource.toString().arg(lngLoginPort);
}

QString InstructionsParagraphs(qint32 lngLoginPort)
{
    QString text = InstructionsText(lngLoginPort);
    // The text was wrapped by hand for one width: a line ending in a blank
    // was cut there.
    text.replace(QStringLiteral(" \r\n"), QStringLiteral(" "));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

} // namespace ui
