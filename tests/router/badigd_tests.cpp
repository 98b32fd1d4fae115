// IGDs that answer badly or not at all: each ends in its log line or in
// silence, and none holds up the thread the router lives on or its end.

#include "routertest.h"

#include <QElapsedTimer>
#include <QTimer>

using testing_support::FakeIgd;
using testing_support::RouterRun;
using testing_support::waitFor;

namespace {

// How late a 20 ms timer fires while the router is busy, in ms.
qint64 timerLateness(int rounds)
{
    qint64 worst = 0;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        bool fired = false;
        QTimer::singleShot(20, [&] { fired = true; });
        waitFor([&] { return fired; });
        worst = std::max(worst, clock.elapsed() - 20);
    }
    return worst;
}

} // namespace

TEST(RouterBadIgd, BrokenDescriptionsAreNoRouter)
{
    const struct {
        const char* name;
        FakeIgd::Description description;
        const char* logLine;
    } rows[] = {
        {"100 MB announced", FakeIgd::Description::Endless, "Router Port 44431 Not Forwarded: no router answered"},
        {"malformed XML", FakeIgd::Description::Malformed, "Router Port 44431 Not Forwarded: no router answered"},
        {"huge unclosed XML", FakeIgd::Description::HugeUnclosed,
         "Router Port 44431 Not Forwarded: no router answered"},
        {"description not found", FakeIgd::Description::NotFound,
         "Router Port 44431 Not Forwarded: no router answered"},
        // Whole, but past the size any gateway's description has: not read.
        {"huge XML", FakeIgd::Description::Huge, "Router Port 44431 Not Forwarded: no router answered"},
        // Large, within the bound: read to its end, and the service found.
        {"large XML", FakeIgd::Description::Large, "Router Port 44431 Forwarded to 4443 (UPnP)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeIgd igd;
        igd.configure([&](FakeIgd::Behaviour& b) { b.description = row.description; });
        RouterRun run(testing_support::igdOnly(igd));
        run.router->Start();
        run.router->InvitationForwarded({44431});
        ASSERT_TRUE(run.waitForLine(QString::fromLatin1(row.logLine))) << run.log.lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_GE(igd.descriptionRequests(), 1);
        EXPECT_EQ(run.log.lines.size(), 1);
        run.router->Shutdown();
        const bool usable = row.description == FakeIgd::Description::Large;
        EXPECT_EQ(run.addresses.size(), usable ? 1 : 0);
        EXPECT_LT(igd.descriptionBytesSent(), 32 * 1024 * 1024) << "read no further than the bound";
        EXPECT_EQ(igd.asked(QStringLiteral("AddPortMapping")).size(), usable ? 1 : 0);
    }
}

TEST(RouterBadIgd, SoapFaultOnTheAddressIsSilence)
{
    FakeIgd igd;
    igd.configure([&](FakeIgd::Behaviour& b) { b.soapHttpStatus = 500; });
    RouterRun run(testing_support::igdOnly(igd));
    run.router->Start();
    ASSERT_TRUE(run.waitForAddressAnswer());
    EXPECT_EQ(igd.asked(QStringLiteral("GetExternalIPAddress")).size(), 1);
    EXPECT_TRUE(run.addresses.isEmpty());
    EXPECT_TRUE(run.log.lines.isEmpty());
}

TEST(RouterBadIgd, AnIgdThatNeverAnswersHoldsUpNothing)
{
    FakeIgd igd;
    igd.configure([&](FakeIgd::Behaviour& b) { b.silent = true; });
    RouterRun run(testing_support::igdOnly(igd));
    run.router->Start();
    run.router->InvitationForwarded({44431});
    ASSERT_TRUE(waitFor([&] { return igd.connections() > 0; }));
    EXPECT_LT(timerLateness(10), 100) << "the router's thread must stay free while the IGD is silent";
    QElapsedTimer clock;
    clock.start();
    run.router->Shutdown();
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_TRUE(run.addresses.isEmpty());
    // Nothing was forwarded, so nothing is said about it.
    EXPECT_TRUE(run.log.lines.isEmpty());
}

TEST(RouterBadIgd, ShutdownGivesUpWithinTwoSecondsWhenTheRemovalHangs)
{
    FakeIgd igd;
    RouterRun run(testing_support::igdOnly(igd));
    run.router->InvitationForwarded({44431});
    ASSERT_TRUE(run.waitForLine(QStringLiteral("Router Port 44431 Forwarded to 4443 (UPnP)")));
    igd.configure([&](FakeIgd::Behaviour& b) { b.silent = true; });
    // The IGD now takes the removal and never answers it.
    QElapsedTimer clock;
    clock.start();
    run.router->Shutdown();
    const qint64 took = clock.elapsed();
    EXPECT_GE(took, 1400);
    EXPECT_LT(took, 2000);
}
