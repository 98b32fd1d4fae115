#include "frmlogin.h"


#include "app/settings.h"

#include <QLineEdit>

namespace ui {

namespace {

SingleFieldLayout loginLayout()
{
    return {"frmLogin",
            QStringLiteral("Enter Login Server:"),
            4980,
            1110,
            "txtServer",
            3495,
            app::MaxServerTextLength,
            3720,
            QStringLiteral("(Host or Host:Port; Leave Empty for the Default)"),
            3495};
}

} // namespace

frmLogin::frmLogin(app::LoginServerSetting& loginServer, QWidget* parent)
    : SingleFieldDialog(loginLayout(), parent)
    , m_loginServer(loginServer)
{
    connect(Field(), &QLineEdit::textChanged, this, &frmLogin::txtServer_Change);
}

void frmLogin::txtServer_Change()
{
    RefreshOk();
}

QString frmLogin::CurrentText() const
{
    return m_loginServer.Value().ToText();
}

bool frmLogin::Accepts(const QString& text) const
{
    return app::ParseServerAddress(text).has_value();
}

bool frmLogin::Store(const QString& text)
{
    // The same reading as the change check, so the server stored is the one
    // that was accepted.
    const std::optional<app::ServerAddress> server = app::ParseServerAddress(text);
    if (!server)
        return false;
    m_loginServer.Save(*server);
    return true;
}

} // namespace ui
