#pragma once

// A NAT-PMP gateway on 127.0.0.1:5351, the port NAT-PMP clients always
// send to, so it runs only inside a private network namespace. Runs on a thread of
// its own and records every request.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QThread>

#include <functional>
#include <optional>

class QUdpSocket;

namespace testing_support {

class FakeNatPmp {
public:
    enum class Answer {
        Normal,
        Short,        // 3 bytes
        OtherVersion, // a whole answer of version 1
        ResultCode,   // a whole answer with behaviour.resultCode
        OtherPort,    // a mapping to another public port than asked
        Silent,
    };
    struct Behaviour {
        Answer answer = Answer::Normal;
        quint16 resultCode = 0;
        quint32 publicAddress = 0xCB007109; // 203.0.113.9
        std::optional<quint32> lifetime;     // granted; nothing: as asked
        quint32 epoch = 1234;                // seconds since the gateway started, in every answer
        // Sent from the gateway's address and port before each answer (also
        // when the answer is Silent), as stray datagrams of others would be.
        QList<QByteArray> strays;
        int straysBefore = -1; // only before answers to this opcode; -1: before all
    };
    struct Request {
        int opcode = -1; // 0 address, 1 UDP, 2 TCP mapping
        quint16 privatePort = 0;
        quint16 publicPort = 0;
        quint32 lifetime = 0;
    };

    FakeNatPmp();
    ~FakeNatPmp();
    bool isListening() const { return m_listening; }

    void configure(const std::function<void(Behaviour&)>& change);
    QList<Request> requests() const;
    // Sends its restart announcement (a public-address answer with the
    // epoch configured) from its port 5351 to to:port.
    void announce(const QHostAddress& to, quint16 port);

private:
    class Responder;
    friend class Responder;

    mutable QMutex m_mutex;
    Behaviour m_behaviour;
    QList<Request> m_requests;
    bool m_listening = false;
    QThread m_thread;
    Responder* m_responder = nullptr;
};

} // namespace testing_support
