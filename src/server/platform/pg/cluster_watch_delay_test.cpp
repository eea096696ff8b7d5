// How long the watch waits before it tries a server that does not stay up.
#include <gtest/gtest.h>

#include "platform/pg/cluster_watch.hpp"

namespace mervane::pg {
namespace {

using namespace std::chrono_literals;

TEST(ClusterWatchDelay, AtOnceAfterADeathThenLongerAfterABurstUpToTheCap) {
    WatchOptions o;  // 1 s, 5 quick tries, 60 s at most
    const std::pair<std::size_t, std::chrono::milliseconds> cases[] = {
        {0, 0ms}, {1, 0ms}, {2, 1s}, {3, 2s}, {6, 5s}, {7, 10s}, {8, 20s}, {9, 40s}, {10, 60s}, {500, 60s},
    };
    for (const auto& [failures, delay] : cases) EXPECT_EQ(watch_retry_delay(o, failures), delay) << failures;
}

}  // namespace
}  // namespace mervane::pg
