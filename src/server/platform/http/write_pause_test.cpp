// The pause of writes a restore takes: nothing enters while it holds, and
// it waits for the writes that entered before it.
#include "platform/http/write_pause.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace mervane::http {
namespace {

using namespace std::chrono_literals;

TEST(WritePause, RefusesNewWritesAndWaitsForThoseUnderWay) {
    auto under_way = enter_write();
    ASSERT_TRUE(under_way);
    {
        WritePause pause;
        EXPECT_FALSE(enter_write());
        // The write that entered before still runs: the snapshot must wait.
        EXPECT_FALSE(pause.drain(20ms));
        EXPECT_EQ(writes_under_way(), 1u);
        std::thread ends([&] { under_way.reset(); });
        EXPECT_TRUE(pause.drain(60s));
        ends.join();
        EXPECT_EQ(writes_under_way(), 0u);
        EXPECT_FALSE(enter_write());
    }
    // Over: writes enter again.
    EXPECT_TRUE(enter_write());
    EXPECT_EQ(writes_under_way(), 0u);
}

}  // namespace
}  // namespace mervane::http
