#include "fakessdp.h"

#include <QMutexLocker>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QUdpSocket>

namespace testing_support {

class FakeSsdp::Responder : public QObject {
public:
    explicit Responder(FakeSsdp& owner)
        : m_owner(owner)
    {
    }

    bool listen()
    {
        m_socket = new QUdpSocket(this);
        const QHostAddress group(QStringLiteral("239.255.255.250"));
        if (!m_socket->bind(QHostAddress::AnyIPv4, 1900, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
            return false;
        if (!m_socket->joinMulticastGroup(group, QNetworkInterface::interfaceFromName(QStringLiteral("lo"))))
            return false;
        connect(m_socket, &QUdpSocket::readyRead, this, [this] {
            while (m_socket->hasPendingDatagrams())
                onSearch(m_socket->receiveDatagram());
        });
        return true;
    }

private:
    void onSearch(const QNetworkDatagram& datagram)
    {
        const QString text = QString::fromLatin1(datagram.data());
        if (!text.startsWith(QLatin1String("M-SEARCH * HTTP/1.1")))
            return;
        const QString target =
            QRegularExpression(QStringLiteral("(?im)^st:\\s*(\\S+)")).match(text).captured(1);
        {
            QMutexLocker lock(&m_owner.m_mutex);
            m_owner.m_searches.append(target);
        }
        const QByteArray reply = "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: " + target.toLatin1()
                                 + "\r\nUSN: uuid:00000000-0000-0000-0000-000000000001::" + target.toLatin1()
                                 + "\r\nEXT:\r\nSERVER: Test/1.0 UPnP/1.1 FakeGateway/1.0\r\nLOCATION: "
                                 + m_owner.m_location.toLatin1() + "\r\n\r\n";
        m_socket->writeDatagram(reply, datagram.senderAddress(), quint16(datagram.senderPort()));
    }

    FakeSsdp& m_owner;
    QUdpSocket* m_socket = nullptr;
};

FakeSsdp::FakeSsdp(QString location)
    : m_location(std::move(location))
{
    m_responder = new Responder(*this);
    m_responder->moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(m_responder, [this] { m_listening = m_responder->listen(); },
                              Qt::BlockingQueuedConnection);
}

FakeSsdp::~FakeSsdp()
{
    m_responder->deleteLater();
    m_thread.quit();
    m_thread.wait();
}

QStringList FakeSsdp::searches() const
{
    QMutexLocker lock(&m_mutex);
    return m_searches;
}

} // namespace testing_support
