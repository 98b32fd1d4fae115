#pragma once

#include <QString>

#include <QByteArray>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

namespace platform {

// One UPnP Internet Gateway Device, found through miniupnpc. Its root
// description is fetched here, with a bound on its size, and read by
// miniupnpc. Every call blocks (the fetch for at most DescriptionWait, each
// action for at most the exchange wait), so it belongs on a worker thread.
// The actions go out over Qt's socket, on the calling thread, and their
// answers are read by miniupnpc's reader: miniupnpc's own actions wait per
// read, so an answer that trickles in would hold one for ever, and nothing
// could end it. An action whose answer is not whole when the exchange wait
// has passed is given up, its connection closed. Results are miniupnpc's:
// 0 for success, a UPnP error code from the device (718, 725, ...), or a
// negative UPNPCOMMAND_* value when no usable answer came back in time.
class UpnpClient {
public:
    // The miniupnpc codes the router logic tells apart.
    static constexpr int ConflictInMappingEntry = 718;
    static constexpr int OnlyPermanentLeasesSupported = 725;
    // A gateway's root description is a few kilobytes; one larger than this
    // is not read on.
    static constexpr qsizetype MaxDescriptionBytes = 1024 * 1024;
    static constexpr std::chrono::milliseconds DescriptionWait{3000};
    // The longest one action may take, answer included.
    static constexpr std::chrono::milliseconds ExchangeWait{5000};
    // An action's answer is a few hundred bytes; a longer one than this is
    // not read on, and counts as none.
    static constexpr qsizetype MaxActionAnswerBytes = 64 * 1024;

    // What the device's table holds for one external port, as it wrote it.
    struct MappingEntry {
        QString internalClient;
        QString internalPort;
        QString enabled;
        QString leaseDuration; // seconds left; "0": permanent
    };

    struct DiscoverOptions {
        int delayMs = 1000;       // how long to wait for SSDP answers
        QString multicastIf;      // address of the interface to search on; empty: the system's choice
    };

    // The WAN connection service a root description names, as miniupnpc
    // reads it; its control URL made absolute against url.
    struct Service {
        QString serviceType;
        QString controlUrl;
    };
    // Nothing when the description names no such service (with a control URL).
    static std::optional<Service> ReadDescription(const QByteArray& body, const QByteArray& url);

    explicit UpnpClient(std::chrono::milliseconds exchangeWait = ExchangeWait);
    ~UpnpClient();
    UpnpClient(const UpnpClient&) = delete;
    UpnpClient& operator=(const UpnpClient&) = delete;

    // Reads the root description at url (no discovery). False when it cannot
    // be fetched whole within MaxDescriptionBytes and DescriptionWait, or
    // names no WAN connection service.
    bool FromUrl(const QString& url);
    // Searches the LAN with SSDP and takes the first IGD that answers and says
    // it is connected, else the first that answers at all; each description
    // is read as FromUrl reads it. Whether the address counts is for the
    // caller to judge. False when none answered.
    bool Discover(const DiscoverOptions& options);

    // This computer's address on the socket that reached the device.
    QString LanAddress() const;

    // Writes the dotted address the device reports into strAddress.
    int ExternalAddress(QString& strAddress) const;
    // TCP external port -> internalClient:internalPort for leaseSeconds
    // (0: permanent).
    int AddPortMapping(quint16 externalPort, quint16 internalPort, const QString& internalClient,
                       const QString& description, quint32 leaseSeconds) const;
    // Reads the table's entry for TCP externalPort into entry (texts cut
    // to miniupnpc's field sizes); 714 when there is none.
    int SpecificEntry(quint16 externalPort, MappingEntry& entry) const;
    int DeletePortMapping(quint16 externalPort) const;

private:
    struct Device;
    static std::shared_ptr<Device> describe(const QByteArray& url, unsigned scopeId);
    // The SOAP action name of device's WAN connection service with args (in
    // this order), waiting at most wait: the answer's body whatever its
    // status, or nothing when no whole answer with a body came in time.
    static std::optional<QByteArray> action(const Device& device, std::chrono::milliseconds wait, const char* name,
                                            std::initializer_list<std::pair<const char*, QByteArray>> args);
    std::shared_ptr<const Device> m_device;
    std::chrono::milliseconds m_exchangeWait;
};

} // namespace platform
