#include "trayicon.h"

#include "statusnotifier.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

#ifdef OSTREL_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#endif

namespace platform {

namespace {

// How often a tray other than a StatusNotifierWatcher is looked for; Qt
// tells of no change there.
constexpr int TrayCheckMs = 1000;

class SystemTrayIcon final : public TrayIcon {
public:
    explicit SystemTrayIcon(QObject* parent)
        : TrayIcon(parent)
        , m_icon(this)
    {
        m_available = QSystemTrayIcon::isSystemTrayAvailable();
        // Qt chooses the kind of its tray once, as the icon object is made,
        // by the same question to the session bus.
        m_statusNotifier = m_available && StatusNotifierHostRegistered();
        connect(&m_icon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) { Report(reason); });
        watchTheTray();
    }

    ~SystemTrayIcon() override { m_icon.hide(); }

    bool IsAvailable() const override { return m_available; }

    void Prepare(const QIcon& icon, const QString& strTip) override
    {
        m_icon.setIcon(icon);
        m_icon.setToolTip(strTip);
    }

    void SetTip(const QString& strTip) override { m_icon.setToolTip(strTip); }

    void Add() override { m_icon.show(); }
    void Delete() override { m_icon.hide(); }
    bool IsPresent() const override { return m_icon.isVisible(); }
    bool IsStatusNotifierItem() const override { return m_statusNotifier; }

    void SetMenu(const QString& strShow, const QString& strQuit) override
    {
        connect(m_menu.addAction(strShow), &QAction::triggered, this, &TrayIcon::RestoreRequested);
        m_quit = m_menu.addAction(strQuit);
        connect(m_quit, &QAction::triggered, this, &TrayIcon::QuitRequested);
        m_icon.setContextMenu(&m_menu);
    }

    void AddToggle(const QString& strText, std::function<bool()> isOn, std::function<void(bool)> turn) override
    {
        auto* action = new QAction(strText, &m_menu);
        action->setCheckable(true);
        m_menu.insertAction(m_quit, action);
        // What is there may have changed behind the program's back (an
        // entry made or removed by hand): it is asked at every opening.
        connect(&m_menu, &QMenu::aboutToShow, action, [action, isOn] { action->setChecked(isOn()); });
        connect(action, &QAction::triggered, this, [turn](bool checked) { turn(checked); });
    }

    void Notify(const QString& strTitle, const QString& strText) override
    {
        m_icon.showMessage(strTitle, strText, QSystemTrayIcon::Warning);
    }

private:
    void watchTheTray()
    {
#ifdef OSTREL_HAVE_DBUS
        if (m_statusNotifier) {
            // Asking Qt here would open a bus connection at every look.
            auto* watcher = new QDBusServiceWatcher(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                                    QDBusConnection::sessionBus(),
                                                    QDBusServiceWatcher::WatchForOwnerChange, this);
            connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                    [this](const QString&, const QString&, const QString& newOwner) {
                        setAvailable(!newOwner.isEmpty());
                    });
            return;
        }
#endif
        connect(&m_check, &QTimer::timeout, this, [this] { setAvailable(QSystemTrayIcon::isSystemTrayAvailable()); });
        m_check.start(TrayCheckMs);
    }

    void setAvailable(bool available)
    {
        if (available == m_available)
            return;
        m_available = available;
        emit AvailabilityChanged(available);
    }

    QMenu m_menu; // outlives the icon that shows it
    QAction* m_quit = nullptr; // the last entry
    QSystemTrayIcon m_icon;
    QTimer m_check;
    bool m_available = false;
    bool m_statusNotifier = false;
};

} // namespace

void TrayIcon::Report(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick || (reason == QSystemTrayIcon::Trigger && IsStatusNotifierItem()))
        emit RestoreRequested();
}

std::unique_ptr<TrayIcon> MakeSystemTrayIcon(QObject* parent)
{
    return std::make_unique<SystemTrayIcon>(parent);
}

} // namespace platform
