#include "upnpclient.h"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>

#include "httpfetch.h"

#include <QByteArray>
#include <QUrl>

#include <algorithm>
#include <array>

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

} // namespace

UpnpClient::UpnpClient() = default;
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
    std::unique_ptr<Device> chosen;
    for (const UPNPDev* found = devices; found; found = found->pNext) {
        auto device = describe(QByteArray(found->descURL), found->scope_id);
        if (!device)
            continue;
        if (UPNPIGD_IsConnected(&device->urls, &device->data) == 1) {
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

std::unique_ptr<UpnpClient::Device> UpnpClient::describe(const QByteArray& url, unsigned scopeId)
{
    const auto fetched = HttpGet(QUrl(QString::fromUtf8(url)), MaxDescriptionBytes, DescriptionWait);
    if (!fetched)
        return nullptr;
    auto device = std::make_unique<Device>();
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
    std::array<char, 64> address{}; // miniupnpc writes at most 16 bytes
    const int result = UPNP_GetExternalIPAddress(m_device->urls.controlURL, m_device->data.first.servicetype,
                                                 address.data());
    address.back() = '\0';
    strAddress = QString::fromLatin1(address.data());
    return result;
}

int UpnpClient::AddPortMapping(quint16 externalPort, quint16 internalPort, const QString& internalClient,
                               const QString& description, quint32 leaseSeconds) const
{
    if (!m_device)
        return UPNPCOMMAND_INVALID_ARGS;
    const QByteArray client = internalClient.toLatin1();
    const QByteArray desc = description.toUtf8();
    return UPNP_AddPortMapping(m_device->urls.controlURL, m_device->data.first.servicetype,
                               number(externalPort).constData(), number(internalPort).constData(),
                               client.constData(), desc.constData(), "TCP", nullptr,
                               number(leaseSeconds).constData());
}

int UpnpClient::SpecificEntry(quint16 externalPort, MappingEntry& entry) const
{
    if (!m_device)
        return UPNPCOMMAND_INVALID_ARGS;
    // The sizes miniupnpc writes into, each with room for its end.
    std::array<char, 16> client{};
    std::array<char, 6> port{};
    std::array<char, 80> description{};
    std::array<char, 4> enabled{};
    std::array<char, 16> lease{};
    const int result = UPNP_GetSpecificPortMappingEntry(
        m_device->urls.controlURL, m_device->data.first.servicetype, number(externalPort).constData(), "TCP",
        nullptr, client.data(), port.data(), description.data(), enabled.data(), lease.data());
    const auto text = [](auto& field) {
        field.back() = '\0';
        return QString::fromLatin1(field.data());
    };
    entry.internalClient = text(client);
    entry.internalPort = text(port);
    entry.enabled = text(enabled);
    entry.leaseDuration = text(lease);
    return result;
}

int UpnpClient::DeletePortMapping(quint16 externalPort) const
{
    if (!m_device)
        return UPNPCOMMAND_INVALID_ARGS;
    return UPNP_DeletePortMapping(m_device->urls.controlURL, m_device->data.first.servicetype,
                                  number(externalPort).constData(), "TCP", nullptr);
}

} // namespace platform
