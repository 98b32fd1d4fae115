#include "trayicon.h"

namespace platform {

namespace {

class SystemTrayIcon final : public TrayIcon {
public:
    explicit SystemTrayIcon(QObject* parent)
        : TrayIcon(parent)
        , m_icon(this)
    {
        connect(&m_icon, &QSystemTrayIcon::activated, this, &TrayIcon::Activated);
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

private:
    QSystemTrayIcon m_icon;
};

} // namespace

std::unique_ptr<TrayIcon> MakeSystemTrayIcon(QObject* parent)
{
    return std::make_unique<SystemTrayIcon>(parent);
}

} // namespace platform
