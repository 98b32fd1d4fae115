#pragma once

#include <QPointF>
#include <QRectF>
#include <QSize>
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

// The outer size of a window, its frame included. Until a window has been
// shown the window system has not told its frame; it is then taken to have
// the frame of `shown`, a window of the same desktop that is on the screen.
QSize OuterSize(const QWidget& window, const QWidget& shown);

// Places frmChild over the middle of frmParent (outer frames, title bar and
// border included), shows it modally and returns once it has been closed.
// The dialog is expected to be loaded already: its size is read here.
void CenterForm(const QWidget& frmParent, QDialog& frmChild);

} // namespace ui
