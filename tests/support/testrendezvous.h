#pragma once

// A stand-in for the keeper of the rendezvous state that the relay reads
// and reports to: the address and the Replace Port are set by the test,
// and every report is recorded.

#include "oscar/clientrewrite.h"
#include "oscar/serverrewrite.h"
#include "relay/rendezvous.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace testing_support {

class TestRendezvous : public relay::Rendezvous {
public:
    // addLog, when given, gets the address lines that the keeper writes.
    explicit TestRendezvous(std::function<void(const QString&)> addLog = {})
        : m_addLog(std::move(addLog))
    {
    }

    const QByteArray& MyIP() const override { return strMyIP; }
    qint32 ReplacePort() const override { return lngReplacePort; }

    // Recorded; with keepAddresses the address is then taken as the
    // program's keeper takes it: "Determined IP Address: ..." when it
    // differs from strMyIP, then strMyIP becomes it.
    void ServiceReportedAddress(const QByteArray& strAddress) override
    {
        serviceAddresses.append(strAddress);
        if (onReport)
            onReport();
        if (!keepAddresses)
            return;
        if (strAddress != strMyIP && m_addLog)
            m_addLog(oscar::AddressLine(strAddress));
        strMyIP = strAddress;
    }
    void InvitationForwarded(const QList<qint32>& forwardedPorts) override
    {
        invitations.append(forwardedPorts);
        if (onReport)
            onReport();
    }

    QByteArray strMyIP;
    qint32 lngReplacePort = oscar::DirectConnectPort;
    bool keepAddresses = true;
    QList<QByteArray> serviceAddresses;
    QList<QList<qint32>> invitations;
    // Called at each report, to look at the relay right then.
    std::function<void()> onReport;

private:
    std::function<void(const QString&)> m_addLog;
};

} // namespace testing_support
