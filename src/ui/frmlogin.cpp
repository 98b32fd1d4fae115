#include "frmlogin.h"

#include "designfont.h"
#include "loginserver.h"
#include "twips.h"

#include "relay/serveraddress.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace ui {

frmLogin::frmLogin(LoginServerSetting& loginServer, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint)
    , m_loginServer(loginServer)
{
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("Enter Login Server:"));
    setFont(DesignFont());
    // The Replace Port dialog's arrangement, the box and the hint widened
    // for a host name.
    setFixedSize(TwipSize(4980, 1110));

    txtServer = new QLineEdit(this);
    txtServer->setObjectName(QStringLiteral("txtServer"));
    txtServer->setGeometry(TwipRect(120, 120, 3495, 405));
    txtServer->setMaxLength(relay::MaxServerTextLength);
    txtServer->setFont(QFont(QStringLiteral("MS Sans Serif"), 12));

    cmdOk = new QPushButton(QStringLiteral("&Ok"), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdOk->setGeometry(TwipRect(3720, 120, 1095, 375));
    cmdOk->setDefault(true);

    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry(TwipRect(3720, 600, 1095, 375));

    Label1 = new QLabel(QStringLiteral("(Host or Host:Port; Leave Empty for the Default)"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(TwipRect(120, 600, 3495, 495));
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    setTabOrder(txtServer, cmdOk);
    setTabOrder(cmdOk, cmdCancel);

    connect(txtServer, &QLineEdit::textChanged, this, &frmLogin::txtServer_Change);
    connect(cmdOk, &QPushButton::clicked, this, &frmLogin::cmdOk_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void frmLogin::Form_Load()
{
    // Design values first, so that setting the value always runs the
    // change check, whatever the last opening left in the box.
    txtServer->clear();
    cmdOk->setEnabled(true);

    txtServer->setText(m_loginServer.Stored().ToText());
    txtServer->selectAll();
    txtServer->setFocus();
}

void frmLogin::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmLogin::txtServer_Change()
{
    cmdOk->setEnabled(relay::ParseServerAddress(txtServer->text()).has_value());
}

void frmLogin::cmdOk_Click()
{
    // The same reading as the change check, so the server stored is the one
    // that was accepted; an empty box stores the default.
    const std::optional<relay::ServerAddress> server = relay::ParseServerAddress(txtServer->text());
    if (!server)
        return;
    m_loginServer.Save(*server);
    accept();
}

} // namespace ui
