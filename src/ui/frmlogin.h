#pragma once

#include "singlefielddialog.h"

#include "app/settings.h"

namespace ui {



// The login server dialog: the single-field arrangement of the Replace
// Port dialog, the box txtServer and the hint widened for a host name.
class frmLogin : public SingleFieldDialog {
    Q_OBJECT
public:
    explicit frmLogin(app::LoginServerSetting& loginServer, QWidget* parent = nullptr);

private:
    // The stored setting (not an override from the environment) as host:port.
    QString CurrentText() const override;
    // The box's change event.
    void txtServer_Change();
    // A text is accepted when, blanks at both ends left out, it reads as a
    // login server; an empty box stands for the default.
    bool Accepts(const QString& text) const override;
    // Why a text is refused (app::ServerAddressProblem); for an accepted one,
    // that blanks at the ends are left out, or that the box empty means the
    // default server.
    QString Reason(const QString& text) const override;
    // cmdOk_Click: stores the server the text reads as.
    bool Store(const QString& text) override;

    app::LoginServerSetting& m_loginServer;
};

} // namespace ui
