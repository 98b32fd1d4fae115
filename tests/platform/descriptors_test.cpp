#include "platform/descriptors.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

TEST(Descriptors, RaisingTheLimitTakesTheSoftLimitUpToTheHardOne)
{
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit lowered = before;
    lowered.rlim_cur = std::min<rlim_t>(before.rlim_max, 64);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

    const int now = platform::RaiseOpenFileLimit();
    rlimit after{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_cur, before.rlim_max);
    EXPECT_EQ(after.rlim_max, before.rlim_max);
    if (after.rlim_cur < rlim_t(platform::UnlimitedDescriptors)) {
        EXPECT_EQ(now, int(after.rlim_cur));
    }
}

TEST(Descriptors, LeftCountsWhatEachOpenAndCloseChanges)
{
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = std::min<rlim_t>(saved.rlim_max, 200);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);

    const std::optional<int> counted = platform::DescriptorsLeft();
    ASSERT_TRUE(counted.has_value());
    const int left = *counted;
    ASSERT_GT(left, 20);
    std::vector<int> opened;
    for (int i = 0; i < 10; ++i)
        opened.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(platform::DescriptorsLeft(), left - 10);

    // Up to the limit: nothing left, and the count itself still answers 0.
    while (true) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            break;
        opened.push_back(fd);
    }
    EXPECT_EQ(platform::DescriptorsLeft(), 0);
    for (int fd : opened)
        ::close(fd);
    EXPECT_EQ(platform::DescriptorsLeft(), left);
    ::setrlimit(RLIMIT_NOFILE, &saved);
}

} // namespace
