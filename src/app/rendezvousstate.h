#pragma once

#include "relay/rendezvous.h"
#include "platform/logfn.h"

#include <QByteArray>
#include <QList>
#include <QObject>

namespace app {

// Who reported the address written into invitations.
enum class AddressSource { None, Router, Service };

// The one owner of what the rendezvous invitations are rewritten with, and
// of what goes from the relay to the router: `strMyIP` and who reported it,
// `lngReplacePort`, and whether the router forwards the ports invitations
// carry. The relay reads it and reports to it; the router reports to it.
// Every "Determined IP Address" line is written here.
class RendezvousState : public QObject, public relay::Rendezvous {
    Q_OBJECT
public:
    explicit RendezvousState(platform::LogFn addLog, QObject* parent = nullptr);

    const QByteArray& MyIP() const override { return strMyIP; }
    qint32 ReplacePort() const override { return lngReplacePort; }
    AddressSource Source() const { return m_source; }
    bool Forwarding() const { return m_forwarding; }

    // The service's word: taken whatever was there, and logged
    // ("Determined IP Address: w.x.y.z") when it differs from strMyIP.
    void ServiceReportedAddress(const QByteArray& strAddress) override;
    // The router's word (4 bytes): taken and logged
    // ("Determined IP Address: w.x.y.z (from router)") only while the service
    // has reported none in this run.
    void RouterReportedAddress(const QByteArray& strAddress);
    // Handed on to the router (ForwardInvitation) whether or not forwarding is
    // on: an invitation may also have the router's address asked again.
    void InvitationForwarded(const QList<qint32>& forwardedPorts) override;

    void SetReplacePort(qint32 lngPort);
    void SetForwarding(bool blnOn);

signals:
    // The service reported the user's address: the router need not be asked.
    void ServiceAddressLearned();
    // The ports of an invitation, where the client offered 4443, for the
    // router: forwarded while Forwarding() is on.
    void ForwardInvitation(const QList<qint32>& forwardedPorts);
    void ReplacePortChanged(qint32 lngReplacePort);
    void ForwardingChanged(bool blnOn);

private:
    platform::LogFn AddLog;
    QByteArray strMyIP;
    AddressSource m_source = AddressSource::None;
    qint32 lngReplacePort;
    bool m_forwarding = true;
};

} // namespace app
