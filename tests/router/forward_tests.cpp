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

    // The same port again, and an invitation without a 4443 offer: nothing new.
    run.router->InvitationForwarded({44431});
    run.router->InvitationForwarded({});
    testing_support::settle(300);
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
    auto config = testing_support::igdOnly(igd);
    config.leaseSecond = std::chrono::microseconds(500); // a 3600 s lease renews after 0.9 s
    RouterRun run(config);
    QElapsedTimer clock;
    clock.start();
    run.router->InvitationForwarded({5000});
    ASSERT_TRUE(waitFor([&] { return igd.asked(Add).size() == 1; }));
    const qint64 first = clock.elapsed();
    ASSERT_TRUE(waitFor([&] { return igd.asked(Add).size() == 3; }));
    EXPECT_GE(clock.elapsed() - first, 1500); // two renewals, 0.9 s apart
    for (const auto& action : igd.asked(Add))
        EXPECT_EQ(action.args.value(QStringLiteral("NewLeaseDuration")), line("3600"));
    EXPECT_EQ(run.log.lines, QStringList{line("Router Port 5000 Forwarded to 4443 (UPnP)")});
}

TEST(RouterForward, RefusalsEndInTheirLineAndAreNotAskedAgain)
{
    struct Row {
        const char* name;
        int fault;
        int httpStatus;
        const char* logLine;
    };
    const Row rows[] = {
        {"port forwarded to another computer", 718, 0, "Router Port 44431 Not Forwarded: in use by another computer"},
        {"action not authorised", 606, 0, "Router Port 44431 Not Forwarded: refused by the router"},
        {"no ports left", 728, 0, "Router Port 44431 Not Forwarded: refused by the router"},
        {"HTTP error without a body", 0, 503, "Router Port 44431 Not Forwarded: no router answered"},
        {"HTTP not found", 0, 404, "Router Port 44431 Not Forwarded: no router answered"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeIgd igd;
        igd.configure([&](FakeIgd::Behaviour& b) { b.addFault = row.fault; });
        igd.configure([&](FakeIgd::Behaviour& b) { b.soapHttpStatus = row.httpStatus; });
        RouterRun run(testing_support::igdOnly(igd));
        run.router->InvitationForwarded({44431});
        ASSERT_TRUE(run.waitForLine(line(row.logLine)));
        run.router->InvitationForwarded({44431});
        testing_support::settle(200);
        EXPECT_EQ(igd.asked(Add).size(), 1);
        EXPECT_TRUE(run.router->ForwardedPorts().isEmpty());
        run.router->Shutdown();
        EXPECT_TRUE(igd.asked(Delete).isEmpty()) << "nothing was made, nothing is removed";
        EXPECT_EQ(run.log.lines, QStringList{line(row.logLine)});
    }
}

TEST(RouterForward, PermanentLeasesOnlyGetLeaseZeroAndNoRenewal)
{
    FakeIgd igd;
    igd.configure([&](FakeIgd::Behaviour& b) { b.addFault = 725; });
    igd.configure([&](FakeIgd::Behaviour& b) { b.faultOnlyTimedLease = true; });
    auto config = testing_support::igdOnly(igd);
    config.leaseSecond = std::chrono::microseconds(100);
    RouterRun run(config);
    run.router->InvitationForwarded({44431});
    ASSERT_TRUE(run.waitForLine(line("Router Port 44431 Forwarded to 4443 (UPnP)")));
    testing_support::settle(600); // a timed lease would have been renewed by now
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
    run.router->SetReplacePort(44431);
    run.router->InvitationForwarded({44431});
    ASSERT_TRUE(run.waitForLine(line("Router Port 44431 Forwarded to 4443 (UPnP)")));
    run.router->SetReplacePort(44432);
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
    run.router->SetReplacePort(44431);
    run.router->InvitationForwarded({44431});
    run.router->SetReplacePort(44432); // before the answer can have come back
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
    run.router->SetForwardingEnabled(false);
    ASSERT_TRUE(waitFor([&] { return igd.asked(Delete).size() == 1; }));
    const auto addressAsks = igd.asked(QStringLiteral("GetExternalIPAddress")).size();
    run.router->InvitationForwarded({44431});
    ASSERT_TRUE(waitFor([&] { return igd.asked(QStringLiteral("GetExternalIPAddress")).size() > addressAsks; }));
    testing_support::settle(200);
    EXPECT_EQ(igd.asked(Add).size(), 1);
    run.router->Shutdown();
    EXPECT_EQ(igd.asked(Delete).size(), 1);

    // On again: the next invitation forwards anew.
    RouterRun again(config);
    again.router->SetForwardingEnabled(false);
    again.router->SetForwardingEnabled(true);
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
        // A removal would have been asked for by now; none may come later.
        testing_support::settle(row.delayMs > 1000 ? row.delayMs - int(clock.elapsed()) + 300 : 100);
        EXPECT_EQ(igd.asked(Delete).size(), row.deletes);
        EXPECT_TRUE(run.log.lines.isEmpty());
    }
}

TEST(RouterForward, ARenewalNobodyAnswersKeepsTheForwarding)
{
    FakeIgd igd;
    auto config = testing_support::igdOnly(igd);
    config.leaseSecond = std::chrono::microseconds(300); // renewals 0.54 s apart
    RouterRun run(config);
    run.router->InvitationForwarded({44431});
    ASSERT_TRUE(run.waitForLine(line("Router Port 44431 Forwarded to 4443 (UPnP)")));
    igd.configure([](FakeIgd::Behaviour& b) { b.soapHttpStatus = 503; });
    const auto asked = igd.asked(Add).size();
    ASSERT_TRUE(waitFor([&] { return igd.asked(Add).size() > asked; }));
    igd.configure([](FakeIgd::Behaviour& b) { b.soapHttpStatus = 0; });
    // The next renewal comes all the same.
    ASSERT_TRUE(waitFor([&] { return igd.asked(Add).size() > asked + 1; }, 3000));
    ASSERT_TRUE(waitFor([&] { return igd.asked(QStringLiteral("GetSpecificPortMappingEntry")).size() >= 2; }));
    EXPECT_EQ(run.router->ForwardedPorts(), QList<quint16>{44431});
    EXPECT_EQ(run.log.lines, QStringList{line("Router Port 44431 Forwarded to 4443 (UPnP)")});
}
