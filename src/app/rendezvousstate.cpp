#include "rendezvousstate.h"

#include "oscar/clientrewrite.h"
#include "oscar/serverrewrite.h"

namespace app {

RendezvousState::RendezvousState(platform::LogFn addLog, QObject* parent)
    : QObject(parent)
    , AddLog(std::move(addLog))
    , lngReplacePort(oscar::DirectConnectPort)
{
}

void RendezvousState::ServiceReportedAddress(const QByteArray& strAddress)
{
    if (strAddress != strMyIP)
        AddLog(oscar::AddressLine(strAddress));
    strMyIP = strAddress;
    m_source = AddressSource::Service;
    emit ServiceAddressLearned();
}

void RendezvousState::RouterReportedAddress(const QByteArray& strAddress)
{
    if (m_source == AddressSource::Service || strAddress.size() != 4)
        return;
    strMyIP = strAddress;
    m_source = AddressSource::Router;
    AddLog(oscar::AddressLine(strAddress) + QStringLiteral(" (from router)"));
}

void RendezvousState::InvitationForwarded(const QList<qint32>& forwardedPorts)
{
    emit ForwardInvitation(forwardedPorts);
}

void RendezvousState::SetReplacePort(qint32 lngPort)
{
    lngReplacePort = lngPort;
    emit ReplacePortChanged(lngPort);
}

void RendezvousState::SetForwarding(bool blnOn)
{
    m_forwarding = blnOn;
    emit ForwardingChanged(blnOn);
}

} // namespace app
