#include "upnpclient.h"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>

#include <QByteArray>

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
    auto device = std::make_unique<Device>();
    const QByteArray rootUrl = url.toUtf8();
    if (UPNP_GetIGDFromUrl(rootUrl.constData(), &device->urls, &device->data, device->lanAddress.data(),
                           int(device->lanAddress.size())) != 1
        || device->data.first.servicetype[0] == '\0' || device->urls.controlURL == nullptr)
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
    auto device = std::make_unique<Device>();
    // 1: connected IGD; 2: an IGD that is not connected or whose address
    // miniupnpc finds reserved; 3: some other UPnP device, of no use here.
    const int found = UPNP_GetValidIGD(devices, &device->urls, &device->data, device->lanAddress.data(),
                                       int(device->lanAddress.size()));
    freeUPNPDevlist(devices);
    if (found != 1 && found != 2)
        return false;
    m_device = std::move(device);
    return true;
}

bool UpnpClient::IsOpen() const
{
    return m_device != nullptr;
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

int UpnpClient::DeletePortMapping(quint16 externalPort) const
{
    if (!m_device)
        return UPNPCOMMAND_INVALID_ARGS;
    return UPNP_DeletePortMapping(m_device->urls.controlURL, m_device->data.first.servicetype,
                                  number(externalPort).constData(), "TCP", nullptr);
}

} // namespace platform
