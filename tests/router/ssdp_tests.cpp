// SSDP discovery through the real miniupnpc, once, inside this process's
// own network namespace: the search goes out on its loopback device only.

#include "fakeigd.h"
#include "fakessdp.h"
#include "netns.h"
#include "routertest.h"

using testing_support::FakeIgd;
using testing_support::FakeSsdp;
using testing_support::RouterRun;
using testing_support::waitFor;

TEST(SsdpDiscovery, FindsTheGatewayThatAnswersTheSearch)
{
    if (!testing_support::PrivateNetworkProblem().isEmpty())
        GTEST_SKIP() << testing_support::PrivateNetworkProblem().toStdString();
    FakeIgd igd;
    FakeSsdp ssdp(igd.rootUrl());
    ASSERT_TRUE(ssdp.isListening());

    // Nothing told: search the LAN, as the program does by default.
    router::RouterConfig config;
    ASSERT_FALSE(config.onlyWhereTold);
    RouterRun run(config);
    run.router->Start();
    run.router->InvitationForwarded({44431});
    ASSERT_TRUE(run.waitForLine(QStringLiteral("Router Port 44431 Forwarded to 4443 (UPnP)")))
        << run.log.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(ssdp.searches().isEmpty());
    // miniupnpc files 203.0.113.7 under reserved addresses; it counts here.
    EXPECT_EQ(run.addresses, QList<QByteArray>{QByteArray::fromHex("CB007107")});
    EXPECT_FALSE(igd.asked(QStringLiteral("GetExternalIPAddress")).isEmpty());
    run.router->Shutdown();
    EXPECT_EQ(igd.asked(QStringLiteral("DeletePortMapping")).size(), 1);
}
