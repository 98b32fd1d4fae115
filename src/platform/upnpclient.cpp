#include "upnpclient.h"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnpreplyparse.h>

#include "httpfetch.h"

#include <QByteArray>
#include <QUrl>

#include <algorithm>
#include <array>
#include <charconv>
#include <initializer_list>
#include <utility>

namespace platform {

struct UpnpClient::Device {
    UPNPUrls urls{};
    IGDdatas data{};
    std::array<char, 64> lanAddress{};
    ~Device() { FreeUPNPUrls(&urls); }
};

namespace {

QByteArray number(quint32 value)
{
    return QByteArray::number(value);
}

// The fields of an action's answer, as miniupnpc's reader takes them from
// its XML (by element name, namespaces ignored).
class Fields {
public:
    explicit Fields(const QByteArray& body) { ParseNameValue(body.constData(), int(body.size()), &m_data); }
    ~Fields() { ClearNameValueList(&m_data); }
    Fields(const Fields&) = delete;
    Fields& operator=(const Fields&) = delete;

    // The field's text; nothing when the answer has no such element.
    std::optional<QByteArray> value(const char* name)
    {
        const char* found = GetValueFromNameValueList(&m_data, name);
        if (!found)
            return std::nullopt;
        return QByteArray(found);
    }
    // The device's errorCode (a SOAP fault), read as miniupnpc reads it: the
    // leading whole number, UPNPCOMMAND_UNKNOWN_ERROR when none leads;
    // nothing when the answer has none.
    std::optional<int> errorCode()
    {
        const std::optional<QByteArray> text = value("errorCode");
        if (!text)
            return std::nullopt;
        QByteArray digits = text->trimmed();
        if (digits.startsWith('+'))
            digits.remove(0, 1);
        int code = UPNPCOMMAND_UNKNOWN_ERROR;
        if (std::from_chars(digits.constData(), digits.constData() + digits.size(), code).ec != std::errc())
            return UPNPCOMMAND_UNKNOWN_ERROR;
        return code;
    }

private:
    NameValueParserData m_data{};
};

// A field's text cut to a buffer of size bytes as miniupnpc's callers use
// (room for the end included).
QString cut(const std::optional<QByteArray>& text, qsizetype size)
{
    return text ? QString::fromLatin1(text->left(size - 1)) : QString();
}

} // namespace

std::optional<QByteArray> UpnpClient::action(const Device& device, std::chrono::milliseconds wait, const char* name,
                                             std::initializer_list<std::pair<const char*, QByteArray>> args)
{
    const QByteArray service(device.data.first.servicetype);
    QByteArray arguments;
    for (const auto& [element, value] : args)
        arguments += QByteArray("<") + element + ">" + QString::fromUtf8(value).toHtmlEscaped().toUtf8() + "</"
            + element + ">";
    const QByteArray body = QByteArray("<?xml version=\"1.0\"?>\r\n"
                                       "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                       "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>")
        + "<u:" + name + " xmlns:u=\"" + service + "\">" + arguments + "</u:" + name + "></s:Body></s:Envelope>\r\n";
    const QByteArray head = "Content-Type: text/xml; charset=\"utf-8\"\r\nSOAPAction: \"" + service + "#" + name
        + "\"\r\n";
    // Whatever the status: a refusal is a SOAP fault with 500. An empty
    // body, as miniupnpc takes it, is no answer.
    const auto answer = HttpPost(QUrl(QString::fromUtf8(device.urls.controlURL)), head, body, MaxActionAnswerBytes, wait);
    if (!answer || answer->body.isEmpty())
        return std::nullopt;
    return answer->body;
}

UpnpClient::UpnpClient(std::chrono::milliseconds exchangeWait)
    : m_exchangeWait(exchangeWait)
{
}

UpnpClient::~UpnpClient() = default;

bool UpnpClient::FromUrl(const QString& url)
{
    auto device = describe(url.toUtf8(), 0);
    if (!device)
        return false;
    m_device = std::move(device);
    return true;
}

bool UpnpClient::Discover(const DiscoverOptions& options)
{
    int error = 0;
    const QByteArray multicastIf = options.multicastIf.toLatin1();
    UPNPDev* devices = upnpDiscover(options.delayMs, multicastIf.isEmpty() ? nullptr : multicastIf.constData(),
                                    nullptr, UPNP_LOCAL_PORT_ANY, 0, 2, &error);
    if (!devices)
        return false;
    // The first IGD that says it is connected, else the first IGD at all:
    // whether its address counts is for the caller to judge.
    std::shared_ptr<Device> chosen;
    for (const UPNPDev* found = devices; found; found = found->pNext) {
        std::shared_ptr<Device> device = describe(QByteArray(found->descURL), found->scope_id);
        if (!device)
            continue;
        // As miniupnpc's UPNPIGD_IsConnected: GetStatusInfo says Connected or Up.
        bool connected = false;
        if (const auto answer = action(*device, m_exchangeWait, "GetStatusInfo", {})) {
            Fields fields(*answer);
            const QString status = cut(fields.value("NewConnectionStatus"), 64);
            connected = status == QLatin1String("Connected") || status == QLatin1String("Up");
        }
        if (connected) {
            chosen = std::move(device);
            break;
        }
        if (!chosen)
            chosen = std::move(device);
    }
    freeUPNPDevlist(devices);
    if (!chosen)
        return false;
    m_device = std::move(chosen);
    return true;
}

namespace {

// miniupnpc's reading of a root description into device; false when it
// names no WAN connection service with a control URL.
bool readInto(UPNPUrls& urls, IGDdatas& data, const QByteArray& body, const QByteArray& url, unsigned scopeId)
{
    parserootdesc(body.constData(), int(body.size()), &data);
    if (data.first.servicetype[0] == '\0')
        return false;
    GetUPNPUrls(&urls, &data, url.constData(), scopeId);
    return urls.controlURL != nullptr && urls.controlURL[0] != '\0';
}

} // namespace

std::optional<UpnpClient::Service> UpnpClient::ReadDescription(const QByteArray& body, const QByteArray& url)
{
    Device device;
    if (!readInto(device.urls, device.data, body, url, 0))
        return std::nullopt;
    return Service{QString::fromLatin1(device.data.first.servicetype), QString::fromLatin1(device.urls.controlURL)};
}

std::shared_ptr<UpnpClient::Device> UpnpClient::describe(const QByteArray& url, unsigned scopeId)
{
    const auto fetched = HttpGet(QUrl(QString::fromUtf8(url)), MaxDescriptionBytes, DescriptionWait);
    if (!fetched)
        return nullptr;
    auto device = std::make_shared<Device>();
    if (!readInto(device->urls, device->data, fetched->body, url, scopeId))
        return nullptr;
    const QByteArray lan = fetched->localAddress.toLatin1().left(qsizetype(device->lanAddress.size()) - 1);
    std::copy(lan.begin(), lan.end(), device->lanAddress.begin());
    return device;
}

QString UpnpClient::LanAddress() const
{
    return m_device ? QString::fromLatin1(m_device->lanAddress.data()) : QString();
}

int UpnpClient::ExternalAddress(QString& strAddress) const
{
    if (!m_device)
        return UPNPCOMMAND_INVALID_ARGS;
    const auto answer = action(*m_device, m_exchangeWait, "GetExternalIPAddress", {});
    if (!answer)
        return UPNPCOMMAND_HTTP_ERROR;
    Fields fields(*answer);
    const auto address = fields.value("NewExternalIPAddress");
    strAddress = cut(address, 16);
    return fields.errorCode().value_or(address ? UPNPCOMMAND_SUCCESS : UPNPCOMMAND_UNKNOWN_ERROR);
}

int UpnpClient::AddPortMapping(quint16 externalPort, quint16 internalPort, const QString& internalClient,
                               const QString& description, quint32 leaseSeconds) const
{
    if (!m_device)
        return UPNPCOMMAND_INVALID_ARGS;
    const auto answer = action(*m_device, m_exchangeWait, "AddPortMapping",
                               {{"NewRemoteHost", {}},
                                {"NewExternalPort", number(externalPort)},
                                {"NewProtocol", "TCP"},
                                {"NewInternalPort", number(internalPort)},
                                {"NewInternalClient", internalClient.toLatin1()},
                                {"NewEnabled", "1"},
                                {"NewPortMappingDescription", description.toUtf8()},
                                {"NewLeaseDuration", number(leaseSeconds)}});
    if (!answer)
        return UPNPCOMMAND_HTTP_ERROR;
    return Fields(*answer).errorCode().value_or(UPNPCOMMAND_SUCCESS);
}

int UpnpClient::SpecificEntry(quint16 externalPort, MappingEntry& entry) const
{
    if (!m_device)
        return UPNPCOMMAND_INVALID_ARGS;
    const auto answer = action(*m_device, m_exchangeWait, "GetSpecificPortMappingEntry",
                               {{"NewRemoteHost", {}}, {"NewExternalPort", number(externalPort)}, {"NewProtocol", "TCP"}});
    if (!answer)
        return UPNPCOMMAND_HTTP_ERROR;
    // Cut to the sizes miniupnpc's callers hand it, each with room for its end.
    Fields fields(*answer);
    const auto client = fields.value("NewInternalClient");
    entry.internalClient = cut(client, 16);
    entry.internalPort = cut(fields.value("NewInternalPort"), 6);
    entry.enabled = cut(fields.value("NewEnabled"), 4);
    entry.leaseDuration = cut(fields.value("NewLeaseDuration"), 16);
    return fields.errorCode().value_or(client ? UPNPCOMMAND_SUCCESS : UPNPCOMMAND_UNKNOWN_ERROR);
}

int UpnpClient::DeletePortMapping(quint16 externalPort) const
{
    if (!m_device)
        return UPNPCOMMAND_INVALID_ARGS;
    const auto answer = action(*m_device, m_exchangeWait, "DeletePortMapping",
                               {{"NewRemoteHost", {}}, {"NewExternalPort", number(externalPort)}, {"NewProtocol", "TCP"}});
    if (!answer)
        return UPNPCOMMAND_HTTP_ERROR;
    return Fields(*answer).errorCode().value_or(UPNPCOMMAND_SUCCESS);
}

} // namespace platform
