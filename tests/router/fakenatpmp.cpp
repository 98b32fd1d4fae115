#include "fakenatpmp.h"

#include <QMutexLocker>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

#include <memory>

namespace testing_support {

namespace {

constexpr quint16 NatPmpPort = 5351;

void put16(QByteArray& b, quint16 v)
{
    b += char(v >> 8);
    b += char(v & 0xFF);
}

void put32(QByteArray& b, quint32 v)
{
    put16(b, quint16(v >> 16));
    put16(b, quint16(v & 0xFFFF));
}

quint32 get(const QByteArray& b, int at, int width)
{
    quint32 v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | quint8(b[at + i]);
    return v;
}

} // namespace

class FakeNatPmp::Responder : public QObject {
public:
    explicit Responder(FakeNatPmp& owner)
        : m_owner(owner)
    {
    }

    bool listen()
    {
        m_socket = new QUdpSocket(this);
        if (!m_socket->bind(QHostAddress(QStringLiteral("127.0.0.1")), NatPmpPort))
            return false;
        connect(m_socket, &QUdpSocket::readyRead, this, [this] {
            while (m_socket->hasPendingDatagrams())
                onRequest(m_socket->receiveDatagram());
        });
        return true;
    }

    void announce(const QHostAddress& to, quint16 port, const Behaviour& behaviour)
    {
        QByteArray out;
        out += char(0);
        out += char(128);
        put16(out, 0);
        put32(out, behaviour.epoch);
        put32(out, behaviour.publicAddress);
        m_socket->writeDatagram(out, to, port);
        QMutexLocker lock(&m_owner.m_mutex);
        ++m_owner.m_announcementsSent;
    }

    void announceRepeatedly(const QHostAddress& to, quint16 port, int count, int intervalMs)
    {
        auto* timer = new QTimer(this);
        auto left = std::make_shared<int>(count);
        connect(timer, &QTimer::timeout, this, [this, timer, left, to, port] {
            Behaviour behaviour;
            {
                QMutexLocker lock(&m_owner.m_mutex);
                behaviour = m_owner.current();
            }
            announce(to, port, behaviour);
            if (--*left <= 0)
                timer->deleteLater();
        });
        timer->start(intervalMs);
    }

private:
    void onRequest(const QNetworkDatagram& datagram)
    {
        const QByteArray in = datagram.data();
        if (in.size() < 2)
            return;
        Request request;
        request.opcode = quint8(in[1]);
        if (request.opcode != 0 && in.size() >= 12) {
            request.privatePort = quint16(get(in, 4, 2));
            request.publicPort = quint16(get(in, 6, 2));
            request.lifetime = get(in, 8, 4);
        }
        Behaviour behaviour;
        {
            QMutexLocker lock(&m_owner.m_mutex);
            m_owner.m_requests.append(request);
            behaviour = m_owner.current();
        }
        for (const QByteArray& stray : behaviour.strays)
            if (behaviour.straysBefore < 0 || behaviour.straysBefore == request.opcode)
                m_socket->writeDatagram(datagram.makeReply(stray));
        if (behaviour.answer == Answer::Silent)
            return;
        QByteArray out;
        out += char(behaviour.answer == Answer::OtherVersion ? 1 : 0);
        out += char(128 + request.opcode);
        put16(out, behaviour.answer == Answer::ResultCode ? behaviour.resultCode : 0);
        put32(out, behaviour.epoch);
        if (request.opcode == 0) {
            put32(out, behaviour.publicAddress);
        } else {
            put16(out, request.privatePort);
            put16(out, behaviour.answer == Answer::OtherPort ? quint16(request.publicPort + 1) : request.publicPort);
            put32(out, behaviour.lifetime.value_or(request.lifetime));
        }
        if (behaviour.answer == Answer::Short)
            out.truncate(3);
        m_socket->writeDatagram(datagram.makeReply(out));
    }

    FakeNatPmp& m_owner;
    QUdpSocket* m_socket = nullptr;
};

FakeNatPmp::FakeNatPmp()
{
    m_responder = new Responder(*this);
    m_responder->moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(m_responder, [this] { m_listening = m_responder->listen(); },
                              Qt::BlockingQueuedConnection);
}

FakeNatPmp::~FakeNatPmp()
{
    m_responder->deleteLater();
    m_thread.quit();
    m_thread.wait();
}

void FakeNatPmp::configure(const std::function<void(Behaviour&)>& change)
{
    QMutexLocker lock(&m_mutex);
    change(m_behaviour);
    m_configured.start();
}

FakeNatPmp::Behaviour FakeNatPmp::current() const
{
    Behaviour behaviour = m_behaviour;
    if (behaviour.epochRuns && m_configured.isValid())
        behaviour.epoch += quint32(m_configured.elapsed() / 1000);
    return behaviour;
}

void FakeNatPmp::announce(const QHostAddress& to, quint16 port)
{
    Behaviour behaviour;
    {
        QMutexLocker lock(&m_mutex);
        behaviour = current();
    }
    QMetaObject::invokeMethod(m_responder, [this, to, port, behaviour] { m_responder->announce(to, port, behaviour); },
                              Qt::BlockingQueuedConnection);
}

void FakeNatPmp::announceRepeatedly(const QHostAddress& to, quint16 port, int count, int intervalMs)
{
    QMetaObject::invokeMethod(m_responder, [this, to, port, count, intervalMs] {
        m_responder->announceRepeatedly(to, port, count, intervalMs);
    });
}

int FakeNatPmp::announcementsSent() const
{
    QMutexLocker lock(&m_mutex);
    return m_announcementsSent;
}

QList<FakeNatPmp::Request> FakeNatPmp::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

} // namespace testing_support
