// The timers the program runs on: they fire once, and never once their
// handle or their context is gone.

#include "harness.h"
#include "router/clock.h"

#include <gtest/gtest.h>

#include <QObject>

#include <memory>

using testing_support::waitFor;

TEST(QtTimers, FireOnceAfterTheirTime)
{
    QObject context;
    int fired = 0;
    const auto start = router::SteadyClock().Now();
    auto timer = router::QtTimers().SingleShot(std::chrono::milliseconds(20), &context, [&] { ++fired; });
    ASSERT_TRUE(waitFor([&] { return fired == 1; }));
    EXPECT_GE(router::SteadyClock().Now() - start, std::chrono::milliseconds(20));
    // A later timer shows that the first did not come round again meanwhile.
    int later = 0;
    auto second = router::QtTimers().SingleShot(std::chrono::milliseconds(40), &context, [&] { ++later; });
    ASSERT_TRUE(waitFor([&] { return later == 1; }));
    EXPECT_EQ(fired, 1);
}

TEST(QtTimers, NeverFireOnceTheirHandleOrContextIsGone)
{
    int fired = 0;
    QObject context;
    auto dropped = router::QtTimers().SingleShot(std::chrono::milliseconds(10), &context, [&] { ++fired; });
    dropped.reset();
    auto orphan = std::make_unique<QObject>();
    auto kept = router::QtTimers().SingleShot(std::chrono::milliseconds(10), orphan.get(), [&] { ++fired; });
    orphan.reset();
    // Both were due long before this one.
    bool witness = false;
    auto last = router::QtTimers().SingleShot(std::chrono::milliseconds(60), &context, [&] { witness = true; });
    ASSERT_TRUE(waitFor([&] { return witness; }));
    EXPECT_EQ(fired, 0);
}
