#pragma once
// Password hashing is the one piece of work anyone may ask for without
// signing in, and each hash takes 19 MiB and tens of milliseconds of a core.
// The gate lets a few run at once, a few per client address (every local
// client, the desktop window and the relayed tunnel included, shares the
// loopback address, and one machine may sign two people in together), keeps
// a short queue and answers everyone beyond it at once, so a flood of sign-ins can
// hold neither the server's threads nor its memory, while a sign-in from
// another machine still gets its turn within the wait.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/http/message.hpp"

namespace mervane::auth {

struct HashLimits {
    std::size_t running = 3;      // hashes at once, all addresses together
    std::size_t waiting = 5;      // requests queued for a place, all addresses together
    std::size_t per_address = 3;  // running or queued, for one client address
    std::chrono::milliseconds wait{1500};
};

inline constexpr std::string_view kHashAddressBusyText =
    "Máy này đang có một lần đăng nhập khác chưa xong. Vui lòng thử lại sau giây lát.";
inline constexpr std::string_view kHashBusyText =
    "Máy chủ đang bận kiểm tra nhiều lần đăng nhập cùng lúc. Vui lòng thử lại sau giây lát.";

class HashGate {
public:
    explicit HashGate(HashLimits limits = {}) : limits_(limits) {}

    class Slot {
    public:
        Slot(Slot&& o) noexcept : gate_(std::exchange(o.gate_, nullptr)), address_(std::move(o.address_)) {}
        Slot& operator=(Slot&&) = delete;
        ~Slot();

    private:
        friend class HashGate;
        Slot(HashGate* gate, std::string address) : gate_(gate), address_(std::move(address)) {}
        HashGate* gate_;
        std::string address_;
    };

    // A place to hash for this address, waiting at most limits.wait for one;
    // otherwise the refusal to answer with: 429 when this address already has
    // a hash running or queued, 503 when the server is full (both with the
    // error body and "retry-after: 2").
    std::optional<Slot> enter(const std::string& address, http::Response& refusal);

    // For tests: how many run and wait now.
    std::size_t running() const;
    std::size_t waiting() const;

private:
    void leave(const std::string& address) noexcept;

    HashLimits limits_;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::size_t running_ = 0;
    std::size_t waiting_ = 0;
    std::map<std::string, std::size_t, std::less<>> per_address_;
};

// The process-wide gate of the password routes.
HashGate& password_hashing();

}  // namespace mervane::auth
