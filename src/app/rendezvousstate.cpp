#include "rendezvousstate.h"

#include "settings.h"
#include "oscar/serverrewrite.h"

namespace app {

RendezvousState::RendezvousState(const Settings& settings, platform::LogFn addLog, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , AddLog(std::move(addLog))
{
}

qint32 RendezvousState::ReplacePort() const
{
    return m_settings.ReplacePort().Value();
}

bool RendezvousState::Forwarding() const
{
    return m_settings.ForwardPort().Value();
}

void RendezvousState::ServiceReportedAddress(const QByteArray& strAddress)
{
    if (strAddress != strMyIP)
        AddLog(oscar::AddressLine(strAddress));
    strMyIP = strAddress;
    m_source = AddressSource::Service;
}

void RendezvousState::RouterReportedAddress(const QByteArray& strAddress)
{
    if (AddressFromService() || strAddress.size() != 4)
        return;
    // The router asked again tells what it told before: that is no news.
    if (m_source == AddressSource::Router && strAddress == strMyIP)
        return;
    strMyIP = strAddress;
    m_source = AddressSource::Router;
    AddLog(oscar::AddressLine(strAddress) + QStringLiteral(" (from router)"));
}

void RendezvousState::InvitationForwarded(const QList<qint32>& forwardedPorts)
{
    emit ForwardInvitation(forwardedPorts);
}

} // namespace app
