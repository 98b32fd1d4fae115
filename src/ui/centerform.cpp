#include "centerform.h"

#include "twips.h"

#include <QDialog>
#include <QWidget>

#include <cmath>

namespace ui {

namespace {

QRectF toTwips(const QRect& px)
{
    return QRectF(QPointF(px.topLeft()) * TwipsPerPixel, QSizeF(px.size()) * TwipsPerPixel);
}

} // namespace

QSize OuterSize(const QWidget& window, const QWidget& shown)
{
    const QSize outer = window.frameGeometry().size();
    if (outer != window.size())
        return outer; // the frame is known
    return window.size() + (shown.frameGeometry().size() - shown.size());
}

QPointF CenteredTopLeft(const QRectF& parentTwips, const QSizeF& childTwips)
{
    return QPointF((parentTwips.width() - childTwips.width()) / 2 + parentTwips.left(),
                   (parentTwips.height() - childTwips.height()) / 2 + parentTwips.top());
}

void CenterForm(const QWidget& frmParent, QDialog& frmChild)
{
    const QRect parentOuter = frmParent.frameGeometry();
    const QSize childOuter = OuterSize(frmChild, frmParent);

    const QPointF topLeft = CenteredTopLeft(toTwips(parentOuter), QSizeF(childOuter) * TwipsPerPixel);
    // Pixels only now, at the very end.
    frmChild.move(static_cast<int>(std::lround(topLeft.x() / TwipsPerPixel)),
                  static_cast<int>(std::lround(topLeft.y() / TwipsPerPixel)));
    frmChild.exec();
}

} // namespace ui
