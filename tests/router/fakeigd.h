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
    enum class Description {
        Normal,
        Malformed,
        Large,        // about 200 KB, whole
        Huge,         // about 8 MB, whole
        HugeUnclosed, // about 8 MB, its elements never closed
        Endless,      // announces 100 MB and sends as fast as it is read
        NotFound,
    };
    // How AddPortMapping is answered when it is not refused with addFault.
    enum class AddReply {
        Accept,         // stored as asked, answered with the empty response
        HtmlError,      // HTTP 500 with an HTML page; nothing stored
        MisspeltFault,  // HTTP 500 with <errorcode>718</errorcode>; nothing stored
        StoreElsewhere, // answered as accepted, stored as storedAs says
    };

    // What the device does; tests change it before the requests come.
    struct Behaviour {
        QString externalAddress = QStringLiteral("203.0.113.7");
        Description description = Description::Normal;
        int addFault = 0;             // UPnP error code for AddPortMapping; 0: accept
        bool faultOnlyTimedLease = false; // addFault only when the lease is not 0 (725)
        int soapHttpStatus = 0;       // answer every action with this HTTP status and no body
        bool silent = false;          // accept connections and never answer
        AddReply addReply = AddReply::Accept;
        QString storedAs;             // AddReply::StoreElsewhere: "client:port" stored instead
        int addDelayMs = 0;           // AddPortMapping is answered this long after it came
        int addTrickleMs = 0;         // AddPortMapping's answer goes out one byte every this many ms
        int actionTrickleMs = 0;      // every action's answer goes out one byte every this many ms
        bool chunkedAnswers = false;  // every action's answer goes out in chunks of 100 bytes
        int answerPadding = 0;        // bytes of blanks before the end of every action's answer
        bool noSpecificEntry = false; // GetSpecificPortMappingEntry is an unknown action (401)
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
    // Bytes of description written to the network (for Description::Endless).
    qint64 descriptionBytesSent() const;
    // The mapping table: external port -> "client:port" (an empty target
    // removes the entry).
    void setEntry(const QString& externalPort, const QString& target);
    QMap<QString, QString> entries() const;

private:
    class Server;
    friend class Server;

    mutable QMutex m_mutex;
    Behaviour m_behaviour;
    QList<Action> m_actions;
    int m_descriptionRequests = 0;
    int m_connections = 0;
    qint64 m_descriptionBytes = 0;
    QMap<QString, QString> m_entries;
    QHostAddress m_address;
    quint16 m_port = 0;
    QThread m_thread;
    Server* m_server = nullptr;
};

} // namespace testing_support
