#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class QUdpSocket;

namespace platform {

// The NAT-PMP wire format (RFC 6886) as pure functions: a request of
// version 0, and the checks that make a datagram its answer.
namespace natpmp {

inline constexpr quint16 GatewayPort = 5351;
// RFC 6886 3.2.1: a gateway tells of its start (and of a new public
// address) to this group and port.
inline constexpr quint16 AnnouncePort = 5350;
inline const char* const AnnounceGroup = "224.0.0.1";
inline constexpr quint8 OpPublicAddress = 0;
inline constexpr quint8 OpMapTcp = 2;
// An answer's opcode is its request's plus this.
inline constexpr quint8 AnswerBit = 128;
inline constexpr qsizetype PublicAddressAnswerSize = 12;
inline constexpr qsizetype MappingAnswerSize = 16;
// What every answer starts with: version, opcode, result code, epoch.
inline constexpr qsizetype HeaderSize = 8;

struct Request {
    quint8 opcode = OpPublicAddress;
    quint16 privatePort = 0; // mapping requests only
    quint16 publicPort = 0;
    quint32 lifetime = 0;
};

struct Answer {
    quint16 resultCode = 0;
    quint32 epoch = 0;
    quint32 publicAddress = 0; // public-address answer with result code 0
    quint16 privatePort = 0;   // mapping answer with result code 0
    quint16 mappedPublicPort = 0;
    quint32 lifetime = 0;
};

// The request's datagram: 2 bytes for the address, 12 for a mapping.
QByteArray EncodeRequest(const Request& request);

// The datagram as the answer to request, or nothing when it is not one: its
// version must be 0, its opcode 128 plus the request's and its length that
// of the answer (12 or 16 bytes); an answer with a result code other than 0
// may also stop after the 8-byte header. A mapping answer whose private
// port is not the request's answers someone else. Never reads past the end.
std::optional<Answer> ParseAnswer(const Request& request, const QByteArray& datagram);

} // namespace natpmp

// NAT-PMP requests, one at a time, each blocking until its answer comes or
// the deadline passes (retried at 250 ms, doubling, as RFC 6886 3.1 says);
// it belongs on a worker thread. Datagrams from elsewhere than the
// gateway's port 5351, and those that are not the answer, are ignored and
// the wait goes on. The gateway is the given address, or the system's
// default gateway when none is given.
class NatPmpClient {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    enum class Status {
        Answered,     // a well-formed answer with result code 0
        ResultCode,   // the gateway answered with a result code 1 and up
        NoAnswer,     // nothing usable before the deadline
        NoGateway,    // no gateway to ask, or no socket to ask with
    };

    struct Answer {
        Status status = Status::NoAnswer;
        int resultCode = 0;        // with Status::ResultCode
        quint32 epoch = 0;         // with Answered and ResultCode: the gateway's seconds since it started
        QString publicAddress;     // public-address request: dotted
        quint16 mappedPublicPort = 0;
        quint32 lifetime = 0;      // mapping request: seconds granted
    };

    explicit NatPmpClient(const QHostAddress& gateway = QHostAddress());

    Answer PublicAddress(Deadline deadline) const;
    // TCP publicPort -> this computer's privatePort for lifetime seconds;
    // lifetime 0 removes the mapping.
    Answer MapTcp(quint16 privatePort, quint16 publicPort, quint32 lifetime, Deadline deadline) const;

private:
    Answer exchange(const natpmp::Request& request, Deadline deadline) const;

    QHostAddress m_gateway;
};

// Listens for the announcements of one NAT-PMP gateway (RFC 6886 3.2.1:
// its public-address answer, sent when it starts or its address changes)
// on the event loop of the thread it lives on. A multicast group is joined;
// any other address is listened on as it is (tests point it at a fake).
// Only datagrams from the gateway's port 5351 that read as a public-address
// answer with result code 0 count. Whether one tells of a restart is for
// the receiver to judge: a gateway repeats it, and any computer on the LAN
// can send one.
class NatPmpAnnouncements : public QObject {
    Q_OBJECT
public:
    NatPmpAnnouncements(const QHostAddress& gateway, const QHostAddress& group, quint16 port,
                        QObject* parent = nullptr);
    bool IsListening() const { return m_listening; }

signals:
    // The announcement's epoch and public address (host order).
    void Announced(quint32 epoch, quint32 publicAddress);

private:
    QHostAddress m_gateway;
    QUdpSocket* m_socket = nullptr;
    bool m_listening = false;
};

} // namespace platform
