#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

#include <functional>

namespace ui {

// The font of every control that names none. The layouts were drawn for
// the classic 8-point dialog font; the desktops' own defaults today
// (DejaVu Sans 9, Segoe UI 9) are wider, and "Replace Port:  4443 ->" or
// the wrapped hint of the port dialog no longer fit their places in them.
// The families are the classic one and faces with its metrics, in order of
// preference.
QFont DesignFont();
// The credit line and the link: Arial 9.75 point, or a face with its metrics.
QFont CreditFont();
// The Replace Port's box: MS Sans Serif 12 point, or a face with its metrics.
QFont BoxFont();

// wanted, where the system has a face of one of its families; otherwise
// the system's own dialog font at wanted's size, weight and underline, so
// that a system without these faces (Windows under Wine) shows its dialog
// font rather than the font matcher's serif stand-in.
QFont Available(const QFont& wanted);

// Where Available looks: which families the system has, and its dialog
// font. Empty functions stand for Qt's font database (a test sets its own).
struct FontSource {
    std::function<bool(const QString&)> hasFamily;
    std::function<QFont()> dialogFont;
};
void SetFontSource(FontSource source);

} // namespace ui
