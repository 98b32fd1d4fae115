#include "frmlogin.h"

#include "loginserver.h"

#include "relay/serveraddress.h"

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
            relay::MaxServerTextLength,
            3720,
            QStringLiteral("(Host or Host:Port; Leave Empty for the Default)"),
            3495};
}

} // namespace

frmLogin::frmLogin(LoginServerSetting& loginServer, QWidget* parent)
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
    return m_loginServer.Stored().ToText();
}

bool frmLogin::Accepts(const QString& text) const
{
    return relay::ParseServerAddress(text).has_value();
}

bool frmLogin::Store(const QString& text)
{
    // The same reading as the change check, so the server stored is the one
    // that was accepted.
    const std::optional<relay::ServerAddress> server = relay::ParseServerAddress(text);
    if (!server)
        return false;
    m_loginServer.Save(*server);
    return true;
}

} // namespace ui
