#include "relaystatus.h"

namespace app {

namespace {

QString listeningLine(const RelayStatus& status)
{
    const QList<qint32>& held = status.unopenedPorts;
    if (held.isEmpty())
        return QStringLiteral("Listening on port ") + QString::number(status.listenPort);
    // The window names every port; the tip has no room for five.
    if (held.size() == 1)
        return QStringLiteral("Not listening on port ") + QString::number(held.front())
               + QStringLiteral(": another program holds it");
    return QStringLiteral("Not listening on ") + QString::number(held.size())
           + QStringLiteral(" ports: another program holds them");
}

QString clientsLine(int clients)
{
    if (clients == 0)
        return QStringLiteral("No client connected");
    if (clients == 1)
        return QStringLiteral("1 client connected");
    return QString::number(clients) + QStringLiteral(" clients connected");
}

QString forwardingState(const RelayStatus& status)
{
    if (!status.forwardingOn)
        return QStringLiteral("router forwarding off");
    if (!status.stage)
        return QStringLiteral("not forwarded yet"); // the router is asked at the first invitation
    switch (*status.stage) {
    case router::ForwardStage::Asking:
        return QStringLiteral("asking the router");
    case router::ForwardStage::WillRetry:
        return QStringLiteral("no router answered");
    case router::ForwardStage::Forwarded:
    case router::ForwardStage::Renewing:
    case router::ForwardStage::RenewalOverdue:
        return QStringLiteral("forwarded by the router");
    case router::ForwardStage::Refused:
        return QStringLiteral("the router refused it");
    case router::ForwardStage::Dropping:
        break;
    }
    return QStringLiteral("not forwarded yet");
}

} // namespace

QString StatusLines(const RelayStatus& status)
{
    return listeningLine(status) + u'\n' + clientsLine(status.clients) + u'\n' + QStringLiteral("Replace Port ")
           + QString::number(status.replacePort) + QStringLiteral(": ") + forwardingState(status);
}

} // namespace app
