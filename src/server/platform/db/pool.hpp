#pragma once
// The connection pool: thread-safe, bounded, waiters served in arrival order.
// A borrower that finds every connection in use waits up to the acquire
// timeout and then gets db::Error; it never blocks forever.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/db/conn_settings.hpp"
#include "platform/db/session.hpp"

namespace mervane::db {

class Pool : public std::enable_shared_from_this<Pool> {
public:
    // Connects min_connections at once (at least one); throws db::Error with
    // the client's reason when that fails.
    static std::shared_ptr<Pool> open(ConnSettings settings, PoolOptions options = {});
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    Conn acquire();
    Tx begin() { return Tx(acquire()); }
    // A connection only when one is free now (idle, or room to open one, and
    // room in the heavy share for heavy work): for work that can go on
    // without it. Nothing when every one is in use or the connect failed.
    std::optional<Conn> try_acquire();

    // A copy: the port changes when the database server is started again elsewhere.
    ConnSettings settings() const;
    const PoolOptions& options() const noexcept { return options_; }

    // The server was started again (possibly on another port): every
    // connection of the old one is dropped, idle ones now and borrowed ones
    // when they come back, and new ones go to `settings`.
    void reconnect(ConnSettings settings);
    // The same server, but its schema was replaced underneath (a restore):
    // idle connections are closed now, borrowed ones when they come back, so
    // no connection keeps session state or statement plans of the old tables.
    void renew_connections();

    // Asked when opening a connection failed: whether to try again. It may
    // wait (a server starting again, recovering from a crash), but never past
    // the deadline it is given; unset, a failed open fails the borrower at once.
    using ConnectFailureHook = std::function<bool(std::chrono::steady_clock::time_point deadline)>;
    void set_connect_failure_hook(ConnectFailureHook hook);
    struct Status {
        std::size_t size;  // open connections, borrowed or idle
        std::size_t idle;
    };
    Status status() const;

private:
    friend class Conn;
    Pool(ConnSettings settings, PoolOptions options);
    // Waits for a connection (and a heavy place) until `wait_deadline`; a
    // connect it makes gives up at `deadline`.
    Conn acquire_until(std::chrono::steady_clock::time_point wait_deadline,
                       std::chrono::steady_clock::time_point deadline);
    // An idle connection, or the right to open one (`open_new`), waiting in
    // line for either until `wait_deadline`.
    std::unique_ptr<detail::Connection> take_or_wait(std::chrono::steady_clock::time_point wait_deadline,
                                                     bool& open_new);
    // Opens a connection in the slot taken. Nothing when the borrower tries
    // again: a server refusing while it starts or recovers was waited out
    // (`recovery_deadline` bounds that wait over every try), or the server
    // was replaced meanwhile. Throws when the open failed for good.
    std::unique_ptr<detail::Connection>
    open_in_slot(std::chrono::steady_clock::time_point deadline, bool may_wait,
                 std::optional<std::chrono::steady_clock::time_point>& recovery_deadline);
    // Tested before it is lent (when the options ask): an idle connection that
    // no longer answers is dropped and its slot freed.
    bool dropped_when_dead(std::unique_ptr<detail::Connection>& conn);
    void give_back(std::unique_ptr<detail::Connection> conn) noexcept;
    // Moves idle connections past their lifetime (or idle too long while the
    // pool holds more than its minimum) into `closing`; caller holds the mutex.
    void prune_locked(std::vector<std::unique_ptr<detail::Connection>>& closing);
    // Closes the idle connections and marks the borrowed ones to be closed
    // on return; caller holds the mutex.
    void drop_all_locked(std::vector<std::unique_ptr<detail::Connection>>& closing);

    // A borrower queued for a connection. A returned connection is handed to
    // the first waiter directly (or the right to open one, when a connection
    // was dropped), and only that waiter is woken: waking every waiter on each
    // return made them all fight for the mutex and serialised the pool.
    struct Waiter {
        std::condition_variable cv;
        std::unique_ptr<detail::Connection> conn;
        bool may_open = false;
    };
    // Gives a freed slot (a connection, or nullptr for "open a new one") to the
    // first waiter; false when nobody waits. Caller holds the mutex.
    bool hand_to_waiter_locked(std::unique_ptr<detail::Connection>& conn);
    void slot_freed_locked();

    ConnSettings settings_;  // guarded by mutex_
    PoolOptions options_;
    mutable std::mutex mutex_;
    // Bumped by reconnect(); a connection made under an older one is closed
    // instead of going back to the idle list.
    std::uint64_t generation_ = 0;
    ConnectFailureHook connect_failure_hook_;                // guarded by mutex_
    std::vector<std::unique_ptr<detail::Connection>> idle_;  // most recently used last
    std::size_t size_ = 0;                                   // idle + borrowed + being opened
    std::deque<Waiter*> waiters_;                            // arrival order
};

}  // namespace mervane::db
