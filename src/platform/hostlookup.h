#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

namespace platform {

// The addresses of a host, for a connection to go to. A literal address
// (dotted IPv4, IPv6) is answered at once as it stands, without asking
// anyone; a name is asked of the system's resolver once, in the
// background, and the answer comes through the event loop. A look-up
// destroyed before its answer is abandoned.
class HostLookup : public QObject {
    Q_OBJECT
public:
    explicit HostLookup(const QString& host, QObject* parent = nullptr);
    ~HostLookup() override;

    bool Answered() const { return m_answered; }
    // The addresses, in the order a connection tries them; empty when the
    // host has none (or is no host name at all).
    const QList<QHostAddress>& Addresses() const { return m_addresses; }
    // Why there are none, in the system's words; empty otherwise.
    const QString& ErrorText() const { return m_errorText; }

private:
    int m_id = -1;
    bool m_answered = false;
    QList<QHostAddress> m_addresses;
    QString m_errorText;
};

} // namespace platform
