#pragma once

#include "answers.h"
#include "clock.h"
#include "routerconfig.h"
#include "platform/natpmpclient.h"
#include "platform/upnpclient.h"

#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

namespace router {

// The conversation with the router, on the worker thread: UPnP first, then
// NAT-PMP when no IGD answers. Every call blocks for as long as the
// libraries let it. The IGD found is kept for the later requests, and so
// is each forwarding the router confirmed: only those are ever removed.
class Session {
public:

    explicit Session(RouterConfig config);
    ~Session();

    // Looks for the IGD again, then asks the external address (NAT-PMP when
    // no IGD answers).
    AddressAnswer ExternalAddress();
    // TCP externalPort -> this computer's internalPort, description
    // "Ostrel". A UPnP router that only takes permanent leases (725) is asked
    // again with lease 0; a conflict (718) is read back: an entry that leads
    // to this computer's address and internalPort is ours (with the lease
    // the table gives it), any other is another computer's and left.
    // A UPnP success counts only once the router's table
    // (GetSpecificPortMappingEntry) shows the entry forwarding to this
    // computer's address and internalPort; otherwise it is Refused. With
    // freshLook (a try after one that no router answered) the IGD is looked
    // for afresh first, as a restarted router may be found only anew.
    MapAnswer Forward(quint16 externalPort, quint16 internalPort, quint32 lease, bool freshLook = false);
    // Removes the forwarding of externalPort if the router confirmed it and
    // it is still held, through the protocol that made it; nothing
    // otherwise. UPnP: only if the router's table still shows the entry
    // leading to this computer's address and internalPort (after a restart
    // the router may have given the port to another computer). NAT-PMP
    // removes by the private port (RFC 6886 3.4: public port and lifetime
    // 0), which holds only what this run was granted. A NAT-PMP removal
    // waits until deadline at the latest.
    void Remove(quint16 externalPort, quint16 internalPort, Deadline deadline);
    // An announcement of the NAT-PMP gateway, received at receivedAt: true
    // when it tells of a change since the gateway's last word (an answer or
    // an announcement; AnnouncementShowsChange), and from now on it is that
    // last word. Asks nothing, and keeps what the gateway confirmed to be
    // removed at the end: anyone can send an announcement, and the
    // forwardings asked again after one are held anew as they are answered.
    bool Announcement(quint32 epoch, quint32 publicAddress, TimePoint receivedAt);

private:
    bool findIgd();
    // Looks for the IGD afresh; when none answers, keeps the one found
    // before, for removing what it holds.
    void lookAgain();
    void hold(quint16 externalPort, const MapAnswer& answer);
    bool mayAskNatPmp() const;
    Deadline natpmpDeadline() const;
    // Notes the epoch of a NAT-PMP answer; true when it says the gateway
    // restarted since the answer before.
    bool gatewayRestarted(const platform::NatPmpClient::Answer& reply);
    // Notes the gateway's epoch heard at at; true when, by the epoch before,
    // the gateway restarted.
    bool noteEpoch(quint32 epoch, TimePoint at);

    RouterConfig m_config;
    std::unique_ptr<platform::UpnpClient> m_igd;
    bool m_igdLooked = false;
    std::map<quint16, Protocol> m_held; // external port -> protocol, as confirmed
    struct Epoch {
        quint32 seconds = 0;
        TimePoint at;
    };
    std::optional<Epoch> m_epoch; // of the gateway's last word
    std::optional<quint32> m_natpmpAddress; // the public address the gateway last gave
};

} // namespace router
