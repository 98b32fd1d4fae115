#pragma once

#include <QString>

#include <memory>

namespace platform {

// One UPnP Internet Gateway Device, found through miniupnpc. Every call
// blocks (miniupnpc's own socket time-outs bound it to a few seconds), so
// it belongs on a worker thread. Results are miniupnpc's: 0 for success, a
// UPnP error code from the device (718, 725, ...), or a negative
// UPNPCOMMAND_* value when no usable answer came back.
class UpnpClient {
public:
    // The miniupnpc codes the router logic tells apart.
    static constexpr int ConflictInMappingEntry = 718;
    static constexpr int OnlyPermanentLeasesSupported = 725;

    struct DiscoverOptions {
        int delayMs = 1000;       // how long to wait for SSDP answers
        QString multicastIf;      // address of the interface to search on; empty: the system's choice
    };

    UpnpClient();
    ~UpnpClient();
    UpnpClient(const UpnpClient&) = delete;
    UpnpClient& operator=(const UpnpClient&) = delete;

    // Reads the root description at url (no discovery). False when it cannot
    // be fetched or names no WAN connection service.
    bool FromUrl(const QString& url);
    // Searches the LAN with SSDP and takes the first IGD that answers, also
    // one that reports itself not connected (miniupnpc also files an IGD
    // whose external address lies in a reserved range there): whether the
    // address counts is for the caller to judge. False when none answered.
    bool Discover(const DiscoverOptions& options);
    bool IsOpen() const;

    // This computer's address on the socket that reached the device.
    QString LanAddress() const;

    // Writes the dotted address the device reports into strAddress.
    int ExternalAddress(QString& strAddress) const;
    // TCP external port -> internalClient:internalPort for leaseSeconds
    // (0: permanent).
    int AddPortMapping(quint16 externalPort, quint16 internalPort, const QString& internalClient,
                       const QString& description, quint32 leaseSeconds) const;
    int DeletePortMapping(quint16 externalPort) const;

private:
    struct Device;
    std::unique_ptr<Device> m_device;
};

} // namespace platform
