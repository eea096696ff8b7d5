#include "auth/hash_gate.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>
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

// The order waiters are served in: this PC's own first, then one from each
// address before a second from any; a waiter who gave up leaves its turn.
TEST(WaitTurns, ThisPcFirstThenOneFromEachAddressInTurn) {
    WaitTurns here;
    for (std::uint64_t id : {1, 2, 3}) here.push(id, "127.0.0.2", true);
    here.push(4, "127.0.0.1", true);
    here.push(5, "10.0.0.1", false);
    std::vector<std::uint64_t> local;
    while (auto id = here.next()) local.push_back(*id);
    EXPECT_EQ(local, (std::vector<std::uint64_t>{1, 4, 2, 3, 5}));

    WaitTurns turns;
    turns.push(1, "10.0.0.1", false);
    turns.push(2, "10.0.0.1", false);
    turns.push(3, "10.0.0.1", false);
    turns.push(4, "10.0.0.2", false);
    turns.push(5, "10.0.0.3", false);
    turns.push(6, "127.0.0.1", true);
    turns.push(7, "10.0.0.2", false);
    turns.push(8, "10.0.0.4", false);
    EXPECT_TRUE(turns.remove(5));
    EXPECT_FALSE(turns.remove(5));
    std::vector<std::uint64_t> order;
    order.push_back(*turns.next());  // 6, this PC
    order.push_back(*turns.next());  // 1
    turns.push(9, "127.0.0.1", true);
    turns.push(10, "10.0.0.5", false);
    while (auto id = turns.next()) order.push_back(*id);
    EXPECT_EQ(order, (std::vector<std::uint64_t>{6, 1, 9, 4, 8, 2, 10, 7, 3}));
    EXPECT_EQ(turns.size(), 0u);
}

// Whose seat a newcomer takes in a full queue: this PC takes the newest of
// another machine's address with the most waiting; an address with none
// waiting takes one only from an address of its kind with several; anyone
// else is refused.
TEST(WaitTurns, ANewcomerTakesTheSeatOfTheNewestOfTheBusiestAddress) {
    WaitTurns turns;
    turns.push(1, "10.0.0.1", false);
    turns.push(2, "10.0.0.2", false);
    turns.push(3, "10.0.0.2", false);
    turns.push(4, "10.0.0.3", false);
    EXPECT_EQ(turns.seat_for("10.0.0.2", false), std::nullopt);  // already waiting
    EXPECT_EQ(turns.seat_for("10.0.0.9", false), 3u);
    EXPECT_EQ(turns.seat_for("10.0.0.8", false), std::nullopt);  // one each now
    EXPECT_EQ(turns.seat_for("127.0.0.1", true), 1u);            // any address with the most: here each has one
    EXPECT_EQ(turns.size(), 2u);
    WaitTurns only_here;
    only_here.push(1, "127.0.0.1", true);
    only_here.push(2, "127.0.0.2", true);
    only_here.push(3, "127.0.0.2", true);
    EXPECT_EQ(only_here.seat_for("127.0.0.2", true), std::nullopt);
    EXPECT_EQ(only_here.seat_for("10.0.0.1", false), std::nullopt);  // never this PC's seat
    EXPECT_EQ(only_here.seat_for("127.0.0.3", true), 3u);
    EXPECT_EQ(only_here.seat_for("127.0.0.4", true), std::nullopt);
}

// An address that stands for many people (this PC's programs, the relay's
// callers) has no share of its own: its fourth sign-in runs where another
// address's fourth is refused, and only the gate's own limits hold it.
TEST(HashGate, ASharedAddressHasNoShareOfItsOwn) {
    HashGate gate({.running = 4, .waiting = 0, .per_address = 3, .wait = std::chrono::seconds(30)});
    http::Response refusal;
    std::vector<HashGate::Slot> held;
    for (int i = 0; i < 3; ++i) held.push_back(*gate.enter("10.0.0.1", refusal));
    EXPECT_FALSE(gate.enter("10.0.0.1", refusal));
    EXPECT_EQ(refusal.status, 429);
    held.clear();
    for (int i = 0; i < 4; ++i) {
        auto slot = gate.enter("203.0.113.7", refusal, {.shared = true});
        ASSERT_TRUE(slot) << i;
        held.push_back(std::move(*slot));
    }
    EXPECT_FALSE(gate.enter("203.0.113.7", refusal, {.shared = true}));
    EXPECT_EQ(refusal.status, 503);
    EXPECT_EQ(refusal.body, test::error_body(kHashBusyText));
}

