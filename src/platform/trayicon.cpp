#include "trayicon.h"

#include "statusnotifier.h"

namespace platform {

namespace {

class SystemTrayIcon final : public TrayIcon {
public:
    explicit SystemTrayIcon(QObject* parent)
        : TrayIcon(parent)
        , m_icon(this)
    {
        // Qt chooses the kind of its tray once, as the icon object is made,
        // by the same question to the session bus.
        m_statusNotifier = QSystemTrayIcon::isSystemTrayAvailable() && StatusNotifierHostRegistered();
        connect(&m_icon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) { Report(reason); });
    }

    ~SystemTrayIcon() override { m_icon.hide(); }

    bool IsAvailable() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }

    void Prepare(const QIcon& icon, const QString& strTip) override
    {
        m_icon.setIcon(icon);
        m_icon.setToolTip(strTip);
    }

    void Add() override { m_icon.show(); }
    void Delete() override { m_icon.hide(); }
    bool IsPresent() const override { return m_icon.isVisible(); }
    bool IsStatusNotifierItem() const override { return m_statusNotifier; }

private:
    QSystemTrayIcon m_icon;
    bool m_statusNotifier = false;
};

} // namespace

void TrayIcon::Report(QSystemTrayIcon::ActivationReason reason)
{
    emit Activated(reason);
    if (reason == QSystemTrayIcon::DoubleClick || (reason == QSystemTrayIcon::Trigger && IsStatusNotifierItem()))
        emit RestoreRequested();
}

std::unique_ptr<TrayIcon> MakeSystemTrayIcon(QObject* parent)
{
    return std::make_unique<SystemTrayIcon>(parent);
}

} // namespace platform
