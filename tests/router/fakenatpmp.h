#pragma once

// A NAT-PMP gateway on 127.0.0.1:5351, the port NAT-PMP clients always
// send to, so it runs only inside a private network namespace. Runs on a thread of
// its own and records every request.

#include <QByteArray>
#include <QElapsedTimer>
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
        // The epoch goes up one each second from the last configure on, as a
        // running gateway's does; otherwise it stays as set.
        bool epochRuns = false;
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
    // The same, count times, one every intervalMs on the gateway's thread;
    // announcementsSent tells how many went out.
    void announceRepeatedly(const QHostAddress& to, quint16 port, int count, int intervalMs);
    int announcementsSent() const;

private:
    class Responder;
    friend class Responder;

    // The behaviour as it stands now (the epoch counted on): under m_mutex.
    Behaviour current() const;

    mutable QMutex m_mutex;
    Behaviour m_behaviour;
    QElapsedTimer m_configured;
    int m_announcementsSent = 0;
    QList<Request> m_requests;
    bool m_listening = false;
    QThread m_thread;
    Responder* m_responder = nullptr;
};

} // namespace testing_support