// Through the gate itself: with the only place taken and the queue full of
// one flooding address, the desktop window's sign-in gets a seat (the
// flood's newest is told the server is busy) and the place before everyone.
TEST(HashGate, ThisPcIsServedBeforeAFloodAndTheFloodInTurn) {
    HashGate gate({.running = 1, .waiting = 3, .per_address = 3, .wait = std::chrono::seconds(30)});
    http::Response refusal;
    auto held = gate.enter("10.0.0.9", refusal);
    ASSERT_TRUE(held);
    std::mutex m;
    std::vector<std::string> served;
    std::vector<std::string> refused;
    auto ask = [&](const std::string& who, const std::string& address, bool this_pc) {
        return std::thread([&, who, address, this_pc] {
            http::Response r;
            auto slot = gate.enter(address, r, {.this_pc = this_pc});
            std::lock_guard lk(m);
            (slot ? served : refused).push_back(who);
        });
    };
    std::vector<std::thread> threads;
    for (const char* who : {"a1", "a2", "a3"}) {
        const auto before = gate.waiting();
        threads.push_back(ask(who, "10.0.0.1", false));
        while (gate.waiting() == before) std::this_thread::yield();
    }
    threads.push_back(ask("desk", "127.0.0.1", true));
    while (true) {
        std::lock_guard lk(m);
        if (!refused.empty()) break;
    }
    EXPECT_EQ(refused, std::vector<std::string>{"a3"});
    held.reset();
    for (auto& t : threads) t.join();
    EXPECT_EQ(served, (std::vector<std::string>{"desk", "a1", "a2"}));
    EXPECT_EQ(gate.running(), 0u);
    EXPECT_EQ(gate.waiting(), 0u);
}

// Who was given a place, in order, and who was told the server is busy.
struct GateLog {
    std::mutex m;
    std::vector<std::string> served, refused;
    // A sign-in on a thread of its own; its place is given back at once.
    std::thread ask(HashGate& gate, std::string who, std::string address, HashCaller caller = {}) {
        return std::thread([this, &gate, who = std::move(who), address = std::move(address), caller] {
            http::Response r;
            auto slot = gate.enter(address, r, caller);
            std::lock_guard lk(m);
            (slot ? served : refused).push_back(who);
        });
    }
};

// A flood whose addresses have each signed in lately fills the queue: a
// newcomer from an address with nothing lately takes the seat of the flood's
// newest, and the freed place goes to it before the flood's waiters.
TEST(HashGate, AnAddressWithNothingLatelyIsSeatedAndServedBeforeAFloodsSecond) {
    HashGate gate({.running = 1, .waiting = 3, .per_address = 3, .wait = std::chrono::seconds(30)});
    http::Response refusal;
    for (const char* address : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) ASSERT_TRUE(gate.enter(address, refusal));
    auto held = gate.enter("10.0.0.9", refusal);
    ASSERT_TRUE(held);
    GateLog log;
    std::vector<std::thread> threads;
    for (const auto& [who, address] :
         std::vector<std::pair<std::string, std::string>>{{"f1", "10.0.0.1"}, {"f2", "10.0.0.2"}, {"f3", "10.0.0.3"}}) {
        const auto before = gate.waiting();
        threads.push_back(log.ask(gate, who, address));
        while (gate.waiting() == before) std::this_thread::yield();
    }
    threads.push_back(log.ask(gate, "owner", "10.0.0.50"));
    while (true) {
        std::lock_guard lk(log.m);
        if (!log.refused.empty()) break;
    }
    EXPECT_EQ(gate.pending(), 0u);
    held.reset();
    for (auto& t : threads) t.join();
    EXPECT_EQ(log.refused, std::vector<std::string>{"f3"});
    EXPECT_EQ(log.served, (std::vector<std::string>{"owner", "f1", "f2"}));
}

// Among addresses with nothing lately, a user name signed in for less lately
// goes first: a flood on one name does not delay another person's sign-in.
TEST(HashGate, ANameSignedInForLessLatelyGoesFirst) {
    HashGate gate({.running = 1, .waiting = 3, .per_address = 3, .wait = std::chrono::seconds(30)});
    http::Response refusal;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(gate.enter("10.0.1." + std::to_string(i), refusal, {.name = "chu"}));
    auto held = gate.enter("10.0.0.9", refusal);
    ASSERT_TRUE(held);
    GateLog log;
    std::vector<std::thread> threads;
    for (const auto& [who, name] :
         std::vector<std::pair<std::string, std::string_view>>{{"chu", "chu"}, {"ban", "ban"}}) {
        const auto before = gate.waiting();
        threads.push_back(log.ask(gate, who, "10.0.2." + who, {.name = name}));
        while (gate.waiting() == before) std::this_thread::yield();
    }
    held.reset();
    for (auto& t : threads) t.join();
    EXPECT_EQ(log.served, (std::vector<std::string>{"ban", "chu"}));
    EXPECT_TRUE(log.refused.empty());
}

