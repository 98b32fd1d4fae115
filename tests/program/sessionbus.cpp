#include "sessionbus.h"

#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QUuid>

namespace testing_support {

SessionBus::SessionBus()
    : m_name(QStringLiteral("test-bus-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    // With --nofork the daemon stays the direct child that the destructor can stop, and
    // --print-address=1 sends its address to standard output, read below.
    m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                   QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(5000))
        return;
    // Output may come in pieces, so this waits for a whole line; it gives up when 5 s pass without
    // new output or the daemon ends.
    while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) {
    }
    m_address = QString::fromLatin1(m_daemon.readLine()).trimmed();
    if (!m_address.isEmpty())
        QDBusConnection::connectToBus(m_address, m_name);
}

SessionBus::~SessionBus()
{
    QDBusConnection::disconnectFromBus(m_name);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000))
            m_daemon.kill();
        m_daemon.waitForFinished(3000);
    }
}

StatusNotifierWatcher::StatusNotifierWatcher(const QDBusConnection& bus)
    : m_bus(bus)
{
    // Starts with no name to watch; each new item adds its own.
    m_owners = std::make_unique<QDBusServiceWatcher>(QString(), m_bus, QDBusServiceWatcher::WatchForUnregistration);
    connect(m_owners.get(), &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& service) {
        if (m_items.removeAll(service) > 0)
            emit StatusNotifierItemUnregistered(service);
        m_owners->removeWatchedService(service);
    });
    // The object is exported only if the name was obtained. Exporting the signals is what carries
    // each emit onto the bus.
    m_registered = m_bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))
                   && m_bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                           QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                                               | QDBusConnection::ExportAllProperties);
}

StatusNotifierWatcher::~StatusNotifierWatcher()
{
    m_bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    m_bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

void StatusNotifierWatcher::RegisterStatusNotifierItem(const QString& service)
{
    // An item may give its object path only; its bus name is then the sender.
    const QString name = service.startsWith(QLatin1Char('/')) ? message().service() : service;
    // Counted before the duplicate check: the same name registering twice gives 2 registrations
    // but one listed item and one signal.
    ++m_registrations;
    if (m_items.contains(name))
        return;
    m_items.append(name);
    m_owners->addWatchedService(name);
    emit StatusNotifierItemRegistered(name);
}

void StatusNotifierWatcher::RegisterStatusNotifierHost(const QString&)
{
    emit StatusNotifierHostRegistered();
}

NotificationServer::NotificationServer(const QDBusConnection& bus)
    : m_bus(bus)
{
    m_registered = m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"))
                   && m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                           QDBusConnection::ExportAllSlots);
}

NotificationServer::~NotificationServer()
{
    m_bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    m_bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
}

uint NotificationServer::Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                                const QStringList&, const QVariantMap&, int)
{
    shown.append({summary, body});
    // The size after appending serves as the id, so the first notification gets 1. The replaces id
    // is ignored: a replacement is appended as another entry.
    return uint(shown.size());
}

QString NotificationServer::GetServerInformation(QString& vendor, QString& version, QString& specVersion)
{
    // Qt sends the return value first, then these reference parameters in order, as the reply's
    // four strings.
    vendor = QStringLiteral("test");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("notifications");
}

} // namespace testing_support
