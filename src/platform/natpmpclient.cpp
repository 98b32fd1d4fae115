#include "natpmpclient.h"

#include <natpmp.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <functional>

namespace platform {

namespace {

// What a whole answer holds: version, opcode, result code and epoch, then
// the address (public-address answer) or the ports and lifetime (mapping).
constexpr ssize_t PublicAddressAnswerSize = 12;
constexpr ssize_t MappingAnswerSize = 16;

using Clock = std::chrono::steady_clock;

// libnatpmp reads an answer without looking at its size, so a datagram that
// is too short, or of another version, is taken off the socket here first.
// Returns true when the next datagram may go to libnatpmp.
bool nextDatagramWhole(int fd, ssize_t wanted)
{
    std::array<unsigned char, 32> peek{};
    const ssize_t n = recv(fd, peek.data(), peek.size(), MSG_PEEK | MSG_DONTWAIT);
    if (n < 0)
        return true; // nothing there, or an error libnatpmp reports itself
    // A result code other than 0 may come in a short answer: RFC 6886 lets
    // the gateway leave the rest out. The header alone then says enough.
    const bool headerOnly = n >= 4 && peek[0] == 0 && (peek[2] != 0 || peek[3] != 0);
    if ((n >= wanted && peek[0] == 0) || headerOnly)
        return true;
    recv(fd, peek.data(), peek.size(), MSG_DONTWAIT);
    return false;
}

NatPmpClient::Answer exchange(const QHostAddress& gateway, const std::function<int(natpmp_t*)>& send,
                              ssize_t answerSize, NatPmpClient::Deadline deadline)
{
    NatPmpClient::Answer answer;
    natpmp_t natpmp{};
    const bool forced = gateway.protocol() == QAbstractSocket::IPv4Protocol;
    const in_addr_t forcedGateway = forced ? htonl(gateway.toIPv4Address()) : 0;
    if (initnatpmp(&natpmp, forced ? 1 : 0, forcedGateway) < 0) {
        answer.status = NatPmpClient::Status::NoGateway;
        return answer;
    }
    if (send(&natpmp) < 0) {
        closenatpmp(&natpmp);
        answer.status = NatPmpClient::Status::NoGateway;
        return answer;
    }
    natpmpresp_t response{};
    int result = NATPMP_TRYAGAIN;
    while (result == NATPMP_TRYAGAIN) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        timeval retry{};
        getnatpmprequesttimeout(&natpmp, &retry);
        const long retryMs = retry.tv_sec * 1000 + retry.tv_usec / 1000;
        pollfd pfd{natpmp.s, POLLIN, 0};
        poll(&pfd, 1, int(std::max(0L, std::min<long>(retryMs, left.count()))));
        if ((pfd.revents & POLLIN) && !nextDatagramWhole(natpmp.s, answerSize))
            continue;
        result = readnatpmpresponseorretry(&natpmp, &response);
    }
    closenatpmp(&natpmp);

    switch (result) {
    case 0:
        answer.status = NatPmpClient::Status::Answered;
        break;
    case NATPMP_ERR_UNSUPPORTEDVERSION:
    case NATPMP_ERR_NOTAUTHORIZED:
    case NATPMP_ERR_NETWORKFAILURE:
    case NATPMP_ERR_OUTOFRESOURCES:
    case NATPMP_ERR_UNSUPPORTEDOPCODE:
    case NATPMP_ERR_UNDEFINEDERROR:
        answer.status = NatPmpClient::Status::ResultCode;
        answer.resultCode = response.resultcode;
        return answer;
    default:
        answer.status = NatPmpClient::Status::NoAnswer;
        return answer;
    }
    if (response.type == NATPMP_RESPTYPE_PUBLICADDRESS) {
        answer.publicAddress = QHostAddress(ntohl(response.pnu.publicaddress.addr.s_addr)).toString();
    } else {
        answer.mappedPublicPort = response.pnu.newportmapping.mappedpublicport;
        answer.lifetime = response.pnu.newportmapping.lifetime;
    }
    return answer;
}

} // namespace

NatPmpClient::NatPmpClient(const QHostAddress& gateway)
    : m_gateway(gateway)
{
}

NatPmpClient::Answer NatPmpClient::PublicAddress(Deadline deadline) const
{
    return exchange(m_gateway, [](natpmp_t* p) { return sendpublicaddressrequest(p); }, PublicAddressAnswerSize,
                    deadline);
}

NatPmpClient::Answer NatPmpClient::MapTcp(quint16 privatePort, quint16 publicPort, quint32 lifetime,
                                          Deadline deadline) const
{
    return exchange(
        m_gateway,
        [=](natpmp_t* p) { return sendnewportmappingrequest(p, NATPMP_PROTOCOL_TCP, privatePort, publicPort, lifetime); },
        MappingAnswerSize, deadline);
}

} // namespace platform
