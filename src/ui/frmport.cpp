#include "frmport.h"

#include "app/settings.h"
#include "twips.h"

#include <QCheckBox>
#include <QLineEdit>

namespace ui {

namespace {

constexpr int MaxPortChars = 5;

// 3180 x 1110 for the box, the buttons and the hint; the check box takes a
// row of its own below them, as wide as its text.
SingleFieldLayout portLayout()
{
    return {"frmPort",
            QStringLiteral("Enter New Port:"),
            5265,
            1530,
            "txtPort",
            1095,
            MaxPortChars,
            1920,
            QStringLiteral("(Enter 4443 To Disable Replacing)"),
            1455};
}

} // namespace

frmPort::frmPort(app::ReplacePortSetting& replacePort, app::ForwardPortSetting& forwardPort, QWidget* parent)
    : SingleFieldDialog(portLayout(), parent)
    , m_replacePort(replacePort)
    , m_forwardPort(forwardPort)
{
    chkForward = new QCheckBox(QStringLiteral("&Forward the port on the router automatically (UPnP / NAT-PMP)"), this);
    chkForward->setObjectName(QStringLiteral("chkForward"));
    chkForward->setGeometry(TwipRect(120, 1140, 5025, 285));
    setTabOrder(LastInTabOrder(), chkForward);
    connect(Field(), &QLineEdit::textChanged, this, &frmPort::txtPort_Change);
}

void frmPort::txtPort_Change()
{
    RefreshOk();
}

QString frmPort::CurrentText() const
{
    return QString::number(m_replacePort.Value());
}

bool frmPort::Accepts(const QString& text) const
{
    return app::TypedTextToPort(text).has_value();
}

QString frmPort::Reason(const QString& text) const
{
    if (const std::optional<qint32> lngPort = app::TypedTextToPort(text)) {
        // "4.4", "+80", "12ab", "0443": what OK keeps is not what was typed.
        const QString stored = QString::number(*lngPort);
        return stored == text ? QString() : QStringLiteral("Stored as ") + stored;
    }
    return app::TypedPortProblem(text);
}

bool frmPort::Store(const QString& text)
{
    // The same conversion as the change check, so the value stored is the
    // one that was accepted.
    const std::optional<qint32> lngPort = app::TypedTextToPort(text);
    if (!lngPort)
        return false;
    m_replacePort.Save(*lngPort);
    m_forwardPort.Save(chkForward->isChecked());
    return true;
}

int frmPort::PlaceMore(int top)
{
    chkForward->setGeometry(Px(120), std::max(top, Px(1140)), std::max(Px(5025), chkForward->sizeHint().width()),
                            std::max(Px(285), chkForward->sizeHint().height()));
    return chkForward->geometry().bottom();
}

void frmPort::LoadMore()
{
    chkForward->setChecked(m_forwardPort.Value());
}

} // namespace ui
