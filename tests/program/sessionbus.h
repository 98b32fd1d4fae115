#pragma once

// A private D-Bus session bus for one test, and a small notification-area
// host on it: a StatusNotifierWatcher that takes the registrations of
// StatusNotifierItems and says that a host is there.

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QProcess>
#include <QStringList>

#include <memory>

class QDBusServiceWatcher;

namespace testing_support {

// dbus-daemon --session, started for this object and ended with it.
class SessionBus {
public:
    SessionBus();
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;
    // Empty when the daemon did not start.
    QString address() const { return m_address; }
    // This process's own connection to the bus.
    QDBusConnection connection() const { return QDBusConnection(m_name); }

private:
    QProcess m_daemon;
    QString m_address;
    QString m_name;
};

// org.kde.StatusNotifierWatcher at /StatusNotifierWatcher. An item that
// registers is listed until its bus name goes away.
class StatusNotifierWatcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ RegisteredStatusNotifierItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)
public:
    // Registers the watcher's name and object on bus; false when taken.
    explicit StatusNotifierWatcher(const QDBusConnection& bus);
    ~StatusNotifierWatcher() override;
    bool isRegistered() const { return m_registered; }

    QStringList RegisteredStatusNotifierItems() const { return m_items; }
    bool IsStatusNotifierHostRegistered() const { return true; }
    int ProtocolVersion() const { return 0; }

    // Every registration seen, also of items gone since.
    int registrations() const { return m_registrations; }

public slots:
    void RegisterStatusNotifierItem(const QString& service);
    void RegisterStatusNotifierHost(const QString& service);

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    QDBusConnection m_bus;
    bool m_registered = false;
    QStringList m_items;
    int m_registrations = 0;
    std::unique_ptr<QDBusServiceWatcher> m_owners;
};

// org.freedesktop.Notifications at /org/freedesktop/Notifications: keeps
// the summary and body of every notification asked for, as a desktop's
// notification server would show them.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit NotificationServer(const QDBusConnection& bus);
    ~NotificationServer() override;
    bool isRegistered() const { return m_registered; }

    struct Shown {
        QString summary;
        QString body;
    };
    QList<Shown> shown;

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
    void CloseNotification(uint) {}
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

private:
    QDBusConnection m_bus;
    bool m_registered = false;
};

} // namespace testing_support
