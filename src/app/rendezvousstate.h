#pragma once

#include "relay/rendezvous.h"
#include "router/wants.h"
#include "platform/logfn.h"

#include <QByteArray>
#include <QList>
#include <QObject>

namespace app {

class Settings;

// Who reported the address written into invitations.
enum class AddressSource { None, Router, Service };

// What the rendezvous invitations are rewritten with, as the relay and the
// router read it: the learned part is held here (`strMyIP` and who reported
// it), the chosen part is the settings' (the Replace Port, the forwarding
// switch), answered from them at every question. Here alone is it decided
// that the service's word wins over the router's. Every "Determined IP
// Address" line is written here.
class RendezvousState : public QObject, public relay::Rendezvous, public router::Wants {
    Q_OBJECT
public:
    // settings must outlive the state.
    RendezvousState(const Settings& settings, platform::LogFn addLog, QObject* parent = nullptr);

    const QByteArray& MyIP() const override { return strMyIP; }
    // `lngReplacePort`: the setting in force.
    qint32 ReplacePort() const override;
    // The ForwardPort setting in force.
    bool Forwarding() const override;
    bool AddressFromService() const override { return m_source == AddressSource::Service; }
    AddressSource Source() const { return m_source; }

    // The service's word: taken whatever was there, and logged
    // ("Determined IP Address: w.x.y.z") when it differs from strMyIP.
    void ServiceReportedAddress(const QByteArray& strAddress) override;
    // The router's word (4 bytes): taken and logged
    // ("Determined IP Address: w.x.y.z (from router)") only while the service
    // has reported none in this run, and only when it differs from the
    // router's word before.
    void RouterReportedAddress(const QByteArray& strAddress);
    // Handed on to the router (ForwardInvitation) whether or not forwarding is
    // on: an invitation may also have the router's address asked again.
    void InvitationForwarded(const QList<qint32>& forwardedPorts) override;

signals:
    // The ports of an invitation, where the client offered 4443, for the
    // router: forwarded while Forwarding() is on.
    void ForwardInvitation(const QList<qint32>& forwardedPorts);

private:
    const Settings& m_settings;
    platform::LogFn AddLog;
    QByteArray strMyIP;
    AddressSource m_source = AddressSource::None;
};

} // namespace app
