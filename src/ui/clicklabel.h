#pragma once

#include <QLabel>

namespace ui {

// A label that reports a click: the left button pressed and released over
// it. Labels take no focus, so there is no keyboard way to click one.
class ClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void Clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_pressed = false;
};

} // namespace ui
