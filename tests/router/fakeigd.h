#pragma once

// A UPnP Internet Gateway Device on 127.0.0.1 for the router tests: serves
// a root description and answers the SOAP actions of WANIPConnection, and
// records every action it was asked. It runs on a thread of its own, so it
// still answers while the test's thread waits (in Router::Shutdown).

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <functional>

namespace testing_support {

class FakeIgd {
public:
    enum class Description { Normal, Malformed, Huge, HugeUnclosed, NotFound };

    // What the device does; tests change it before the requests come.
    struct Behaviour {
        QString externalAddress = QStringLiteral("203.0.113.7");
        Description description = Description::Normal;
        int addFault = 0;             // UPnP error code for AddPortMapping; 0: accept
        bool faultOnlyTimedLease = false; // addFault only when the lease is not 0 (725)
        int soapHttpStatus = 0;       // answer every action with this HTTP status and no body
        bool silent = false;          // accept connections and never answer
    };

    struct Action {
        QString name;
        QMap<QString, QString> args;
    };

    explicit FakeIgd(const QHostAddress& address = QHostAddress(QStringLiteral("127.0.0.1")));
    ~FakeIgd();
    QString rootUrl() const;
    quint16 port() const { return m_port; }

    // Changes what the device does from now on.
    void configure(const std::function<void(Behaviour&)>& change);

    // What it was asked so far: every action, or those named name, in order.
    QList<Action> actions() const;
    QList<Action> asked(const QString& name) const;
    int descriptionRequests() const;
    int connections() const;

private:
    class Server;
    friend class Server;

    mutable QMutex m_mutex;
    Behaviour m_behaviour;
    QList<Action> m_actions;
    int m_descriptionRequests = 0;
    int m_connections = 0;
    QHostAddress m_address;
    quint16 m_port = 0;
    QThread m_thread;
    Server* m_server = nullptr;
};

} // namespace testing_support
