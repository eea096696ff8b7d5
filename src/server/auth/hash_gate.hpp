#pragma once
// Password hashing is the one piece of work anyone may ask for without
// signing in, and each hash takes 19 MiB and tens of milliseconds of a core.
// The gate lets a few run at once, a few per client address (every local
// client, the desktop window and the relayed tunnel included, shares the
// loopback address, and one machine may sign two people in together), keeps
// a short queue and answers everyone beyond it at once, so a flood of sign-ins can
// hold neither the server's threads nor its memory.
//
// The queue serves the addresses in turn, one from each before a second from
// any, and this PC's own sign-ins (the desktop window) before all others: a
// flood from many addresses, or one person's retries, cannot keep the owner
// out. A newcomer with nothing queued yet may take the seat of the newest
// waiter of an address that has several queued; one from this PC, the seat of
// another machine's newest waiter.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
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

// Who asks for a place. `this_pc`: the request comes from this PC's own window
// and goes first. `shared`: the address stands for many people (every program
// on this PC, every caller through the relay), so it has no share of its own:
// one of them using it up would shut all the others out.
struct HashCaller {
    bool this_pc = false;
    bool shared = false;
};

inline constexpr std::string_view kHashAddressBusyText =
    "Máy này đang có một lần đăng nhập khác chưa xong. Vui lòng thử lại sau giây lát.";
inline constexpr std::string_view kHashBusyText =
    "Máy chủ đang bận kiểm tra nhiều lần đăng nhập cùng lúc. Vui lòng thử lại sau giây lát.";

// Who waits, in the order they are served: this PC's waiters first, then
// everyone else's; within each, the addresses in turn. Pure bookkeeping over ids.
class WaitTurns {
public:
    void push(std::uint64_t id, const std::string& address, bool this_pc);
    // The next to serve, taken out; none when nobody waits.
    std::optional<std::uint64_t> next();
    // A waiter that gave up; false when it was not waiting any more.
    bool remove(std::uint64_t id);
    // The waiter whose seat a newcomer takes when the queue is full, taken
    // out; none when the newcomer must be refused.
    std::optional<std::uint64_t> seat_for(const std::string& address, bool this_pc);
    std::size_t size() const { return where_.size(); }

private:
    struct Lane {
        std::deque<std::string> turn;  // addresses with someone waiting, next first
        std::map<std::string, std::deque<std::uint64_t>, std::less<>> by_address;
        std::optional<std::uint64_t> next();
        void remove(std::uint64_t id, const std::string& address);
        // The newest waiter of the address with the most waiting.
        std::optional<std::uint64_t> newest_of_busiest(std::size_t at_least) const;
    };
    Lane lanes_[2];                                               // this PC's, then everyone else's
    std::map<std::uint64_t, std::pair<int, std::string>> where_;  // id -> its lane and address
};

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
    // its share running or queued, 503 when the server is full or the wait
    // ran out (both with the error body and "retry-after: 2").
    std::optional<Slot> enter(const std::string& address, http::Response& refusal, HashCaller caller = {});

    // For tests: how many run and wait now.
    std::size_t running() const;
    std::size_t waiting() const;

private:
    struct Waiter {
        bool granted = false;
        bool dropped = false;
        std::condition_variable cv;
    };
    void leave(const std::string& address) noexcept;
    void forget(const std::string& address);

    HashLimits limits_;
    mutable std::mutex mutex_;
    std::size_t running_ = 0;
    std::uint64_t next_id_ = 0;
    WaitTurns turns_;
    std::map<std::uint64_t, Waiter*> waiters_;
    std::map<std::string, std::size_t, std::less<>> per_address_;
};

// The process-wide gate of the password routes.
HashGate& password_hashing();

}  // namespace mervane::auth
