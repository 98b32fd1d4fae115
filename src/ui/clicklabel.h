#pragma once

#include <QLabel>

namespace ui {

// A label that reports a click: the left button pressed and released over
// it. Labels take no focus; one made focusable (TakeFocus) is also clicked
// with Space, Enter or Return while it has the focus, and shows a focus
// frame then.
class ClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // Puts the label into the tab order, with the keys above.
    void TakeFocus();

signals:
    void Clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_pressed = false;
};

} // namespace ui
