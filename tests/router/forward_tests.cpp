// Port forwarding on a UPnP IGD: the request, renewals, removals and the
// router's refusals.

#include "routertest.h"

#include <QElapsedTimer>

using testing_support::FakeIgd;
using testing_support::RouterRun;
using testing_support::waitFor;

namespace {

const QString Add = QStringLiteral("AddPortMapping");
const QString Delete = QStringLiteral("DeletePortMapping");

QString line(const char* text)
{
    return QString::fromLatin1(text);
}

} // namespace

TEST(RouterForward, AnInvitationsPortIsForwardedTo4443OfThisComputer)
{
    FakeIgd igd;
    RouterRun run(testing_support::igdOnly(igd));
    run.router->InvitationForwarded({44431});
    ASSERT_TRUE(run.waitForLine(line("Router Port 44431 Forwarded to 4443 (UPnP)")));
    ASSERT_EQ(igd.asked(Add).size(), 1);
    const auto args = igd.asked(Add).first().args;
    EXPECT_EQ(args.value(QStringLiteral("NewExternalPort")), line("44431"));
    EXPECT_EQ(args.value(QStringLiteral("NewInternalPort")), line("4443"));
    EXPECT_EQ(args.value(QStringLiteral("NewInternalClient")), line("127.0.0.1")); // the socket's local address
    EXPECT_EQ(args.value(QStringLiteral("NewProtocol")), line("TCP"));
    EXPECT_EQ(args.value(QStringLiteral("NewPortMappingDescription")), line("Ostrel"));
    EXPECT_EQ(args.value(QStringLiteral("NewLeaseDuration")), line("3600"));
    EXPECT_EQ(run.router->ForwardedPorts(), QList<quint16>{44431});

    // The same port again, and an invitation without a 4443 offer: nothing
    // new is sent (a request would have moved the stage on at once).
    run.router->InvitationForwarded({44431});
    run.router->InvitationForwarded({});
    EXPECT_EQ(run.router->StageOf(44431), router::ForwardStage::Forwarded);
    EXPECT_EQ(igd.asked(Add).size(), 1);

    QElapsedTimer clock;
    clock.start();
    run.router->Shutdown();
    EXPECT_LT(clock.elapsed(), 2000);
    ASSERT_EQ(igd.asked(Delete).size(), 1);
    EXPECT_EQ(igd.asked(Delete).first().args.value(QStringLiteral("NewExternalPort")), line("44431"));
    EXPECT_EQ(igd.asked(Delete).first().args.value(QStringLiteral("NewProtocol")), line("TCP"));
    EXPECT_EQ(run.log.countOf(line("Router Port 44431 Forwarded to 4443 (UPnP)")), 1);
}

TEST(RouterForward, RenewedAtHalfTheLeaseWithoutANewLine)
{
    FakeIgd igd;
    RouterRun run(testing_support::igdOnly(igd));
    run.router->InvitationForwarded({5000});
    ASSERT_TRUE(run.waitForStage(5000, router::ForwardStage::Forwarded));
    for (int renewal = 1; renewal <= 2; ++renewal) {
        SCOPED_TRACE(renewal);
        EXPECT_EQ(run.time.NextDue(), std::chrono::milliseconds(std::chrono::seconds(1800)));
        run.time.Advance(std::chrono::seconds(1799));
        EXPECT_EQ(run.router->StageOf(5000), router::ForwardStage::Forwarded) << "not yet due";
        run.time.Advance(std::chrono::seconds(1));
        EXPECT_EQ(run.router->StageOf(5000), router::ForwardStage::Renewing);
        EXPECT_EQ(run.router->ForwardedPorts(), QList<quint16>{5000}) << "it counts while it is renewed";
        ASSERT_TRUE(run.waitForStage(5000, router::ForwardStage::Forwarded));
        EXPECT_EQ(igd.asked(Add).size(), renewal + 1);
    }
    for (const auto& action : igd.asked(Add))
        EXPECT_EQ(action.args.value(QStringLiteral("NewLeaseDuration")), line("3600"));
    EXPECT_EQ(run.log.lines, QStringList{line("Router Port 5000 Forwarded to 4443 (UPnP)")});
}

