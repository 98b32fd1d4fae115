#include "fakeigd.h"

#include <QMutexLocker>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <memory>

namespace testing_support {

namespace {

const QByteArray ServiceType = "urn:schemas-upnp-org:service:WANIPConnection:1";

QByteArray envelope(const QByteArray& body)
{
    return "<?xml version=\"1.0\"?>\r\n"
           "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
           + body + "</s:Body></s:Envelope>\r\n";
}

QByteArray fault(int code)
{
    return envelope("<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
                    "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>"
                    + QByteArray::number(code) + "</errorCode><errorDescription>Error</errorDescription>"
                                                 "</UPnPError></detail></s:Fault>");
}

QByteArray description(FakeIgd::Description kind)
{
    if (kind == FakeIgd::Description::Malformed)
        return "<?xml version=\"1.0\"?><root><device><deviceType>urn:schemas-upnp-org:device:"
               "InternetGatewayDevice:1</deviceType><serviceList><service><serviceType>"
               + ServiceType + "</serv<<iceType><controlURL>&&&</controlURL></service></devi";
    QByteArray xml =
        "<?xml version=\"1.0\"?>\r\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">"
        "<specVersion><major>1</major><minor>0</minor></specVersion><device>"
        "<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>"
        "<friendlyName>Test gateway</friendlyName><deviceList><device>"
        "<deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType><serviceList><service>"
        "<serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1</serviceType>"
        "<serviceId>urn:upnp-org:serviceId:WANCommonIFC1</serviceId><controlURL>/ctl/CmnIfCfg</controlURL>"
        "<eventSubURL>/evt/CmnIfCfg</eventSubURL><SCPDURL>/WANCfg.xml</SCPDURL></service></serviceList>"
        "<deviceList><device><deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>"
        "<serviceList><service><serviceType>" + ServiceType + "</serviceType>"
        "<serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId><controlURL>/ctl/IPConn</controlURL>"
        "<eventSubURL>/evt/IPConn</eventSubURL><SCPDURL>/WANIPCn.xml</SCPDURL></service></serviceList>"
        "</device></deviceList></device></deviceList></device>";
    if (kind == FakeIgd::Description::Huge || kind == FakeIgd::Description::HugeUnclosed
        || kind == FakeIgd::Description::Large) {
        // About 8 MB (200 KB) of elements after the device; unclosed, each
        // opens one level deeper and the text ends there.
        const bool closed = kind != FakeIgd::Description::HugeUnclosed;
        const int count = kind == FakeIgd::Description::Large ? 5000 : 200000;
        QByteArray filler;
        for (int i = 0; i < count; ++i)
            filler += "<x a=\"" + QByteArray::number(i) + "\">" + QByteArray(20, 'y') + (closed ? "</x>" : "");
        if (!closed)
            return xml.left(xml.indexOf("<deviceList>")) + filler;
        xml += filler;
    }
    return xml + "</root>\r\n";
}

QByteArray soap(const FakeIgd::Behaviour& behaviour, const QString& action, const QMap<QString, QString>& args,
                QMap<QString, QString>& entries, int& status)
{
    const QByteArray open = "<u:" + action.toLatin1() + "Response xmlns:u=\"" + ServiceType + "\">";
    const QByteArray close = "</u:" + action.toLatin1() + "Response>";
    if (action == QLatin1String("GetExternalIPAddress"))
        return envelope(open + "<NewExternalIPAddress>" + behaviour.externalAddress.toUtf8()
                        + "</NewExternalIPAddress>" + close);
    if (action == QLatin1String("GetStatusInfo"))
        return envelope(open + "<NewConnectionStatus>Connected</NewConnectionStatus>"
                               "<NewLastConnectionError>ERROR_NONE</NewLastConnectionError>"
                               "<NewUptime>1000</NewUptime>" + close);
    if (action == QLatin1String("GetConnectionTypeInfo"))
        return envelope(open + "<NewConnectionType>IP_Routed</NewConnectionType>"
                               "<NewPossibleConnectionTypes>IP_Routed</NewPossibleConnectionTypes>" + close);
    if (action == QLatin1String("AddPortMapping")) {
        const bool timed = args.value(QStringLiteral("NewLeaseDuration")) != QLatin1String("0");
        if (behaviour.addFault != 0 && (!behaviour.faultOnlyTimedLease || timed)) {
            status = 500;
            return fault(behaviour.addFault);
        }
        const QString external = args.value(QStringLiteral("NewExternalPort"));
        switch (behaviour.addReply) {
        case FakeIgd::AddReply::HtmlError:
            status = 500;
            return "<html><body><h1>500 Internal Server Error</h1></body></html>";
        case FakeIgd::AddReply::MisspeltFault:
            status = 500;
            return envelope("<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
                            "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorcode>718</errorcode>"
                            "</UPnPError></detail></s:Fault>");
        case FakeIgd::AddReply::StoreElsewhere:
            entries.insert(external, behaviour.storedAs);
            return envelope(open + close);
        case FakeIgd::AddReply::Accept:
            break;
        }
        entries.insert(external, args.value(QStringLiteral("NewInternalClient")) + QLatin1Char(':')
                                     + args.value(QStringLiteral("NewInternalPort")));
        return envelope(open + close);
    }
    if (action == QLatin1String("GetSpecificPortMappingEntry") && !behaviour.noSpecificEntry) {
        const QString entry = entries.value(args.value(QStringLiteral("NewExternalPort")));
        if (entry.isEmpty()) {
            status = 500;
            return fault(714);
        }
        const QStringList parts = entry.split(QLatin1Char(':'));
        return envelope(open + "<NewInternalPort>" + parts.value(1).toUtf8() + "</NewInternalPort><NewInternalClient>"
                        + parts.value(0).toUtf8() + "</NewInternalClient><NewEnabled>1</NewEnabled>"
                        "<NewPortMappingDescription>Ostrel</NewPortMappingDescription>"
                        "<NewLeaseDuration>3600</NewLeaseDuration>" + close);
    }
    if (action == QLatin1String("DeletePortMapping")) {
        entries.remove(args.value(QStringLiteral("NewExternalPort")));
        return envelope(open + close);
    }
    status = 500;
    return fault(401);
}

} // namespace

// The listening side, living on the fake's own thread.
class FakeIgd::Server : public QObject {
public:
    explicit Server(FakeIgd& owner)
        : m_owner(owner)
    {
    }

