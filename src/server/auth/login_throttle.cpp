/*
 * Keeps an in-memory table of failed logins and decides when a key is locked. A login attempt is
 * turned into a list of keys with limits; lock_remaining reads those entries, record_failure
 * counts against them and sets locks, and clear removes them. AddressCount selects which keys take
 * part, and checking can cover more keys than counting. The public table methods take the one
 * mutex themselves, while make_room relies on its caller holding it. Times are plain seconds
 * passed in by the caller.
 */
#include "auth/login_throttle.hpp"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <algorithm>
#include <limits>

#include "auth/client_address.hpp"
#include "auth/tokens.hpp"

namespace mervane::auth {

namespace {

// Time sums saturate: a clock near the end of the range must not wrap a lock
// into the past.
std::int64_t add_sat(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    // A sum overflows only when both operands have the same sign, so the sign of b alone tells
    // which end was passed.
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return r;
}

std::int64_t sub_sat(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    // A difference overflows only when the signs differ: subtracting a positive b runs below the
    // minimum, subtracting a negative one above the maximum.
    if (__builtin_sub_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return r;
}

}  // namespace

namespace {

// 128 bits of the digest tell names apart well beyond any table size.
std::string throttle_name_digest(std::string_view name) { return sha256_hex(name).substr(0, 32); }

}  // namespace

std::string throttle_name_key(std::string_view name) { return "u:" + throttle_name_digest(name); }

// The address comes last so that an empty one yields the common prefix of all the name's pairs,
// which clear_name_everywhere depends on.
std::string throttle_pair_key(std::string_view name, std::string_view address) {
    return "k:" + throttle_name_digest(name) + "|" + std::string(address);
}

std::vector<std::pair<std::string, std::uint32_t>> login_throttle_keys(std::string_view name,
                                                                       std::string_view address) {
    std::vector<std::pair<std::string, std::uint32_t>> keys;
    // The pair must stay first: counted_keys cuts the list down to this element for relayed
    // callers.
    keys.emplace_back(throttle_pair_key(name, address), kPairLimit);
    keys.emplace_back(throttle_name_key(name), kNameLimit);
    return keys;
}

std::string throttle_address_key(std::string_view address) { return "a:" + std::string(address); }

AddressCount address_count_of(const http::Request& req) {
    // Tested first, so a relayed request is treated as relayed whatever its address is.
    if (req.relayed) return AddressCount::relayed;
    return is_shared_address(req) ? AddressCount::shared : AddressCount::counted;
}

namespace {

// Every key whose lock refuses an attempt.
std::vector<std::pair<std::string, std::uint32_t>> checked_keys(std::string_view name, std::string_view address,
                                                                AddressCount count) {
    auto keys = login_throttle_keys(name, address);
    if (count == AddressCount::counted) keys.emplace_back(throttle_address_key(address), kAddressLimit);
    return keys;
}

// Every key a failed attempt counts against (and a right one clears, but
// the address's).
std::vector<std::pair<std::string, std::uint32_t>> counted_keys(std::string_view name, std::string_view address,
                                                                AddressCount count) {
    auto keys = checked_keys(name, address, count);
    if (count == AddressCount::relayed) keys.resize(1);  // the pair: the name's own key stays as it was
    return keys;
}

}  // namespace

std::optional<std::int64_t> LoginThrottle::lock_remaining(std::string_view name, std::string_view address,
                                                          std::int64_t now, AddressCount count) const {
    // The keys, and the hashing behind them, are made before the lock is taken, so the mutex
    // covers only the table lookups.
    auto keys = checked_keys(name, address, count);
    std::lock_guard lock(mutex_);
    std::optional<std::int64_t> remaining;
    for (auto& [key, limit] : keys) {
        auto it = entries_.find(key);
        if (it == entries_.end()) continue;
        auto left = sub_sat(it->second.locked_until, now);
        // A lock ends in the very second it names: with locked_until 1300, now 1299 leaves 1 and
        // now 1300 leaves 0, which is not locked. Of several running locks the longest is
        // reported.
        if (left >= 1 && (!remaining || left > *remaining)) remaining = left;
    }
    return remaining;
}

// Counts one failure against each key. The window is fixed from its first failure, not sliding:
// with a start at 1000, a failure at 1899 still counts and one at 1900 opens a new window. If the
// fifth failure of a pair comes at 1040, the pair is locked until 1340.
void LoginThrottle::record_failure(std::string_view name, std::string_view address, std::int64_t now,
                                   AddressCount count) {
    auto keys = counted_keys(name, address, count);
    std::lock_guard lock(mutex_);
    // Must come before the insertions, and assumes every key is new, so the table stays within
    // max_entries_ even when none of them exists yet.
    make_room(now, keys.size());
    for (auto& [key, limit] : keys) {
        // A new entry starts at zero failures; its age is 0, so the branch below raises it to 1.
        auto [it, fresh] = entries_.try_emplace(key, ThrottleEntry{now, 0, 0});
        auto& e = it->second;
        if (sub_sat(now, e.window_start) < kThrottleWindow) {
            if (e.failures < std::numeric_limits<std::uint32_t>::max()) ++e.failures;
        } else {
            // The failure that opens a new window is itself counted, hence 1. Dropping
            // locked_until loses nothing for a lock set below, which lasts 300 seconds from the
            // window's start and is over before 900 have passed.
            e = ThrottleEntry{now, 0, 1};
        }
        // Locking resets the count and restarts the window, so after the lock a full set of
        // failures is needed to lock again.
        if (e.failures >= limit) e = ThrottleEntry{now, add_sat(now, kThrottleLock), 0};
    }
}

// Makes space for wanted more entries in two stages: first the expired ones go, then, if that is
// not enough, the oldest. The caller must hold mutex_; taking it here would deadlock, as
// std::mutex is not recursive.
void LoginThrottle::make_room(std::int64_t now, std::size_t wanted) {
    if (entries_.size() > kThrottlePruneAbove || entries_.size() + wanted > max_entries_) {
        // An entry goes only when its lock is over and its window has passed; either one alone
        // still affects later attempts.
        std::erase_if(entries_, [now](const auto& kv) {
            return kv.second.locked_until <= now && sub_sat(now, kv.second.window_start) >= kThrottleWindow;
        });
    }
    if (entries_.size() + wanted <= max_entries_) return;
    // Still full of live entries: the oldest eighth goes at once, so a flood
    // of new names does not pay for a search on every attempt.
    std::vector<std::pair<std::int64_t, const std::string*>> by_age;
    by_age.reserve(entries_.size());
    for (auto& [key, e] : entries_) by_age.emplace_back(e.window_start, &key);
    // The subtraction cannot wrap, because the return above has ruled out a sum within the limit.
    // With 50,000 live entries and 3 wanted, 3 would be enough but 6,250 are dropped. The outer
    // min matters for very small tables, where the need can exceed what is there.
    std::size_t drop = std::min(by_age.size(), std::max(entries_.size() + wanted - max_entries_, max_entries_ / 8));
    if (drop < by_age.size())
        std::nth_element(by_age.begin(), by_age.begin() + static_cast<std::ptrdiff_t>(drop), by_age.end());
    std::vector<std::string> gone;
    gone.reserve(drop);
    // by_age points at keys stored inside the map, which erase destroys, so they are copied before
    // anything is removed.
    for (std::size_t i = 0; i < drop; ++i) gone.push_back(*by_age[i].second);
    for (auto& key : gone) entries_.erase(key);
}

void LoginThrottle::clear(std::string_view name, std::string_view address, AddressCount count) {
    // Passing shared in place of counted leaves the address key out of the list, so a correct
    // password does not reset that count.
    auto keys = counted_keys(name, address, count == AddressCount::relayed ? count : AddressCount::shared);
    std::lock_guard lock(mutex_);
    for (auto& [key, limit] : keys) entries_.erase(key);
}

void LoginThrottle::clear_name_everywhere(std::string_view name) {
    const std::string own = throttle_name_key(name);
    // The digest has a fixed length and "|" closes it, so this prefix matches pairs of this name
    // alone, whatever the address. The erase walks the whole table under the lock.
    const std::string pair_prefix = throttle_pair_key(name, "");
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const auto& kv) { return kv.first == own || kv.first.starts_with(pair_prefix); });
}

