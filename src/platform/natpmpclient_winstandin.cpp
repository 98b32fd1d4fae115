#include "natpmpclient.h"

// Windows stand-in: libnatpmp is not part of the Windows build, so every
// request answers NoGateway and the router goes on with UPnP alone. The
// project's own NAT-PMP client (on QUdpSocket, with the gateway from
// defaultgateway.h) takes this file's place on every platform.

namespace platform {

NatPmpClient::NatPmpClient(const QHostAddress& gateway)
    : m_gateway(gateway)
{
}

namespace {

NatPmpClient::Answer noGateway()
{
    NatPmpClient::Answer answer;
    answer.status = NatPmpClient::Status::NoGateway;
    return answer;
}

} // namespace

NatPmpClient::Answer NatPmpClient::PublicAddress(Deadline) const
{
    return noGateway();
}

NatPmpClient::Answer NatPmpClient::MapTcp(quint16, quint16, quint32, Deadline) const
{
    return noGateway();
}

} // namespace platform
