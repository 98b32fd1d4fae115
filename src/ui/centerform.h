#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

class QDialog;
class QWidget;

namespace ui {

// Where the child's outer top-left corner goes so that it stands over the
// middle of the parent: (parent width - child width) / 2 + parent left, and
// the same for the height. Everything is in twips of the screen and kept as
// floating-point numbers, so an odd difference gives half a twip. There is
// no clamping: a child larger than the parent starts left of or above it.
QPointF CenteredTopLeft(const QRectF& parentTwips, const QSizeF& childTwips);

// Places frmChild over the middle of frmParent (outer frames, title bar and
// border included), shows it modally and returns once it has been closed.
// The dialog is expected to be loaded already: its size is read here.
void CenterForm(const QWidget& frmParent, QDialog& frmChild);

} // namespace ui
