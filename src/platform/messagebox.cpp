#include "messagebox.h"

namespace platform {

namespace {

MessageBox::Handler& handler()
{
    static MessageBox::Handler instance;
    return instance;
}

} // namespace

QMessageBox::StandardButton MessageBox::Ask(QWidget* parent, const MessageBoxRequest& request)
{
    if (handler())
        return handler()(request);

    QMessageBox box(request.icon, request.strTitle, request.strText, request.buttons, parent);
    if (request.defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(request.defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void MessageBox::SetHandler(Handler h)
{
    handler() = std::move(h);
}

} // namespace platform
