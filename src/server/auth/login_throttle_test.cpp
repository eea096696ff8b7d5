/*
 * Feeds LoginThrottle made-up timestamps, so lock and window limits are checked to the second
 * without waiting or reading a clock. record_failure adds to counts kept per name-and-address
 * pair, per name and per address; lock_remaining answers with the seconds left or nothing, and the
 * AddressCount argument decides which counts take part. The tables build requests with from() and
 * check how the caller's address, its sharing and its local origin are judged from peer, headers
 * and the relayed flag. Each throttle test creates its own instance, so no count passes from one
 * test to another.
 */
#include "auth/login_throttle.hpp"

#include <gtest/gtest.h>

#include "auth/client_address.hpp"
#include "platform/core/app_error.hpp"

namespace mervane::auth {
namespace {

// A fixed base time in seconds; the throttle tests add offsets to it, which keeps their expected
// remainders exact.
constexpr std::int64_t T = 1'800'000'000;

TEST(LoginThrottle, FifthFailureLocksThePairForFiveMinutes) {
    LoginThrottle t;
    for (int i = 0; i < 4; ++i) t.record_failure("admin", "10.0.0.5", T + i);
    EXPECT_FALSE(t.lock_remaining("admin", "10.0.0.5", T + 4));
    t.record_failure("admin", "10.0.0.5", T + 4);
    // The lock runs from the fifth failure: T + 4 + 300 = T + 304. One second is left at T + 303
    // and none at T + 304, so the end itself is already free.
    EXPECT_EQ(t.lock_remaining("admin", "10.0.0.5", T + 4), 300);
    EXPECT_EQ(t.lock_remaining("admin", "10.0.0.5", T + 303), 1);
    EXPECT_FALSE(t.lock_remaining("admin", "10.0.0.5", T + 304));
    EXPECT_FALSE(t.lock_remaining("admin", "10.0.0.6", T + 5));                // another address is not locked
    EXPECT_EQ(t.entry(throttle_pair_key("admin", "10.0.0.5"))->failures, 0u);  // the count restarts with the lock
    // Three entries exist here, for the pair, the name and the address; clear drops the first two.
    t.clear("admin", "10.0.0.5");
    EXPECT_EQ(t.size(), 1u);  // the address's own count stays
    EXPECT_TRUE(t.entry(throttle_address_key("10.0.0.5")));
}

// A guesser who tries a new name each time: thirty failures from one address
// within the window lock that address for every name, for five minutes; a
// correct password of a known account does not lift it, other addresses are
// not touched.
TEST(LoginThrottle, ThirtyFailuresAcrossNamesLockTheAddress) {
    LoginThrottle t;
    // Every name is new, so each pair and name stays at one failure and only the address count can
    // reach its limit.
    for (int i = 0; i < 29; ++i) t.record_failure("ten" + std::to_string(i), "10.0.0.9", T + i);
    EXPECT_FALSE(t.lock_remaining("chu", "10.0.0.9", T + 29));
    t.record_failure("ten29", "10.0.0.9", T + 29);
    // "chu" never failed, yet is held by the address lock, which ends at T + 329; that leaves 229
    // seconds at T + 100, after the clear for "chu".
    EXPECT_EQ(t.lock_remaining("chu", "10.0.0.9", T + 29), 300);
    t.clear("chu", "10.0.0.9");
    EXPECT_EQ(t.lock_remaining("chu", "10.0.0.9", T + 100), 229);
    EXPECT_FALSE(t.lock_remaining("chu", "10.0.0.10", T + 100));
    EXPECT_FALSE(t.lock_remaining("chu", "10.0.0.9", T + 329));
    // Outside the window the count starts again.
    LoginThrottle slow;
    // One failure a minute puts at most 15 in a 900-second window (offsets 0 to 840), so 40
    // failures in all never come to thirty in one window.
    for (int i = 0; i < 40; ++i) slow.record_failure("ten" + std::to_string(i), "10.0.0.9", T + i * 60);
    EXPECT_FALSE(slow.lock_remaining("chu", "10.0.0.9", T + 40 * 60));
}

TEST(LoginThrottle, WindowRestartsAfter900Seconds) {
    LoginThrottle t;
    for (int i = 0; i < 4; ++i) t.record_failure("a", "x", T);
    // Exactly 900 seconds after the window began is already outside it. Counted in the old window
    // this would be the fifth failure and would lock the pair; instead it opens a new window with
    // a count of 1.
    t.record_failure("a", "x", T + 900);
    EXPECT_EQ(t.entry(throttle_pair_key("a", "x"))->failures, 1u);
    EXPECT_EQ(t.entry(throttle_pair_key("a", "x"))->window_start, T + 900);
    EXPECT_FALSE(t.lock_remaining("a", "x", T + 900));
}

TEST(LoginThrottle, HundredFailuresFromManyAddressesLockTheName) {
    LoginThrottle t;
    // Each address fails once, so neither a pair nor an address comes near its limit. The name's
    // lock ends at T + 300 and holds even for an address not seen before, with 290 seconds left at
    // T + 10.
    for (int i = 0; i < 100; ++i) t.record_failure("boss", "10.1." + std::to_string(i), T);
    EXPECT_EQ(t.lock_remaining("boss", "192.168.1.1", T + 10), 290);
    // Both locked: the later lock decides.
    LoginThrottle both;
    // These five lock the pair until T + 300 and also count for the name. The next 95 bring the
    // name to 100 and lock it until T + 400, so at T + 100 the pair has 200 seconds left, the name
    // 300, and the larger is the answer.
    for (int i = 0; i < 5; ++i) both.record_failure("b", "x", T);
    for (int i = 0; i < 95; ++i) both.record_failure("b", "y" + std::to_string(i), T + 100);
    EXPECT_EQ(both.lock_remaining("b", "x", T + 100), 300);
}

TEST(LoginThrottle, PruningKeepsLockedAndYoungEntries) {
    LoginThrottle t;
    // These windows began exactly 900 seconds before T and hold no lock, so nothing keeps them
    // when the failure recorded below sweeps the table.
    for (int i = 0; i < 10'001; ++i) t.put("k:old" + std::to_string(i), ThrottleEntry{T - 900, 0, 1});
    // The window is long over, but the lock has five seconds to run; dropping the entry would lift
    // the lock early. The next entry has no lock and is kept because its window has one second
    // left.
    t.put("k:locked", ThrottleEntry{T - 2000, T + 5, 0});
    t.put("k:young", ThrottleEntry{T - 899, 0, 2});
    t.record_failure("new", "x", T);
    EXPECT_EQ(t.size(), 5u);  // the two kept, and the pair, name and address keys of "new"
    EXPECT_TRUE(t.entry("k:locked"));
    EXPECT_TRUE(t.entry("k:young"));
}

TEST(LoginThrottle, ClockAtTheEndOfTheRangeDoesNotWrap) {
    LoginThrottle t;
    // A 300-second lock from here would end 290 past the largest int64 value. The end has to stop
    // at that maximum, since a wrapped, negative end would read as a lock long over.
    const auto end = std::numeric_limits<std::int64_t>::max() - 10;
    for (int i = 0; i < 5; ++i) t.record_failure("a", "x", end);
    EXPECT_EQ(t.entry(throttle_pair_key("a", "x"))->locked_until, std::numeric_limits<std::int64_t>::max());
    EXPECT_TRUE(t.lock_remaining("a", "x", end));
}

TEST(LoginThrottle, ClearNameEverywhereLeavesOtherNames) {
    LoginThrottle t;
    // Seven entries come of these three failures: three pairs, two names and two addresses.
    // Clearing "owner" removes its two pairs and its name entry. "owner" is also the beginning of
    // "owner2", so keys must be matched on the whole name, not on a prefix.
    t.record_failure("owner", "1.1.1.1", T);
    t.record_failure("owner", "2.2.2.2", T);
    t.record_failure("owner2", "1.1.1.1", T);
    t.clear_name_everywhere("owner");
    EXPECT_EQ(t.size(), 4u);  // owner2's two keys and the two addresses' counts
    EXPECT_TRUE(t.entry(throttle_name_key("owner2")));
}

TEST(LoginThrottle, LockAnswerMinutesRoundUp) {
    struct Case {
        std::int64_t seconds;
        const char* minutes;
    };
    // 61 seconds must read as two minutes, because a caller told "1" would come back while still
    // locked; whole minutes such as 300 stay as they are. retry_after carries the unrounded
    // seconds.
    for (auto c : {Case{60, "1"}, Case{61, "2"}, Case{1, "1"}, Case{300, "5"}}) {
        auto r = login_locked_response(c.seconds);
        EXPECT_EQ(r.status, 429);
        std::string m = std::string("Đăng nhập sai quá nhiều lần. Tài khoản tạm khoá đăng nhập trong ") + c.minutes +
                        " phút, vui lòng thử lại sau.";
        EXPECT_EQ(r.body, R"({"error":")" + m + R"(","message":")" + m + R"(","code":"LOGIN_LOCKED","retry_after":)" +
                              std::to_string(c.seconds) + "}");
    }
}

// Builds a request with just the three fields the address checks are tested on; by default it has
// no headers and was not relayed.
http::Request from(std::string peer, std::vector<http::Header> headers = {}, bool relayed = false) {
    http::Request r;
    r.remote_addr = std::move(peer);
    r.headers = std::move(headers);
    r.relayed = relayed;
    return r;
}

// Headers are read only when the peer is loopback or absent and the request was not relayed.
// cf-connecting-ip comes before x-real-ip whatever their order in the request, and a value that is
// no address passes the choice to the next header. With no usable header the peer itself is the
// answer, or "direct" when there is none.
TEST(ClientAddress, Table) {
    struct Case {
        const char* what;
        http::Request req;
        const char* address;
    };
    const Case cases[] = {
        {"remote peer ignores headers", from("192.168.1.20", {{"X-Forwarded-For", "6.6.6.6"}}), "192.168.1.20"},
        {"loopback takes first forwarded part", from("127.0.0.1", {{"x-forwarded-for", " 5.5.5.5 , 6.6.6.6"}}),
         "5.5.5.5"},
        {"empty cf header skipped", from("127.0.0.1", {{"cf-connecting-ip", ""}, {"x-real-ip", "7.7.7.7"}}), "7.7.7.7"},
        {"cf header wins", from("::1", {{"x-real-ip", "7.7.7.7"}, {"cf-connecting-ip", "8.8.8.8"}}), "8.8.8.8"},
        {"non-ascii header skipped", from("127.0.0.1", {{"x-real-ip", "\xc3\xa9"}, {"x-forwarded-for", "9.9.9.9"}}),
         "9.9.9.9"},
        {"loopback alone", from("127.0.0.1"), "127.0.0.1"},
        {"ipv6 loopback alone", from("::1"), "::1"},
        {"mapped loopback is remote", from("::ffff:127.0.0.1", {{"x-real-ip", "7.7.7.7"}}), "::ffff:127.0.0.1"},
        {"no peer uses headers", from("", {{"x-real-ip", "7.7.7.7"}}), "7.7.7.7"},
        {"no peer, no header", from(""), "direct"},
        {"relayed never trusts headers", from("127.0.0.1", {{"x-forwarded-for", "5.5.5.5"}}, true), "127.0.0.1"},
        {"markup skipped", from("127.0.0.1", {{"cf-connecting-ip", "<script>"}, {"x-real-ip", "7.7.7.7"}}), "7.7.7.7"},
        {"no address in any header", from("127.0.0.1", {{"x-forwarded-for", "unknown"}}), "127.0.0.1"},
    };
    for (auto& c : cases) EXPECT_EQ(client_ip(c.req), c.address) << c.what;
}

// An address many people share is never locked as a whole; the names
// guessed from it still are.
TEST(LoginThrottle, ASharedAddressIsNotLockedButItsNamesAre) {
    LoginThrottle t;
    // Forty failures would pass the address limit of thirty, but with AddressCount::shared no
    // address entry is made at all. Each name fails once, so no other lock arises either.
    for (int i = 0; i < 40; ++i) t.record_failure("ten" + std::to_string(i), "127.0.0.1", T + i, AddressCount::shared);
    EXPECT_FALSE(t.lock_remaining("chu", "127.0.0.1", T + 40, AddressCount::shared));
    EXPECT_FALSE(t.entry(throttle_address_key("127.0.0.1")));
    // The pair is still counted for a shared address: the fifth failure at T + 41 locks it for the
    // full 300 seconds.
    for (int i = 0; i < 5; ++i) t.record_failure("chu", "127.0.0.1", T + 41, AddressCount::shared);
    EXPECT_EQ(t.lock_remaining("chu", "127.0.0.1", T + 41, AddressCount::shared), 300);
}

// The two answers part only on relayed requests, which are shared but not this PC, whatever the
// peer. A loopback peer stops being this PC once a header names a usable client address; one that
// names none changes nothing.
TEST(SharedAddress, Table) {
    using enum AddressCount;
    struct Case {
        const char* what;
        http::Request req;
        bool this_pc, shared;
        AddressCount count;
    };
    const Case cases[] = {
        {"loopback alone", from("127.0.0.1"), true, true, shared},
        {"another loopback address", from("127.0.0.7"), true, true, shared},
        {"ipv6 loopback", from("::1"), true, true, shared},
        {"a header that names no address", from("127.0.0.1", {{"x-forwarded-for", "unknown"}}), true, true, shared},
        {"relayed", from("127.0.0.1", {{"x-forwarded-for", "5.5.5.5"}}, true), false, true, relayed},
        {"relayed from another peer", from("203.0.113.4", {}, true), false, true, relayed},
        {"a local proxy naming its client", from("127.0.0.1", {{"x-forwarded-for", "10.0.0.3"}}), false, false,
         counted},
        {"LAN peer", from("192.168.1.20"), false, false, counted},
        {"mapped loopback", from("::ffff:127.0.0.1"), false, false, counted},
        {"no peer", from(""), false, false, counted},
    };
    for (auto& c : cases) {
        EXPECT_EQ(is_this_pc(c.req), c.this_pc) << c.what;
        EXPECT_EQ(is_shared_address(c.req), c.shared) << c.what;
        EXPECT_EQ(address_count_of(c.req), c.count) << c.what;
    }
}

// Nothing relayed changes what this PC or the shop's network is answered for
// a name: relayed failures lock the relayed caller's pair, never the name,
// and a relayed right password clears that pair alone. A lock the name got
// elsewhere still holds for the relayed caller.
TEST(LoginThrottle, RelayedFailuresCountAgainstTheRelayedPairAlone) {
    LoginThrottle t;
    const std::string relay(kRelayedCaller);
    for (int i = 0; i < 5; ++i) t.record_failure("chu", relay, T + i, AddressCount::relayed);
    // The fifth failure came at T + 4, so the pair's lock ends at T + 304 and 299 seconds are
    // left.
    EXPECT_EQ(t.lock_remaining("chu", relay, T + 5, AddressCount::relayed), 299);
    EXPECT_FALSE(t.entry(throttle_name_key("chu")));
    EXPECT_FALSE(t.lock_remaining("chu", "127.0.0.1", T + 5, AddressCount::shared));
    EXPECT_FALSE(t.lock_remaining("chu", "192.168.1.20", T + 5));

    // A hundred addresses with one failure each lock the name alone, until T + 306.
    for (int i = 0; i < 100; ++i) t.record_failure("chu", "10.0.0." + std::to_string(i), T + 6);
    ASSERT_TRUE(t.lock_remaining("chu", "192.168.1.20", T + 6));
    // The pair's own lock would have had 298 seconds left at T + 6; once it is cleared, the 300
    // seen below can come only from the name's lock.
    t.clear("chu", relay, AddressCount::relayed);
    EXPECT_FALSE(t.entry(throttle_pair_key("chu", relay)));
    // The name's own lock is not the relayed caller's to clear, and holds for it.
    EXPECT_EQ(t.lock_remaining("chu", relay, T + 6, AddressCount::relayed), 300);
    EXPECT_EQ(t.lock_remaining("chu", "192.168.1.20", T + 6), 300);
}

// A forwarding header refuses the request by being there, even when it is empty or names a
// loopback address, because its presence shows that something stood between the caller and the
// program.
TEST(LocalRequestGuard, Table) {
    struct Case {
        const char* what;
        http::Request req;
        bool admitted;
    };
    const Case cases[] = {
        {"127.0.0.1", from("127.0.0.1"), true},
        {"127.0.0.2", from("127.0.0.2"), true},
        {"::1", from("::1"), true},
        {"LAN address", from("192.168.1.10"), false},
        {"no peer", from(""), false},
        {"mapped loopback", from("::ffff:127.0.0.1"), false},
        {"relayed", from("127.0.0.1", {}, true), false},
        {"cf-ray", from("127.0.0.1", {{"CF-Ray", "x"}}), false},
        {"forwarded", from("127.0.0.1", {{"forwarded", "for=1.2.3.4"}}), false},
        {"empty x-forwarded-for", from("127.0.0.1", {{"x-forwarded-for", ""}}), false},
        {"x-real-ip", from("127.0.0.1", {{"x-real-ip", "127.0.0.1"}}), false},
        {"cf-connecting-ip", from("127.0.0.1", {{"cf-connecting-ip", "1"}}), false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The guard answers by returning or throwing, so both ways out check the row: a missing
        // throw fails in the try block, an unexpected one in the handler.
        try {
            require_local_request(c.req, "chỉ trên máy này");
            EXPECT_TRUE(c.admitted);
        } catch (const core::AppError& e) {
            EXPECT_FALSE(c.admitted);
            EXPECT_EQ(e.status(), 403);
            EXPECT_EQ(e.message(), "chỉ trên máy này");
        }
    }
}

}  // namespace
}  // namespace mervane::auth
