#pragma once

#include <QFont>
#include <QStringList>

namespace ui {

// The font of every control that names none. The layouts were drawn for
// the classic 8-point dialog font; the desktops' own defaults today
// (DejaVu Sans 9, Segoe UI 9) are wider, and "Replace Port:  4443 ->" or
// the wrapped hint of the port dialog no longer fit their places in them.
// The families are the classic one and faces with its metrics, in order of
// preference; the platform's substitute comes last.
inline QFont DesignFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Microsoft Sans Serif"), QStringLiteral("MS Sans Serif"), QStringLiteral("Arial"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans"), QStringLiteral("Helvetica")});
    font.setPointSize(8);
    return font;
}

} // namespace ui
