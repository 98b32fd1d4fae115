#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

namespace platform {

// What a modal message box is asked to show.
struct MessageBoxRequest {
    QString strText;
    QString strTitle;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Modal message boxes. Ask shows the box and returns the button the user
// pressed (or, when the box is closed without a button, its escape button as
// QMessageBox decides). The event loop runs while the box is open.
class MessageBox {
public:
    using Handler = std::function<QMessageBox::StandardButton(const MessageBoxRequest&)>;

    static QMessageBox::StandardButton Ask(QWidget* parent, const MessageBoxRequest& request);

    // Routes every later Ask to handler instead of a real box, so that a
    // test can see what would be shown and give the answer. An empty handler
    // brings the real boxes back.
    static void SetHandler(Handler handler);
};

} // namespace platform
