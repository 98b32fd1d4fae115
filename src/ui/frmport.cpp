#include "frmport.h"

#include "forwardport.h"
#include "replaceport.h"
#include "designfont.h"
#include "twips.h"

#include "platform/leadingnumber.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace ui {

namespace {

constexpr int MaxPortChars = 5;

// The port the text stands for, when it is one the dialog accepts.
std::optional<qint32> acceptedPort(const QString& strText)
{
    const std::optional<qint32> value = platform::LeadingNumber(strText);
    if (value && IsValidPort(*value))
        return value;
    return std::nullopt;
}

} // namespace

frmPort::frmPort(ReplacePortSetting& replacePort, ForwardPortSetting& forwardPort, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint)
    , m_replacePort(replacePort)
    , m_forwardPort(forwardPort)
{
    setObjectName(QStringLiteral("frmPort"));
    setWindowTitle(QStringLiteral("Enter New Port:"));
    setFont(DesignFont());
    // 3180 x 1110 for the box, the buttons and the hint; the check box takes
    // a row of its own below them, as wide as its text.
    setFixedSize(TwipSize(5265, 1530));

    txtPort = new QLineEdit(this);
    txtPort->setObjectName(QStringLiteral("txtPort"));
    txtPort->setGeometry(TwipRect(120, 120, 1095, 405));
    // The limit holds for typing and pasting alike: a paste is cut to fit.
    txtPort->setMaxLength(MaxPortChars);
    txtPort->setFont(QFont(QStringLiteral("MS Sans Serif"), 12));

    cmdOk = new QPushButton(QStringLiteral("&Ok"), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdOk->setGeometry(TwipRect(1920, 120, 1095, 375));
    cmdOk->setDefault(true);

    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry(TwipRect(1920, 600, 1095, 375));

    Label1 = new QLabel(QStringLiteral("(Enter 4443 To Disable Replacing)"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(TwipRect(120, 600, 1455, 495));
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    chkForward = new QCheckBox(QStringLiteral("&Forward the port on the router automatically (UPnP / NAT-PMP)"), this);
    chkForward->setObjectName(QStringLiteral("chkForward"));
    chkForward->setGeometry(TwipRect(120, 1140, 5025, 285));

    setTabOrder(txtPort, cmdOk);
    setTabOrder(cmdOk, cmdCancel);
    setTabOrder(cmdCancel, chkForward);

    connect(txtPort, &QLineEdit::textChanged, this, &frmPort::txtPort_Change);
    connect(cmdOk, &QPushButton::clicked, this, &frmPort::cmdOk_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void frmPort::Form_Load()
{
    // Design values first, so that setting the value is always a change and
    // runs the change check, whatever the last opening left in the box.
    txtPort->clear();
    cmdOk->setEnabled(true);

    txtPort->setText(QString::number(m_replacePort.Value()));
    txtPort->selectAll();
    txtPort->setFocus();
    chkForward->setChecked(m_forwardPort.Value());
}

void frmPort::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmPort::txtPort_Change()
{
    cmdOk->setEnabled(acceptedPort(txtPort->text()).has_value());
}

void frmPort::cmdOk_Click()
{
    // OK is enabled only for an accepted text, and it uses the same
    // conversion as the change check, so the value stored is the one that
    // was accepted.
    const std::optional<qint32> lngPort = acceptedPort(txtPort->text());
    if (!lngPort)
        return;
    m_replacePort.Save(*lngPort);
    m_forwardPort.Save(chkForward->isChecked());
    accept();
}

} // namespace ui
