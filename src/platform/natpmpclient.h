#pragma once

#include <QHostAddress>
#include <QString>

#include <chrono>

namespace platform {

// NAT-PMP requests through libnatpmp, one at a time, each blocking until
// an answer, the library's retries run out, or the deadline passes; it
// belongs on a worker thread. The gateway is the given address, or the
// system's default gateway when none is given.
class NatPmpClient {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    enum class Status {
        Answered,     // a well-formed answer with result code 0
        ResultCode,   // the gateway answered with a result code 1 and up
        NoAnswer,     // nothing usable before the deadline or the last retry
        NoGateway,    // no gateway to ask, or no socket to ask with
    };

    struct Answer {
        Status status = Status::NoAnswer;
        int resultCode = 0;        // with Status::ResultCode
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
    QHostAddress m_gateway;
};

} // namespace platform
