#include "natpmpclient.h"

#include "defaultgateway.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtEndian>

#include <algorithm>

namespace platform {

namespace natpmp {

namespace {

quint16 get16(const QByteArray& bytes, qsizetype at)
{
    return qFromBigEndian<quint16>(bytes.constData() + at);
}

quint32 get32(const QByteArray& bytes, qsizetype at)
{
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

void put16(QByteArray& bytes, quint16 value)
{
    const quint16 big = qToBigEndian(value);
    bytes.append(reinterpret_cast<const char*>(&big), sizeof big);
}

void put32(QByteArray& bytes, quint32 value)
{
    const quint32 big = qToBigEndian(value);
    bytes.append(reinterpret_cast<const char*>(&big), sizeof big);
}

} // namespace

QByteArray EncodeRequest(const Request& request)
{
    QByteArray bytes;
    bytes.append(char(0));
    bytes.append(char(request.opcode));
    if (request.opcode == OpPublicAddress)
        return bytes;
    put16(bytes, 0); // reserved
    put16(bytes, request.privatePort);
    put16(bytes, request.publicPort);
    put32(bytes, request.lifetime);
    return bytes;
}

std::optional<Answer> ParseAnswer(const Request& request, const QByteArray& datagram)
{
    const qsizetype whole = request.opcode == OpPublicAddress ? PublicAddressAnswerSize : MappingAnswerSize;
    if (datagram.size() != whole && datagram.size() != HeaderSize)
        return std::nullopt;
    if (quint8(datagram[0]) != 0 || quint8(datagram[1]) != quint8(AnswerBit + request.opcode))
        return std::nullopt;
    Answer answer;
    answer.resultCode = get16(datagram, 2);
    answer.epoch = get32(datagram, 4);
    if (datagram.size() == HeaderSize)
        return answer.resultCode != 0 ? std::optional(answer) : std::nullopt;
    if (request.opcode == OpPublicAddress) {
        answer.publicAddress = get32(datagram, 8);
        return answer;
    }
    answer.privatePort = get16(datagram, 8);
    answer.mappedPublicPort = get16(datagram, 10);
    answer.lifetime = get32(datagram, 12);
    if (answer.privatePort != request.privatePort)
        return std::nullopt;
    return answer;
}

} // namespace natpmp

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// RFC 6886 3.1: the first retry after 250 ms, each later one after twice
// the wait before.
constexpr milliseconds FirstRetry{250};
// The wait after the ninth request, where RFC 6886 stops doubling.
constexpr milliseconds LongestRetry{64000};

} // namespace

NatPmpClient::NatPmpClient(const QHostAddress& gateway)
    : m_gateway(gateway)
{
}

NatPmpClient::Answer NatPmpClient::PublicAddress(Deadline deadline) const
{
    return exchange({natpmp::OpPublicAddress, 0, 0, 0}, deadline);
}

NatPmpClient::Answer NatPmpClient::MapTcp(quint16 privatePort, quint16 publicPort, quint32 lifetime,
                                          Deadline deadline) const
{
    return exchange({natpmp::OpMapTcp, privatePort, publicPort, lifetime}, deadline);
}

NatPmpClient::Answer NatPmpClient::exchange(const natpmp::Request& request, Deadline deadline) const
{
    Answer result;
    const QHostAddress gateway = m_gateway.protocol() == QAbstractSocket::IPv4Protocol ? m_gateway
                                                                                       : DefaultGatewayIPv4();
    if (gateway.protocol() != QAbstractSocket::IPv4Protocol) {
        result.status = Status::NoGateway;
        return result;
    }
    QUdpSocket socket;
    if (!socket.bind(QHostAddress(QHostAddress::AnyIPv4), 0)) {
        result.status = Status::NoGateway;
        return result;
    }
    const QByteArray datagram = natpmp::EncodeRequest(request);
    milliseconds retry = FirstRetry;
    while (Clock::now() < deadline) {
        if (socket.writeDatagram(datagram, gateway, natpmp::GatewayPort) != datagram.size()) {
            result.status = Status::NoGateway;
            return result;
        }
        const Deadline resend = std::min(deadline, Clock::now() + retry);
        retry = std::min(retry * 2, LongestRetry);
        for (;;) {
            // Rounded up: a wait of less than 1 ms left is still waited,
            // not taken for the end of it.
            const auto left = std::chrono::ceil<milliseconds>(resend - Clock::now());
            if (left.count() <= 0)
                break;
            if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(int(left.count()))) {
                // Any other failure than the time-out would return at once
                // again and again: the socket is of no further use.
                if (socket.error() != QAbstractSocket::SocketTimeoutError)
                    return result;
                continue;
            }
            while (socket.hasPendingDatagrams()) {
                const QNetworkDatagram in = socket.receiveDatagram(natpmp::MappingAnswerSize + 1);
                // RFC 6886 3.1: only the gateway's own port is listened to.
                if (!in.isValid() || in.senderPort() != natpmp::GatewayPort
                    || !in.senderAddress().isEqual(gateway, QHostAddress::ConvertV4MappedToIPv4))
                    continue;
                const auto answer = natpmp::ParseAnswer(request, in.data());
                if (!answer)
                    continue;
                result.epoch = answer->epoch;
                if (answer->resultCode != 0) {
                    result.status = Status::ResultCode;
                    result.resultCode = answer->resultCode;
                    return result;
                }
                result.status = Status::Answered;
                if (request.opcode == natpmp::OpPublicAddress) {
                    result.publicAddress = QHostAddress(answer->publicAddress).toString();
                } else {
                    result.mappedPublicPort = answer->mappedPublicPort;
                    result.lifetime = answer->lifetime;
                }
                return result;
            }
        }
    }
    result.status = Status::NoAnswer;
    return result;
}

NatPmpAnnouncements::NatPmpAnnouncements(const QHostAddress& gateway, const QHostAddress& group, quint16 port,
                                         QObject* parent)
    : QObject(parent)
    , m_gateway(gateway)
    , m_socket(new QUdpSocket(this))
{
    if (m_gateway.protocol() != QAbstractSocket::IPv4Protocol || group.protocol() != QAbstractSocket::IPv4Protocol)
        return;
    const bool multicast = group.isMulticast();
    // Other programs on this computer may listen for the same group.
    m_listening = multicast
        ? m_socket->bind(QHostAddress(QHostAddress::AnyIPv4), port,
                         QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)
            && m_socket->joinMulticastGroup(group)
        : m_socket->bind(group, port);
    if (!m_listening)
        return;
    connect(m_socket, &QUdpSocket::readyRead, this, [this] {
        const natpmp::Request addressRequest{natpmp::OpPublicAddress, 0, 0, 0};
        while (m_socket->hasPendingDatagrams()) {
            const QNetworkDatagram in = m_socket->receiveDatagram(natpmp::MappingAnswerSize + 1);
            if (!in.isValid() || in.senderPort() != natpmp::GatewayPort
                || !in.senderAddress().isEqual(m_gateway, QHostAddress::ConvertV4MappedToIPv4))
                continue;
            const auto answer = natpmp::ParseAnswer(addressRequest, in.data());
            if (answer && answer->resultCode == 0 && in.data().size() == natpmp::PublicAddressAnswerSize)
                emit Announced(answer->epoch, answer->publicAddress);
        }
    });
}

} // namespace platform