    quint16 listen(const QHostAddress& address)
    {
        m_listener = new QTcpServer(this);
        m_listener->listen(address, 0);
        connect(m_listener, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_listener->nextPendingConnection()) {
                {
                    QMutexLocker lock(&m_owner.m_mutex);
                    ++m_owner.m_connections;
                }
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        return m_listener->serverPort();
    }

private:
    void onData(QTcpSocket* socket)
    {
        QByteArray& request = m_requests[socket];
        request += socket->readAll();
        const qsizetype headEnd = request.indexOf("\r\n\r\n");
        Behaviour behaviour;
        {
            QMutexLocker lock(&m_owner.m_mutex);
            behaviour = m_owner.m_behaviour;
        }
        if (headEnd < 0 || behaviour.silent)
            return;
        const QString head = QString::fromLatin1(request.left(headEnd));
        const auto length = QRegularExpression(QStringLiteral("(?im)^content-length:\\s*(\\d+)")).match(head);
        const qsizetype bodyLength = length.hasMatch() ? length.captured(1).toLongLong() : 0;
        if (request.size() < headEnd + 4 + bodyLength)
            return;
        const QByteArray body = request.mid(headEnd + 4, bodyLength);
        m_requests.remove(socket);

        if (head.startsWith(QLatin1String("GET "))) {
            {
                QMutexLocker lock(&m_owner.m_mutex);
                ++m_owner.m_descriptionRequests;
            }
            if (behaviour.description == Description::NotFound)
                return answer(socket, "HTTP/1.1 404 Not Found", {});
            if (behaviour.description == Description::Endless)
                return stream(socket);
            return answer(socket, "HTTP/1.1 200 OK", description(behaviour.description));
        }
        // Only the control URL the description names answers actions.
        if (!head.startsWith(QLatin1String("POST /ctl/IPConn ")))
            return answer(socket, "HTTP/1.1 404 Not Found", {});
        const QString name =
            QRegularExpression(QStringLiteral("(?im)^soapaction:\\s*\"?[^#\"]*#(\\w+)\"?")).match(head).captured(1);
        QMap<QString, QString> args;
        const QRegularExpression argument(QStringLiteral("<(New\\w+)>([^<]*)</\\1>"));
        for (auto it = argument.globalMatch(QString::fromUtf8(body)); it.hasNext();) {
            const auto match = it.next();
            args.insert(match.captured(1), match.captured(2));
        }
        {
            QMutexLocker lock(&m_owner.m_mutex);
            m_owner.m_actions.append({name, args});
        }
        if (behaviour.soapHttpStatus != 0)
            return answer(socket, "HTTP/1.1 " + QByteArray::number(behaviour.soapHttpStatus) + " Error", {});
        int status = 200;
        QByteArray reply;
        {
            QMutexLocker lock(&m_owner.m_mutex);
            reply = soap(behaviour, name, args, m_owner.m_entries, status);
        }
        const QByteArray statusLine = status == 200 ? "HTTP/1.1 200 OK" : "HTTP/1.1 500 Internal Server Error";
        if (behaviour.answerPadding > 0)
            reply.insert(reply.lastIndexOf("</s:Envelope>"), QByteArray(behaviour.answerPadding, ' '));
        if (behaviour.chunkedAnswers) {
            QByteArray chunks;
            for (qsizetype at = 0; at < reply.size(); at += 100) {
                const QByteArray piece = reply.mid(at, 100);
                chunks += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
            }
            socket->write(statusLine + "\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n"
                                       "Connection: close\r\n\r\n" + chunks + "0\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        if (behaviour.actionTrickleMs > 0)
            return trickle(socket, statusLine, reply, behaviour.actionTrickleMs);
        if (name == QLatin1String("AddPortMapping") && behaviour.addTrickleMs > 0)
            return trickle(socket, statusLine, reply, behaviour.addTrickleMs);
        if (name == QLatin1String("AddPortMapping") && behaviour.addDelayMs > 0) {
            QPointer<QTcpSocket> later(socket);
            QTimer::singleShot(behaviour.addDelayMs, this, [later, statusLine, reply] {
                if (later)
                    answer(later, statusLine, reply);
            });
            return;
        }
        answer(socket, statusLine, reply);
    }

    // A description that announces 100 MB and never ends sooner: it is
    // written in pieces as the reader takes them, counting what went out.
    void stream(QTcpSocket* socket)
    {
        constexpr qint64 Announced = 100 * 1024 * 1024;
        const QByteArray start = description(Description::Normal);
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + QByteArray::number(Announced)
                      + "\r\nConnection: close\r\n\r\n" + start.left(start.lastIndexOf("</root>")));
        const QByteArray piece = QByteArray("<x>").append(QByteArray(64 * 1024 - 7, 'y')).append("</x>");
        auto sent = std::make_shared<qint64>(0);
        const auto more = [socket, piece, sent] {
            while (socket->bytesToWrite() < 256 * 1024 && *sent < Announced) {
                socket->write(piece);
                *sent += piece.size();
            }
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, [this, more](qint64 written) {
            {
                QMutexLocker lock(&m_owner.m_mutex);
                m_owner.m_descriptionBytes += written;
            }
            more();
        });
        more();
    }

    static QByteArray whole(const QByteArray& head, const QByteArray& body)
    {
        return head + "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }

    static void answer(QTcpSocket* socket, const QByteArray& head, const QByteArray& body)
    {
        socket->write(whole(head, body));
        socket->disconnectFromHost();
    }

    // The answer one byte at a time, each soon enough to keep a reader's
    // time-out per read from ever running out.
    void trickle(QTcpSocket* socket, const QByteArray& head, const QByteArray& body, int everyMs)
    {
        auto left = std::make_shared<QByteArray>(whole(head, body));
        auto* timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [socket, timer, left] {
            socket->write(left->left(1));
            left->remove(0, 1);
            if (left->isEmpty()) {
                timer->stop();
                socket->disconnectFromHost();
            }
        });
        timer->start(everyMs);
    }

    FakeIgd& m_owner;
    QTcpServer* m_listener = nullptr;
    QMap<QTcpSocket*, QByteArray> m_requests;
};

FakeIgd::FakeIgd(const QHostAddress& address)
    : m_address(address)
{
    m_server = new Server(*this);
    m_server->moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(m_server, [this] { m_port = m_server->listen(m_address); },
                              Qt::BlockingQueuedConnection);
}

FakeIgd::~FakeIgd()
{
    // Destroyed on its own thread, at the latest when that thread finishes.
    m_server->deleteLater();
    m_thread.quit();
    m_thread.wait();
}

QString FakeIgd::rootUrl() const
{
    return QStringLiteral("http://%1:%2/rootDesc.xml").arg(m_address.toString()).arg(m_port);
}

void FakeIgd::configure(const std::function<void(Behaviour&)>& change)
{
    QMutexLocker lock(&m_mutex);
    change(m_behaviour);
}

QList<FakeIgd::Action> FakeIgd::actions() const
{
    QMutexLocker lock(&m_mutex);
    return m_actions;
}

QList<FakeIgd::Action> FakeIgd::asked(const QString& name) const
{
    QList<Action> found;
    for (const Action& action : actions())
        if (action.name == name)
            found.append(action);
    return found;
}

int FakeIgd::descriptionRequests() const
{
    QMutexLocker lock(&m_mutex);
    return m_descriptionRequests;
}

int FakeIgd::connections() const
{
    QMutexLocker lock(&m_mutex);
    return m_connections;
}

qint64 FakeIgd::descriptionBytesSent() const
{
    QMutexLocker lock(&m_mutex);
    return m_descriptionBytes;
}

void FakeIgd::setEntry(const QString& externalPort, const QString& target)
{
    QMutexLocker lock(&m_mutex);
    if (target.isEmpty())
        m_entries.remove(externalPort);
    else
        m_entries.insert(externalPort, target);
}

QMap<QString, QString> FakeIgd::entries() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries;
}

} // namespace testing_support
