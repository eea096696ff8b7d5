#include "auth/hash_gate.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "tests/support/api_fixture.hpp"

namespace mervane::auth {
namespace {

// Who gets a place to hash, who waits for one and who is answered at once.
// One place and one seat in the queue make every outcome visible.
TEST(HashGate, OnePlacePerAddressAFewWaitingAndTheRestAnsweredAtOnce) {
    HashGate gate({.running = 1, .waiting = 1, .per_address = 1, .wait = std::chrono::seconds(30)});
    http::Response refusal;
    auto first = gate.enter("10.0.0.1", refusal);
    ASSERT_TRUE(first);

    // The same address again: 429 at once, without queueing.
    EXPECT_FALSE(gate.enter("10.0.0.1", refusal));
    EXPECT_EQ(refusal.status, 429);
    EXPECT_EQ(refusal.body, test::error_body(kHashAddressBusyText));
    EXPECT_EQ(refusal.header("retry-after"), "2");

    // Another address waits for the place...
    std::atomic<bool> second_in{false};
    std::thread second([&] {
        http::Response r;
        auto slot = gate.enter("10.0.0.2", r);
        second_in = slot.has_value();
    });
    while (gate.waiting() == 0) std::this_thread::yield();
    // ...and with the queue full, a third is told the server is busy.
    EXPECT_FALSE(gate.enter("10.0.0.3", refusal));
    EXPECT_EQ(refusal.status, 503);
    EXPECT_EQ(refusal.body, test::error_body(kHashBusyText));
    EXPECT_EQ(gate.running(), 1u);

    first.reset();
    second.join();
    EXPECT_TRUE(second_in);
    EXPECT_EQ(gate.running(), 0u);
    EXPECT_EQ(gate.waiting(), 0u);
    // Every address is free again.
    EXPECT_TRUE(gate.enter("10.0.0.1", refusal));
}

TEST(HashGate, AWaitThatRunsOutIsAnswered503) {
    HashGate gate({.running = 1, .waiting = 3, .per_address = 1, .wait = std::chrono::milliseconds(50)});
    http::Response refusal;
    auto held = gate.enter("10.0.0.1", refusal);
    ASSERT_TRUE(held);
    EXPECT_FALSE(gate.enter("10.0.0.2", refusal));
    EXPECT_EQ(refusal.status, 503);
    EXPECT_EQ(gate.waiting(), 0u);
    // The address that gave up may try again at once.
    held.reset();
    EXPECT_TRUE(gate.enter("10.0.0.2", refusal));
}

}  // namespace
}  // namespace mervane::auth
