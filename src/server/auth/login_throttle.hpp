#pragma once
// Guessing guard of the password routes: failed attempts are counted per
// (user name, client address) and per user name alone; a key that reaches its
// limit within the window is locked for a while and every attempt for it is
// answered 429 before the database is touched. Memory only: a restart forgets.
// Keys hold a digest of the name, never the typed text, and the table is
// bounded, so failed attempts by anyone cost a fixed amount of memory.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/http/message.hpp"

namespace mervane::auth {

inline constexpr std::int64_t kThrottleWindow = 900;
inline constexpr std::int64_t kThrottleLock = 300;
inline constexpr std::size_t kThrottlePruneAbove = 10'000;
// When full, the entries whose window began first go.
inline constexpr std::size_t kThrottleMaxEntries = 50'000;
inline constexpr std::uint32_t kPairLimit = 5;
inline constexpr std::uint32_t kNameLimit = 100;
// Failures from one client address across every user name: a guesser who
// tries a new name each time is stopped as well. A correct password does not
// clear it (one known account must not reset the count for the others).
inline constexpr std::uint32_t kAddressLimit = 30;

// Whether the address's own count applies. An address many people share (this
// PC's loopback, the relay) is never locked as a whole: there the per-name
// locks and the hashing gate's turns bound the guessing. A relayed caller's
// failures count against its (name, relay) pair alone, never against the name
// itself: nobody on the internet may change what this PC or the shop's
// network is answered for a name. A lock of the name still holds for it.
enum class AddressCount { counted, shared, relayed };
AddressCount address_count_of(const http::Request& req);

struct ThrottleEntry {
    std::int64_t window_start = 0;
    std::int64_t locked_until = 0;  // 0: never locked
    std::uint32_t failures = 0;
};

// The keys of a name: "u:" and 32 hex digits of the name's SHA-256; of a
// (name, address) pair: "k:", the same digits, "|" and the address.
std::string throttle_name_key(std::string_view name);
std::string throttle_pair_key(std::string_view name, std::string_view address);
// (pair key, 5) then (name key, 100).
std::vector<std::pair<std::string, std::uint32_t>> login_throttle_keys(std::string_view name, std::string_view address);
// "a:" and the address.
std::string throttle_address_key(std::string_view address);

class LoginThrottle {
public:
    explicit LoginThrottle(std::size_t max_entries = kThrottleMaxEntries) : max_entries_(max_entries) {}

    // Seconds a login is still locked (the latest of the name's two locks and,
    // when counted, the address's), or none.
    std::optional<std::int64_t> lock_remaining(std::string_view name, std::string_view address, std::int64_t now,
                                               AddressCount count = AddressCount::counted) const;
    void record_failure(std::string_view name, std::string_view address, std::int64_t now,
                        AddressCount count = AddressCount::counted);
    // Forgets the name's two keys (a relayed caller's: its pair alone); the
    // address's count stays.
    void clear(std::string_view name, std::string_view address, AddressCount count = AddressCount::counted);
    // Forgets the name's own key and every (name, any address) key: the owner
    // who just recovered the password is not left locked out anywhere.
    void clear_name_everywhere(std::string_view name);

    std::size_t size() const;
    // The bytes of every key held: what the table costs beyond its fixed entries.
    std::size_t key_bytes() const;
    std::optional<ThrottleEntry> entry(const std::string& key) const;
    void put(const std::string& key, ThrottleEntry e);  // tests: prepare a table

private:
    void make_room(std::int64_t now, std::size_t wanted);
    std::size_t max_entries_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, ThrottleEntry> entries_;
};

// The process-wide table of the login routes.
LoginThrottle& login_attempts();

// The 429 answer of a locked login: error/message, code "LOGIN_LOCKED",
// retry_after in seconds; the message names whole minutes rounded up (at least 1).
http::Response login_locked_response(std::int64_t remaining_seconds);

}  // namespace mervane::auth
