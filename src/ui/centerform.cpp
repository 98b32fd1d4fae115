#include "centerform.h"

#include "twips.h"

#include <QDialog>
#include <QMargins>
#include <QWidget>

#include <cmath>

namespace ui {

namespace {

QRectF toTwips(const QRect& px)
{
    return QRectF(px.x() * TwipsPerPixel, px.y() * TwipsPerPixel, px.width() * TwipsPerPixel,
                  px.height() * TwipsPerPixel);
}

} // namespace

QPointF CenteredTopLeft(const QRectF& parentTwips, const QSizeF& childTwips)
{
    return QPointF((parentTwips.width() - childTwips.width()) / 2 + parentTwips.left(),
                   (parentTwips.height() - childTwips.height()) / 2 + parentTwips.top());
}

void CenterForm(const QWidget& frmParent, QDialog& frmChild)
{
    const QRect parentOuter = frmParent.frameGeometry();
    // A window that has not been shown yet has no frame that the window
    // system has told about; the child is given the parent's frame widths,
    // which is what a title bar and a fixed border come to on one desktop.
    const QMargins frame(frmParent.geometry().left() - parentOuter.left(),
                         frmParent.geometry().top() - parentOuter.top(),
                         parentOuter.right() - frmParent.geometry().right(),
                         parentOuter.bottom() - frmParent.geometry().bottom());
    const QSize childOuter = frmChild.isVisible() ? frmChild.frameGeometry().size()
                                                  : frmChild.size().grownBy(frame);

    const QPointF topLeft = CenteredTopLeft(toTwips(parentOuter), QSizeF(toTwips(QRect(QPoint(), childOuter)).size()));
    // Pixels only now, at the very end.
    frmChild.move(static_cast<int>(std::lround(topLeft.x() / TwipsPerPixel)),
                  static_cast<int>(std::lround(topLeft.y() / TwipsPerPixel)));
    frmChild.exec();
}

} // namespace ui
