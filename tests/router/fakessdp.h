#pragma once

// Answers SSDP searches (M-SEARCH to 239.255.255.250:1900) on the loopback
// device, naming location as the root description. Only for a private
// network namespace: it joins the group on that namespace's loopback.

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

namespace testing_support {

class FakeSsdp {
public:
    explicit FakeSsdp(QString location);
    ~FakeSsdp();
    bool isListening() const { return m_listening; }
    // The search targets (ST) of the searches that reached it, in order.
    QStringList searches() const;

private:
    class Responder;
    friend class Responder;

    QString m_location;
    mutable QMutex m_mutex;
    QStringList m_searches;
    bool m_listening = false;
    QThread m_thread;
    Responder* m_responder = nullptr;
};

} // namespace testing_support
