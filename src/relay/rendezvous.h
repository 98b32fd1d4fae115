#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace relay {

// What the relay reads of the rendezvous state and what it reports to it.
// The state has one owner above the relay (the application); the relay
// holds none of it.
class Rendezvous {
public:
    // strMyIP: the address written into invitations, 4 bytes in network
    // order, or empty while nobody has reported one.
    virtual const QByteArray& MyIP() const = 0;
    // lngReplacePort: the port written into invitations in place of 4443.
    virtual qint32 ReplacePort() const = 0;
    // The service reported the user's address (4 bytes), one call for each
    // own-user-information address, in the order of the frame, before the
    // frame goes on to the client: a line logged here comes before the send.
    virtual void ServiceReportedAddress(const QByteArray& strAddress) = 0;
    // A rendezvous invitation went on to the server on a monitored channel
    // (called once its frame is on its way); forwardedPorts are its ports as
    // sent where the client offered 4443.
    virtual void InvitationForwarded(const QList<qint32>& forwardedPorts) = 0;

protected:
    ~Rendezvous() = default;
};

} // namespace relay
