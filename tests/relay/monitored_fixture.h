#pragma once

// A relay with one monitored channel open to a BOS server whose address is
// already known, the user's external address learned on it.

#include "fixtures.h"
#include "relay_fixture.h"

#include <memory>

namespace monitored {

// The user's own information naming 203.0.113.7 as the external address.
inline QByteArray ownInfo()
{
    return fixtures::OwnInfo("CB 00 71 07");
}

// The reference invitation as the relay passes it on with that address and
// Replace Port 44431.
inline QByteArray rewrittenInvitation()
{
    return fixtures::Patch(fixtures::Patch(fixtures::ReferenceInvitation(), 75, "CB 00 71 07"), 83, "AD 8F");
}

} // namespace monitored

// A monitored channel to a BOS server whose address is already known.
class MonitoredTest : public RelayTest {
protected:
    void SetUp() override
    {
        RelayTest::SetUp();
        relay->NewListen(bos.address(), true);
        rendezvous.lngReplacePort = 44431;
        client = openClient(1, bos);
        ASSERT_TRUE(testing_support::waitFor([&] { return log.countOf(line(1, " Created")) == 1; }));
        bos.conn(0)->write(monitored::ownInfo());
        ASSERT_TRUE(client->waitForBytes(monitored::ownInfo().size()));
        ASSERT_EQ(rendezvous.serviceAddresses, QList<QByteArray>{fixtures::Hex("CB 00 71 07")});
        ASSERT_EQ(rendezvous.MyIP(), fixtures::Hex("CB 00 71 07"));
        client->data.clear();
    }

    testing_support::FakeServer bos;
    std::unique_ptr<testing_support::Client> client;
};
