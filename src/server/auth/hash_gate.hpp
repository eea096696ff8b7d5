#pragma once
// Password hashing is the one piece of work anyone may ask for without
// signing in, and each hash takes 19 MiB and tens of milliseconds of a core.
// The gate lets a few run at once, a few per client address (every local
// client, the desktop window and the relayed tunnel included, shares the
// loopback address, and one machine may sign two people in together), keeps
// a short queue and answers everyone beyond it at once, so a flood of sign-ins can
// hold neither the server's threads nor its memory.
//
// Each sign-in has a rank: how many its address has under way, then how many
// it asked for lately, then how many its user name asked for lately, all as
// they stand at the moment of choosing. What is under way comes first: a flood
// keeps several in flight from each address, a person signs in once at a
// time, and someone who signed in a few times this minute still goes before
// an address whose flood is younger, or was slowed by a lock, but in flight. The desktop window's own sign-ins go
// before all others; then the queue serves the lowest rank first, so one from each address goes before a second from
// any, and a flood from many addresses, or one person's retries, cannot keep the owner out. In a full queue a newcomer
// with nothing queued yet may take the seat of the newest waiter of an address
// that has several queued, the window the seat of whoever else goes last,
// and anyone the seat of the waiter of the highest rank above its
// own: an address that has asked for nothing lately is seated before a
// flooding address's second. One that finds no seat waits a few seconds for
// one, lowest rank first, before it is told the server is busy.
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
#include <tuple>
#include <utility>
#include <vector>

#include "platform/http/message.hpp"

namespace mervane::auth {

struct HashLimits {
    std::size_t running = 3;      // hashes at once, all addresses together
    std::size_t waiting = 5;      // requests queued for a place, all addresses together
    std::size_t per_address = 3;  // running or queued, for one client address
    // The longest a sign-in waits in all, for a seat and then for a place: one
    // that takes the next free place is served well within it, and a thread
    // held by a waiter is given back soon.
    std::chrono::milliseconds wait{2000};
    // Newcomers waiting for a seat in a full queue, and for how long.
    std::size_t pending = 2;
    std::chrono::milliseconds seat_wait{3000};
    // How far back an address's and a user name's sign-ins count in a rank.
    std::chrono::seconds rank_memory{60};
};

// Who asks for a place. `this_pc`: the request comes from this PC's own window
// and goes first. `shared`: the address stands for many people (every program
// on this PC, every caller through the relay), so it has no share of its own:
// one of them using it up would shut all the others out. `name`: the user
// name signing in, when known (its sign-ins lately count in the rank).
struct HashCaller {
    bool this_pc = false;
    bool shared = false;
    std::string_view name = {};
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
    bool this_pc_waiting() const { return !lanes_[0].turn.empty(); }
    // Waiters of everyone but this PC's window, oldest first, each with its address.
    template <class F> void for_each_other(F f) const {
        for (const auto& [id, where] : where_)
            if (where.first == 1) f(id, where.second);
    }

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
    std::size_t pending() const;  // waiting for a seat

private:
    struct Waiter {
        bool granted = false;
        bool dropped = false;
        std::condition_variable cv;
    };
    // Whom a waiter's rank is read from, at each comparison: its address's and
    // its user name's sign-ins lately count as they stand now, so every
    // waiter of a flooding address ranks as the flood, however early it came.
    struct Who {
        bool this_pc = false;
        std::string name;
        // Whose sign-ins lately count for it: its address's, or for an
        // address many people share, those of its name from there, so a
        // browser on this PC is not ranked by every other program's sign-ins.
        std::string lately;
    };
    struct Recent {
        std::size_t count = 0;
        std::chrono::steady_clock::time_point since;
    };
    void leave(const std::string& address) noexcept;
    void forget(const std::string& address);
    void note(const std::string& address, std::string_view name);
    void count_recent(std::map<std::string, Recent, std::less<>>& table, std::string_view key,
                      std::chrono::steady_clock::time_point now);
    std::size_t recent(const std::map<std::string, Recent, std::less<>>& table, std::string_view key,
                       std::chrono::steady_clock::time_point now) const;
    // Whom a freed place goes to, taken out: the window's waiters in turn,
    // else the waiter of the lowest rank, the oldest among equals.
    std::optional<std::uint64_t> next_to_serve();
    // The waiter of the highest rank above `mine`, of another address, taken out.
    std::optional<std::uint64_t> outranked_seat(const std::string& address, const Who& mine, std::uint64_t my_id);
    // Who goes first, lowest first: the window; then by how many the address
    // has under way now, the address's sign-ins lately, the name's sign-ins
    // lately, and the older first.
    using Order = std::tuple<std::size_t, std::size_t, std::size_t, std::uint64_t>;
    Order order_of(const Who& who, const std::string& address, std::uint64_t id) const;
    bool seat_free() const { return turns_.size() < limits_.waiting; }

    HashLimits limits_;
    mutable std::mutex mutex_;
    std::size_t running_ = 0;
    std::uint64_t next_id_ = 0;
    WaitTurns turns_;
    std::map<std::uint64_t, Waiter*> waiters_;
    std::map<std::uint64_t, Who> callers_;  // of every waiter
    std::map<std::string, std::size_t, std::less<>> per_address_;
    std::map<std::string, Recent, std::less<>> recent_addresses_, recent_names_;
    // Newcomers waiting for a seat, lowest rank first, each with the flag that
    // tells it a better newcomer took its place; woken whenever a seat frees.
    struct Pending {
        Who who;
        std::uint64_t id;
        std::string address;
        bool* bumped;
    };
    std::vector<Pending> pending_;
    // The first and the last of them in order.
    std::vector<Pending>::iterator best_pending();
    std::vector<Pending>::iterator worst_pending();
    std::condition_variable seat_freed_;
};

// The process-wide gate of the password routes.
HashGate& password_hashing();

}  // namespace mervane::auth
