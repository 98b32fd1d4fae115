#include "upnpclient.h"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>

#include "httpfetch.h"

#include <QByteArray>
#include <QUrl>

#include <algorithm>
#include <array>
#include <functional>
#include <future>
#include <thread>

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

// What call returns, if it returns within wait; nothing otherwise. The call
// runs on a thread of its own, which is left to end by itself when the
// wait runs out: everything it touches must be its own (copied or shared).
template <typename Result>
std::optional<Result> within(std::chrono::milliseconds wait, std::function<Result()> call)
{
    auto done = std::make_shared<std::promise<Result>>();
    std::future<Result> result = done->get_future();
    std::thread([done, call = std::move(call)] { done->set_value(call()); }).detach();
    if (result.wait_for(wait) != std::future_status::ready)
        return std::nullopt;
    return result.get();
}

} // namespace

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
        const auto connected = within<int>(m_exchangeWait, [device] {
            return UPNPIGD_IsConnected(&device->urls, &device->data);
        });
        if (connected == 1) {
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
    struct Answer {
        int result = UPNPCOMMAND_HTTP_ERROR;
        std::array<char, 64> address{}; // miniupnpc writes at most 16 bytes
    };
    const auto answer = within<Answer>(m_exchangeWait, [device = m_device] {
        Answer out;
        out.result = UPNP_GetExternalIPAddress(device->urls.controlURL, device->data.first.servicetype,
                                               out.address.data());
        out.address.back() = '\0';
        return out;
    });
    if (!answer)
        return UPNPCOMMAND_HTTP_ERROR;
    strAddress = QString::fromLatin1(answer->address.data());
    return answer->result;
}

int UpnpClient::AddPortMapping(quint16 externalPort, quint16 internalPort, const QString& internalClient,
                               const QString& description, quint32 leaseSeconds) const
{
    if (!m_device)
        return UPNPCOMMAND_INVALID_ARGS;
    const QByteArray client = internalClient.toLatin1();
    const QByteArray desc = description.toUtf8();
    return within<int>(m_exchangeWait, [device = m_device, external = number(externalPort),
                                        internal = number(internalPort), client, desc,
                                        lease = number(leaseSeconds)] {
               return UPNP_AddPortMapping(device->urls.controlURL, device->data.first.servicetype,
                                          external.constData(), internal.constData(), client.constData(),
                                          desc.constData(), "TCP", nullptr, lease.constData());
           })
        .value_or(UPNPCOMMAND_HTTP_ERROR);
}

int UpnpClient::SpecificEntry(quint16 externalPort, MappingEntry& entry) const
{
    if (!m_device)
        return UPNPCOMMAND_INVALID_ARGS;
    // The sizes miniupnpc writes into, each with room for its end.
    struct Answer {
        int result = UPNPCOMMAND_HTTP_ERROR;
        std::array<char, 16> client{};
        std::array<char, 6> port{};
        std::array<char, 80> description{};
        std::array<char, 4> enabled{};
        std::array<char, 16> lease{};
    };
    const auto answer = within<Answer>(m_exchangeWait, [device = m_device, external = number(externalPort)] {
        Answer out;
        out.result = UPNP_GetSpecificPortMappingEntry(
            device->urls.controlURL, device->data.first.servicetype, external.constData(), "TCP", nullptr,
            out.client.data(), out.port.data(), out.description.data(), out.enabled.data(), out.lease.data());
        return out;
    });
    if (!answer)
        return UPNPCOMMAND_HTTP_ERROR;
    const auto text = [](auto field) {
        field.back() = '\0';
        return QString::fromLatin1(field.data());
    };
    entry.internalClient = text(answer->client);
    entry.internalPort = text(answer->port);
    entry.enabled = text(answer->enabled);
    entry.leaseDuration = text(answer->lease);
    return answer->result;
}

int UpnpClient::DeletePortMapping(quint16 externalPort) const
{
    if (!m_device)
        return UPNPCOMMAND_INVALID_ARGS;
    return within<int>(m_exchangeWait, [device = m_device, external = number(externalPort)] {
               return UPNP_DeletePortMapping(device->urls.controlURL, device->data.first.servicetype,
                                             external.constData(), "TCP", nullptr);
           })
        .value_or(UPNPCOMMAND_HTTP_ERROR);
}

} // namespace platform
