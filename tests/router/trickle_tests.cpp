// A router whose answers never finish, over many retries: each action is
// given up at its wait with its connection closed, and nothing of it stays
// behind in this process.

#include "fakeigd.h"
#include "proctable.h"
#include "routertest.h"
#include "router/forwarding.h"

#include <QCoreApplication>

using testing_support::FakeIgd;
using testing_support::RouterRun;
using testing_support::waitFor;

TEST(RouterTrickle, EachRetryEndsItsConnectionAtTheWaitAndLeavesNoThread)
{
    FakeIgd igd;
    // A byte every 200 ms: an answer would take a minute to be whole.
    igd.configure([](FakeIgd::Behaviour& b) { b.actionTrickleMs = 200; });
    auto config = testing_support::igdOnly(igd);
    config.upnpWait = std::chrono::milliseconds(300);
    const qint64 self = QCoreApplication::applicationPid();
    const auto sockets = [&] { return testing_support::SocketsTo(self, igd.port()); };
    const int threadsBefore = testing_support::ThreadsOf(self);
    ASSERT_GT(threadsBefore, 0);
    RouterRun run(config);
    const int threadsWithTheRouter = testing_support::ThreadsOf(self);
    // The address question, then the forwarding, then its retries after
    // 1, 2, 4 and 8 minutes.
    run.router->InvitationForwarded({44431});
    int descriptorsAfterTheFirst = -1;
    for (int tries = 1; tries <= 5; ++tries) {
        SCOPED_TRACE(tries);
        ASSERT_TRUE(run.waitForStage(44431, router::ForwardStage::WillRetry));
        ASSERT_EQ(igd.asked(QStringLiteral("AddPortMapping")).size(), tries);
        EXPECT_TRUE(waitFor([&] { return sockets() == 0; }, 1000)) << sockets() << " connections to the router";
        EXPECT_TRUE(waitFor([&] { return testing_support::ThreadsOf(self) <= threadsWithTheRouter; }, 1000))
            << testing_support::ThreadsOf(self) << " threads, " << threadsWithTheRouter << " with the router idle";
        // The fake's end of each connection goes once it sees the close.
        if (tries == 1)
            descriptorsAfterTheFirst = testing_support::DescriptorsOf(self);
        EXPECT_TRUE(waitFor([&] { return testing_support::DescriptorsOf(self) <= descriptorsAfterTheFirst; }, 1000))
            << testing_support::DescriptorsOf(self) << " descriptors, " << descriptorsAfterTheFirst
            << " after the first try";
        const auto due = run.time.NextDue();
        ASSERT_TRUE(due.has_value());
        EXPECT_EQ(*due, router::RetryDelay(tries));
        run.time.Advance(*due);
    }
    EXPECT_EQ(run.log.lines, QStringList{QStringLiteral("Router Port 44431 Not Forwarded: no router answered")});
    // The figures, in the test's XML report.
    RecordProperty("threads_with_the_router_idle", threadsWithTheRouter);
    RecordProperty("threads_after_five_tries", testing_support::ThreadsOf(self));
    RecordProperty("sockets_to_the_router_after_five_tries", sockets());
    run.router->Shutdown();
    run.router.reset();
    EXPECT_TRUE(waitFor([&] { return testing_support::ThreadsOf(self) <= threadsBefore; }, 1000));
}
