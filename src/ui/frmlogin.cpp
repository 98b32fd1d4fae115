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
    return app::ParseServerAddress(text.trimmed()).has_value();
}

QString frmLogin::Reason(const QString& text) const
{
    const QString trimmed = text.trimmed();
    if (const QString problem = app::ServerAddressProblem(trimmed); !problem.isEmpty())
        return problem;
    if (trimmed.isEmpty())
        return QStringLiteral("Empty: the default, ") + app::DefaultLoginServer().ToText();
    if (trimmed != text)
        return QStringLiteral("Blanks at the ends are left out");
    return {};
}

bool frmLogin::Store(const QString& text)
{
    // The same reading as the change check, so the server stored is the one
    // that was accepted.
    const std::optional<app::ServerAddress> server = app::ParseServerAddress(text.trimmed());
    if (!server)
        return false;
    m_loginServer.Save(*server);
    return true;
}

} // namespace ui
