#include "designfont.h"

#include <QFontDatabase>
#include <QStringList>

#include <algorithm>

namespace ui {

namespace {

FontSource& source()
{
    static FontSource s;
    return s;
}

bool hasFamily(const QString& family)
{
    return source().hasFamily ? source().hasFamily(family) : QFontDatabase::hasFamily(family);
}

QFont dialogFont()
{
    return source().dialogFont ? source().dialogFont() : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
}

QFont withFamilies(const QStringList& families, double points)
{
    QFont font;
    font.setFamilies(families);
    font.setPointSizeF(points);
    return font;
}

// Faces drawn to Arial's metrics, where Arial itself is missing.
const QStringList& arialLike()
{
    static const QStringList families = {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                         QStringLiteral("Nimbus Sans"), QStringLiteral("Helvetica")};
    return families;
}

} // namespace

QFont DesignFont()
{
    return Available(withFamilies(
        QStringList{QStringLiteral("Microsoft Sans Serif"), QStringLiteral("MS Sans Serif"), QStringLiteral("Arial")}
            + arialLike(),
        8));
}

QFont CreditFont()
{
    return Available(withFamilies(QStringList{QStringLiteral("Arial")} + arialLike(), 9.75));
}

QFont BoxFont()
{
    return Available(withFamilies(QStringList{QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                                              QStringLiteral("Arial")}
                                      + arialLike(),
                                  12));
}

QFont Available(const QFont& wanted)
{
    const QStringList families = wanted.families();
    if (std::any_of(families.begin(), families.end(), hasFamily))
        return wanted;
    QFont font = dialogFont();
    font.setPointSizeF(wanted.pointSizeF());
    font.setWeight(wanted.weight());
    font.setUnderline(wanted.underline());
    return font;
}

void SetFontSource(FontSource s)
{
    source() = std::move(s);
}

} // namespace ui