TEST(RouterForward, RefusalsEndInTheirLineAndAreNotAskedAgain)
{
    struct Row {
        const char* name;
        int fault;
        const char* logLine;
    };
    const Row rows[] = {
        {"port forwarded to another computer", 718, "Router Port 44431 Not Forwarded: in use by another computer"},
        {"action not authorised", 606, "Router Port 44431 Not Forwarded: refused by the router"},
        {"no ports left", 728, "Router Port 44431 Not Forwarded: refused by the router"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeIgd igd;
        igd.configure([&](FakeIgd::Behaviour& b) { b.addFault = row.fault; });
        RouterRun run(testing_support::igdOnly(igd));
        run.router->InvitationForwarded({44431});
        ASSERT_TRUE(run.waitForLine(line(row.logLine)));
        EXPECT_EQ(run.router->StageOf(44431), router::ForwardStage::Refused);
        EXPECT_EQ(run.time.Pending(), 0u) << "no retry is timed";
        run.time.Advance(std::chrono::hours(24));
        run.router->InvitationForwarded({44431});
        EXPECT_EQ(run.router->StageOf(44431), router::ForwardStage::Refused);
        EXPECT_TRUE(run.router->ForwardedPorts().isEmpty());
        run.router->Shutdown();
        EXPECT_EQ(igd.asked(Add).size(), 1);
        EXPECT_TRUE(igd.asked(Delete).isEmpty()) << "nothing was made, nothing is removed";
        EXPECT_EQ(run.log.lines, QStringList{line(row.logLine)});
    }
}

TEST(RouterForward, ARouterThatDoesNotAnswerIsAskedAgainLessAndLessOften)
{
    struct Row {
        const char* name;
        int httpStatus; // 0: no IGD at all behind the address
    };
    const Row rows[] = {
        {"HTTP error without a body", 503},
        {"HTTP not found", 404},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeIgd igd;
        igd.configure([&](FakeIgd::Behaviour& b) { b.soapHttpStatus = row.httpStatus; });
        RouterRun run(testing_support::igdOnly(igd));
        run.router->InvitationForwarded({44431});
        ASSERT_TRUE(run.waitForStage(44431, router::ForwardStage::WillRetry));
        EXPECT_EQ(run.log.lines, QStringList{line("Router Port 44431 Not Forwarded: no router answered")});
        // A minute, then twice as long each time.
        for (int minutes : {1, 2, 4, 8}) {
            SCOPED_TRACE(minutes);
            const qsizetype asked = igd.asked(Add).size();
            ASSERT_EQ(run.time.NextDue(), std::chrono::milliseconds(std::chrono::minutes(minutes)));
            run.time.Advance(std::chrono::minutes(minutes) - std::chrono::seconds(1));
            run.router->InvitationForwarded({44431}); // an invitation does not hurry it
            EXPECT_EQ(run.router->StageOf(44431), router::ForwardStage::WillRetry);
            run.time.Advance(std::chrono::seconds(1));
            EXPECT_EQ(run.router->StageOf(44431), router::ForwardStage::Asking);
            ASSERT_TRUE(run.waitForStage(44431, router::ForwardStage::WillRetry));
            EXPECT_EQ(igd.asked(Add).size(), asked + 1);
        }
        // The router is back: the next try forwards, and says so once.
        igd.configure([](FakeIgd::Behaviour& b) { b.soapHttpStatus = 0; });
        run.time.Advance(std::chrono::minutes(16));
        ASSERT_TRUE(run.waitForStage(44431, router::ForwardStage::Forwarded));
        EXPECT_EQ(run.router->ForwardedPorts(), QList<quint16>{44431});
        EXPECT_EQ(run.log.lines, (QStringList{line("Router Port 44431 Not Forwarded: no router answered"),
                                              line("Router Port 44431 Forwarded to 4443 (UPnP)")}));
        EXPECT_EQ(run.time.NextDue(), std::chrono::milliseconds(std::chrono::seconds(1800)));
        run.router->Shutdown();
        EXPECT_EQ(igd.asked(Delete).size(), 1);
    }
}

TEST(RouterForward, ARouterThatWasAwayIsLookedForAgainAtTheRetry)
{
    FakeIgd igd;
    igd.configure([](FakeIgd::Behaviour& b) { b.description = FakeIgd::Description::NotFound; });
    RouterRun run(testing_support::igdOnly(igd));
    run.router->InvitationForwarded({44431});
    ASSERT_TRUE(run.waitForStage(44431, router::ForwardStage::WillRetry));
    // Back from its restart: the retry reads its description anew.
    igd.configure([](FakeIgd::Behaviour& b) { b.description = FakeIgd::Description::Normal; });
    run.time.Advance(std::chrono::minutes(1));
    ASSERT_TRUE(run.waitForStage(44431, router::ForwardStage::Forwarded));
    EXPECT_EQ(igd.descriptionRequests(), 2);
    EXPECT_EQ(run.log.lines, (QStringList{line("Router Port 44431 Not Forwarded: no router answered"),
                                          line("Router Port 44431 Forwarded to 4443 (UPnP)")}));
}

TEST(RouterForward, PermanentLeasesOnlyGetLeaseZeroAndNoRenewal)
{
    FakeIgd igd;
    igd.configure([&](FakeIgd::Behaviour& b) { b.addFault = 725; });
    igd.configure([&](FakeIgd::Behaviour& b) { b.faultOnlyTimedLease = true; });
    RouterRun run(testing_support::igdOnly(igd));
    run.router->InvitationForwarded({44431});
    ASSERT_TRUE(run.waitForLine(line("Router Port 44431 Forwarded to 4443 (UPnP)")));
    EXPECT_EQ(run.time.Pending(), 0u) << "no renewal is timed";
    run.time.Advance(std::chrono::hours(24));
    EXPECT_EQ(run.router->StageOf(44431), router::ForwardStage::Forwarded);
    ASSERT_EQ(igd.asked(Add).size(), 2);
    EXPECT_EQ(igd.asked(Add).at(0).args.value(QStringLiteral("NewLeaseDuration")), line("3600"));
    EXPECT_EQ(igd.asked(Add).at(1).args.value(QStringLiteral("NewLeaseDuration")), line("0"));
    run.router->Shutdown();
    EXPECT_EQ(igd.asked(Delete).size(), 1);
}

TEST(RouterForward, ANewReplacePortRemovesTheOldForwarding)
{
    FakeIgd igd;
    RouterRun run(testing_support::igdOnly(igd));
    run.setReplacePort(44431);
    run.router->InvitationForwarded({44431});
    ASSERT_TRUE(run.waitForLine(line("Router Port 44431 Forwarded to 4443 (UPnP)")));
    run.setReplacePort(44432);
    ASSERT_TRUE(waitFor([&] { return igd.asked(Delete).size() == 1; }));
    EXPECT_EQ(igd.asked(Delete).first().args.value(QStringLiteral("NewExternalPort")), line("44431"));
    EXPECT_TRUE(run.router->ForwardedPorts().isEmpty());
    run.router->InvitationForwarded({44432});
    ASSERT_TRUE(run.waitForLine(line("Router Port 44432 Forwarded to 4443 (UPnP)")));
    run.router->Shutdown();
    ASSERT_EQ(igd.asked(Delete).size(), 2);
    EXPECT_EQ(igd.asked(Delete).at(1).args.value(QStringLiteral("NewExternalPort")), line("44432"));
}

TEST(RouterForward, ChangedWhileTheRequestIsUnderWayIsRemovedOnceAnswered)
{
    FakeIgd igd;
    RouterRun run(testing_support::igdOnly(igd));
    run.setReplacePort(44431);
    run.router->InvitationForwarded({44431});
    run.setReplacePort(44432); // before the answer can have come back
    ASSERT_TRUE(waitFor([&] { return igd.asked(Delete).size() == 1; }));
    EXPECT_EQ(igd.asked(Add).size(), 1);
    EXPECT_TRUE(run.router->ForwardedPorts().isEmpty());
    EXPECT_TRUE(run.log.lines.isEmpty());
}

TEST(RouterForward, OffRemovesAndAsksNothingFurtherButStillAsksTheAddress)
{
    FakeIgd igd;
    auto config = testing_support::igdOnly(igd);
    config.reaskAfter = std::chrono::milliseconds(0);
    RouterRun run(config);
    run.router->InvitationForwarded({44431});
    ASSERT_TRUE(run.waitForLine(line("Router Port 44431 Forwarded to 4443 (UPnP)")));
    run.setForwarding(false);
    ASSERT_TRUE(waitFor([&] { return igd.asked(Delete).size() == 1; }));
    const auto addressAsks = igd.asked(QStringLiteral("GetExternalIPAddress")).size();
    run.router->InvitationForwarded({44431});
    EXPECT_FALSE(run.router->StageOf(44431).has_value()) << "nothing is asked for the port";
    ASSERT_TRUE(waitFor([&] { return igd.asked(QStringLiteral("GetExternalIPAddress")).size() > addressAsks; }));
    ASSERT_TRUE(run.waitForAddressAnswer());
    EXPECT_EQ(igd.asked(Add).size(), 1);
    run.router->Shutdown();
    EXPECT_EQ(igd.asked(Delete).size(), 1);

    // On again: the next invitation forwards anew.
    RouterRun again(config);
    again.setForwarding(false);
    again.setForwarding(true);
    again.router->InvitationForwarded({44433});
    ASSERT_TRUE(again.waitForLine(line("Router Port 44433 Forwarded to 4443 (UPnP)")));
}

TEST(RouterForward, ForwardedOnlyWhenTheRoutersTableSaysSo)
{
    struct Row {
        const char* name;
        FakeIgd::AddReply reply;
        const char* storedAs;
        bool noSpecificEntry;
        const char* logLine;
    };
    const Row rows[] = {
        {"accepted and stored as asked", FakeIgd::AddReply::Accept, "", false,
         "Router Port 44431 Forwarded to 4443 (UPnP)"},
        {"HTTP 500 with an HTML page", FakeIgd::AddReply::HtmlError, "", false,
         "Router Port 44431 Not Forwarded: refused by the router"},
        {"fault with a misspelt errorcode", FakeIgd::AddReply::MisspeltFault, "", false,
         "Router Port 44431 Not Forwarded: refused by the router"},
        {"stored for another computer", FakeIgd::AddReply::StoreElsewhere, "192.168.1.50:4443", false,
         "Router Port 44431 Not Forwarded: refused by the router"},
        {"stored for another port of this computer", FakeIgd::AddReply::StoreElsewhere, "127.0.0.1:4444", false,
         "Router Port 44431 Not Forwarded: refused by the router"},
        {"the table cannot be read", FakeIgd::AddReply::Accept, "", true,
         "Router Port 44431 Not Forwarded: refused by the router"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeIgd igd;
        igd.configure([&](FakeIgd::Behaviour& b) {
            b.addReply = row.reply;
            b.storedAs = QString::fromLatin1(row.storedAs);
            b.noSpecificEntry = row.noSpecificEntry;
        });
        RouterRun run(testing_support::igdOnly(igd));
        run.router->InvitationForwarded({44431});
        ASSERT_TRUE(waitFor([&] { return !run.log.lines.isEmpty(); }));
        EXPECT_EQ(run.log.lines, QStringList{line(row.logLine)});
        const bool ours = row.reply == FakeIgd::AddReply::Accept && !row.noSpecificEntry;
        EXPECT_EQ(run.router->ForwardedPorts().size(), ours ? 1 : 0);
        run.router->Shutdown();
        // What the router did not confirm as this computer's is never removed.
        EXPECT_EQ(igd.asked(Delete).size(), ours ? 1 : 0);
        if (row.reply == FakeIgd::AddReply::StoreElsewhere) {
            EXPECT_EQ(igd.entries().value(QStringLiteral("44431")), QString::fromLatin1(row.storedAs));
        }
    }
}

TEST(RouterForward, ARequestUnansweredAtTheEndIsRemovedOnlyIfItSucceeded)
{
    struct Row {
        const char* name;
        int fault;
        int delayMs;
        int deletes;
    };
    const Row rows[] = {
        {"answered 718 during the exit's wait", 718, 600, 0},
        {"refused during the exit's wait", 606, 600, 0},
        {"accepted during the exit's wait", 0, 600, 1},
        {"answered after the exit's wait", 0, 2500, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeIgd igd;
        igd.configure([&](FakeIgd::Behaviour& b) {
            b.addFault = row.fault;
            b.addDelayMs = row.delayMs;
        });
        RouterRun run(testing_support::igdOnly(igd));
        run.router->InvitationForwarded({44431});
        ASSERT_TRUE(waitFor([&] { return igd.asked(Add).size() == 1; }));
        QElapsedTimer clock;
        clock.start();
        run.router->Shutdown();
        EXPECT_LT(clock.elapsed(), 2000);
        if (row.delayMs < 1000) {
            EXPECT_GE(clock.elapsed(), row.delayMs - 100) << "the answer was waited for";
        }
        // A request still unanswered after the wait is given up with its
        // connection when the router ends, so that no thread of it runs
        // into the end of the process: no check of the table follows it,
        // and no removal.
        testing_support::settle(100); // a removal would have been asked for by now; none may come later
        if (row.delayMs > 1000) {
            EXPECT_TRUE(igd.asked(QStringLiteral("GetSpecificPortMappingEntry")).isEmpty());
        }
        EXPECT_EQ(igd.asked(Delete).size(), row.deletes);
        EXPECT_TRUE(run.log.lines.isEmpty());
    }
}

TEST(RouterForward, ARenewalNobodyAnswersKeepsTheForwardingAndIsAskedAgainSoon)
{
    FakeIgd igd;
    RouterRun run(testing_support::igdOnly(igd));
    run.router->InvitationForwarded({44431});
    ASSERT_TRUE(run.waitForStage(44431, router::ForwardStage::Forwarded));
    igd.configure([](FakeIgd::Behaviour& b) { b.soapHttpStatus = 503; });
    run.time.Advance(std::chrono::minutes(30));
    ASSERT_TRUE(run.waitForStage(44431, router::ForwardStage::RenewalOverdue));
    EXPECT_EQ(run.router->ForwardedPorts(), QList<quint16>{44431});
    // Not half an hour later, when the lease would be over: after a minute.
    EXPECT_EQ(run.time.NextDue(), std::chrono::milliseconds(std::chrono::minutes(1)));
    igd.configure([](FakeIgd::Behaviour& b) { b.soapHttpStatus = 0; });
    run.time.Advance(std::chrono::minutes(1));
    ASSERT_TRUE(run.waitForStage(44431, router::ForwardStage::Forwarded));
    EXPECT_EQ(igd.asked(Add).size(), 3);
    EXPECT_EQ(igd.asked(QStringLiteral("GetSpecificPortMappingEntry")).size(), 2);
    EXPECT_EQ(run.time.NextDue(), std::chrono::milliseconds(std::chrono::seconds(1800)));
    EXPECT_EQ(run.router->ForwardedPorts(), QList<quint16>{44431});
    EXPECT_EQ(run.log.lines, QStringList{line("Router Port 44431 Forwarded to 4443 (UPnP)")});
    run.router->Shutdown();
    EXPECT_EQ(igd.asked(Delete).size(), 1);
}

TEST(RouterForward, AnAnswerThatTricklesInCountsAsNoneAndIsAskedAgain)
{
    FakeIgd igd;
    // A byte every 0.3 s: each read of the library's is soon satisfied, the
    // whole answer would take minutes.
    igd.configure([](FakeIgd::Behaviour& b) { b.addTrickleMs = 300; });
    auto config = testing_support::igdOnly(igd);
    config.upnpWait = std::chrono::milliseconds(1000);
    RouterRun run(config);
    QElapsedTimer clock;
    clock.start();
    run.router->InvitationForwarded({44431});
    ASSERT_TRUE(run.waitForLine(line("Router Port 44431 Not Forwarded: no router answered")));
    EXPECT_LT(clock.elapsed(), 3000) << "given up after the exchange wait of 1 s";
    EXPECT_EQ(run.router->StageOf(44431), router::ForwardStage::WillRetry);
    // The worker is free again: the address is asked and answered.
    run.router->Start();
    ASSERT_TRUE(waitFor([&] { return run.addresses.size() == 1; }));
    EXPECT_EQ(run.addresses.first(), QByteArray::fromHex("CB007107"));
    // Asked again after the back-off, as any silence is.
    igd.configure([](FakeIgd::Behaviour& b) { b.addTrickleMs = 0; });
    run.time.Advance(router::FirstRetry);
    ASSERT_TRUE(run.waitForLine(line("Router Port 44431 Forwarded to 4443 (UPnP)")));
    EXPECT_EQ(igd.asked(Add).size(), 2);
}

TEST(RouterForward, AConflictOverThisComputersOwnEntryIsReadBackAsOurs)
{
    struct Row {
        const char* name;
        const char* entry; // what the table holds for 44431
        const char* logLine;
        bool removedAtTheEnd;
    };
    const Row rows[] = {
        {"this computer's entry for 4443", "127.0.0.1:4443", "Router Port 44431 Forwarded to 4443 (UPnP)", true},
        {"this computer, another port", "127.0.0.1:5555", "Router Port 44431 Not Forwarded: in use by another computer", false},
        {"another computer", "192.168.1.77:4443", "Router Port 44431 Not Forwarded: in use by another computer", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeIgd igd;
        igd.setEntry(line("44431"), line(row.entry));
        igd.configure([](FakeIgd::Behaviour& b) { b.addFault = 718; });
        RouterRun run(testing_support::igdOnly(igd));
        run.router->InvitationForwarded({44431});
        ASSERT_TRUE(run.waitForLine(line(row.logLine)));
        EXPECT_FALSE(igd.asked(QStringLiteral("GetSpecificPortMappingEntry")).isEmpty()) << "read back";
        run.router->Shutdown();
        EXPECT_EQ(igd.asked(Delete).size(), row.removedAtTheEnd ? 1 : 0);
        EXPECT_EQ(igd.entries().value(line("44431")).isEmpty(), row.removedAtTheEnd);
        EXPECT_EQ(run.log.lines, QStringList{line(row.logLine)});
    }
}

TEST(RouterForward, NothingIsRemovedThatTheTableNoLongerShowsAsOurs)
{
    struct Row {
        const char* name;
        const char* entry; // what the table holds for 44431 at the end; empty: nothing
        bool removed;
    };
    const Row rows[] = {
        {"still ours", "127.0.0.1:4443", true},
        {"given to another computer after a restart", "192.168.1.77:4443", false},
        {"this computer, another port", "127.0.0.1:4444", false},
        {"gone", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeIgd igd;
        RouterRun run(testing_support::igdOnly(igd));
        run.router->InvitationForwarded({44431});
        ASSERT_TRUE(run.waitForLine(line("Router Port 44431 Forwarded to 4443 (UPnP)")));
        igd.setEntry(line("44431"), line(row.entry));
        run.router->Shutdown();
        EXPECT_EQ(igd.asked(Delete).size(), row.removed ? 1 : 0);
        if (!row.removed) {
            EXPECT_EQ(igd.entries().value(line("44431")), line(row.entry)) << "left as it was";
        }
    }
}

// Whoever shows where a forwarding stands hears of every change of its
// stage, its end included, and of nothing else.
TEST(RouterForward, TellsOfEveryChangeOfAForwardingAndOfNothingElse)
{
    FakeIgd igd;
    RouterRun run(testing_support::igdOnly(igd));
    run.setReplacePort(44431);
    QList<std::optional<router::ForwardStage>> told;
    QObject::connect(run.router.get(), &router::Router::ForwardingsChanged, run.router.get(),
                     [&] { told.append(run.router->StageOf(44431)); });

    run.router->InvitationForwarded({44431});
    ASSERT_TRUE(run.waitForStage(44431, router::ForwardStage::Forwarded));
    run.router->InvitationForwarded({44431}); // already forwarded: no change
    run.time.Advance(std::chrono::seconds(1800));
    ASSERT_TRUE(run.waitForStage(44431, router::ForwardStage::Forwarded));
    ASSERT_EQ(igd.asked(Add).size(), 2) << "renewed";
    run.setReplacePort(44432);
    ASSERT_TRUE(waitFor([&] { return igd.asked(Delete).size() == 1; }));

    using Stage = router::ForwardStage;
    EXPECT_EQ(told, (QList<std::optional<Stage>>{Stage::Asking, Stage::Forwarded, Stage::Renewing, Stage::Forwarded,
                                                 std::nullopt}));
}