// A newcomer that finds the queue full and no seat it may take waits for a
// seat instead of being turned away; of those waiting, the lowest rank is
// seated first, and with no more room to wait a newcomer of a lower rank
// takes the place of the highest.
TEST(HashGate, ASignInThatFindsNoSeatWaitsForOneLowestRankFirst) {
    HashGate gate({.running = 1,
                   .waiting = 1,
                   .per_address = 3,
                   .wait = std::chrono::seconds(30),
                   .pending = 2,
                   .seat_wait = std::chrono::seconds(30)});
    http::Response refusal;
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(gate.enter("10.0.0.1", refusal));
    auto held = gate.enter("10.0.0.9", refusal);
    ASSERT_TRUE(held);
    GateLog log;
    std::vector<std::thread> threads;
    threads.push_back(log.ask(gate, "seated", "10.0.0.2"));
    while (gate.waiting() == 0) std::this_thread::yield();
    threads.push_back(log.ask(gate, "flood", "10.0.0.1"));
    while (gate.pending() == 0) std::this_thread::yield();
    threads.push_back(log.ask(gate, "fresh", "10.0.0.3"));
    while (gate.pending() == 1) std::this_thread::yield();
    threads.push_back(log.ask(gate, "late", "10.0.0.4"));
    while (true) {
        std::lock_guard lk(log.m);
        if (!log.refused.empty()) break;
    }
    EXPECT_EQ(gate.pending(), 2u);
    // The flood's next finds no room even to wait: busy, at once.
    EXPECT_FALSE(gate.enter("10.0.0.1", refusal));
    EXPECT_EQ(refusal.status, 503);
    EXPECT_EQ(refusal.body, test::error_body(kHashBusyText));
    held.reset();
    for (auto& t : threads) t.join();
    EXPECT_EQ(log.served, (std::vector<std::string>{"seated", "fresh", "late"}));
    EXPECT_EQ(log.refused, std::vector<std::string>{"flood"});
}

// Someone who signed in a few times this minute, with nothing under way, goes
// before addresses that keep several in flight, however few they asked for
// yet: with every place, seat and room to wait taken by the flood, the quiet
// sign-in takes the seat of the flood's last, is never told the server is
// busy, and has the next free place.
TEST(HashGate, NothingUnderWayGoesBeforeAddressesWithSeveralInFlight) {
    HashGate gate({.running = 2,
                   .waiting = 2,
                   .per_address = 3,
                   .wait = std::chrono::seconds(30),
                   .pending = 1,
                   .seat_wait = std::chrono::seconds(30)});
    http::Response refusal;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(gate.enter("10.0.0.50", refusal));
    auto held1 = gate.enter("10.0.0.1", refusal);
    auto held2 = gate.enter("10.0.0.2", refusal);
    ASSERT_TRUE(held1 && held2);
    GateLog log;
    std::vector<std::thread> threads;
    threads.push_back(log.ask(gate, "f1", "10.0.0.1"));
    while (gate.waiting() < 1) std::this_thread::yield();
    threads.push_back(log.ask(gate, "f2", "10.0.0.2"));
    while (gate.waiting() < 2) std::this_thread::yield();
    threads.push_back(log.ask(gate, "f3", "10.0.0.1"));
    while (gate.pending() < 1) std::this_thread::yield();
    threads.push_back(log.ask(gate, "owner", "10.0.0.50"));
    while (true) {
        std::lock_guard lk(log.m);
        if (!log.refused.empty()) break;
    }
    EXPECT_EQ(log.refused, std::vector<std::string>{"f1"});
    // The place given back goes to the quiet one, before both flooding addresses.
    held1.reset();
    while (true) {
        std::lock_guard lk(log.m);
        if (!log.served.empty()) break;
    }
    held2.reset();
    for (auto& t : threads) t.join();
    ASSERT_EQ(log.served.size(), 3u);
    EXPECT_EQ(log.served.front(), "owner");
    EXPECT_EQ(log.refused, std::vector<std::string>{"f1"});
}

// During a flood of sign-ins from many addresses that keep several each in
// flight, a sign-in from an address with nothing lately is never turned away:
// it takes the next free place ahead of the flood's and waits for it.
TEST(HashGate, AQuietAddressIsServedThroughAFloodFromManyAddresses) {
    HashGate gate;
    std::atomic<bool> stop{false};
    std::vector<std::thread> flood;
    for (int a = 0; a < 40; ++a)
        for (int k = 0; k < 3; ++k)
            flood.emplace_back([&, address = "10.9.0." + std::to_string(a)] {
                while (!stop) {
                    http::Response r;
                    auto slot = gate.enter(address, r, {.name = "chu"});
                    // A hash's time, or the round trip of a refusal before the next try.
                    std::this_thread::sleep_for(std::chrono::milliseconds(slot ? 20 : 5));
                }
            });
    // The flood's addresses have many sign-ins lately before the quiet one's first.
    while (gate.pending() == 0) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<std::string> answers;
    for (const auto& [address, caller] : std::vector<std::pair<std::string, HashCaller>>{
             {"192.168.7.7", {.name = "chu"}}, {"127.0.0.1", {.shared = true, .name = "chu"}}})
        for (int i = 0; i < 11; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            http::Response r;
            auto slot = gate.enter(address, r, caller);
            answers.push_back(slot ? "served" : std::to_string(r.status));
            slot.reset();
        }
    stop = true;
    for (auto& t : flood) t.join();
    EXPECT_EQ(answers, std::vector<std::string>(22, "served"));
}

}  // namespace
}  // namespace mervane::auth