std::size_t LoginThrottle::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::size_t LoginThrottle::key_bytes() const {
    std::lock_guard lock(mutex_);
    std::size_t bytes = 0;
    for (auto& [key, e] : entries_) bytes += key.size();
    return bytes;
}

// Returns a copy, so the caller holds nothing inside the table once the mutex is released.
std::optional<ThrottleEntry> LoginThrottle::entry(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

// Overwrites an existing entry and does not call make_room, so the size limit is not applied here.
void LoginThrottle::put(const std::string& key, ThrottleEntry e) {
    std::lock_guard lock(mutex_);
    entries_[key] = e;
}

LoginThrottle& login_attempts() {
    // Built on the first call, which C++ makes thread-safe; every caller shares this one table and
    // its mutex.
    static LoginThrottle table;
    return table;
}

http::Response login_locked_response(std::int64_t remaining_seconds) {
    // Adding 59 before dividing rounds up: 61 seconds give 120 / 60 = 2 minutes, 300 give 359 / 60
    // = 5. Zero seconds would give 0, which max raises to 1.
    std::int64_t minutes = std::max<std::int64_t>(1, add_sat(remaining_seconds, 59) / 60);
    std::string message = "Đăng nhập sai quá nhiều lần. Tài khoản tạm khoá đăng nhập trong " + std::to_string(minutes) +
                          " phút, vui lòng thử lại sau.";
    boost::json::object o;
    o["error"] = message;
    o["message"] = message;
    o["code"] = "LOGIN_LOCKED";
    // The exact seconds, not the rounded minutes of the message.
    o["retry_after"] = remaining_seconds;
    return http::json_text_response(429, boost::json::serialize(o));
}

}  // namespace mervane::auth
