/*
 * Lends database connections to borrowers and takes them back, never counting more than
 * max_connections. acquire takes an idle connection, opens a new one or queues; give_back passes a
 * returned connection to the first waiter or keeps it idle. size_ counts idle, lent and still
 * opening connections, and changes only under mutex_ once the pool is shared. generation_ marks
 * which settings a connection was made with, so that a reconnect also retires those on loan.
 * Connections are opened, tested and closed outside the lock, because that can take network time.
 */
#include "db/pool.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "db/connection.hpp"
#include "db/db_log.hpp"
#include "db/error.hpp"

namespace mervane::db {
namespace {

using Clock = detail::Connection::Clock;

// Prints without trailing zeros: 200 ms becomes "0.2 s".
std::string seconds_text(std::chrono::milliseconds d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g s", static_cast<double>(d.count()) / 1000.0);
    return buf;
}

// A deadline already past gives 0, never a negative timeout.
std::chrono::milliseconds remaining(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

}  // namespace

Pool::Pool(ConnSettings settings, PoolOptions options) : settings_(std::move(settings)), options_(options) {
    // The maximum is fixed first because the minimum is capped by it: a maximum of 0 with a
    // minimum of 5 ends as 1 and 1.
    options_.max_connections = std::max<std::size_t>(1, options_.max_connections);
    options_.min_connections = std::min(options_.min_connections, options_.max_connections);
}

Pool::~Pool() = default;

std::shared_ptr<Pool> Pool::open(ConnSettings settings, PoolOptions options) {
    std::shared_ptr<Pool> pool(new Pool(std::move(settings), options));
    // At least one connection is opened even with a minimum of 0, so wrong settings fail here and
    // not at the first borrower.
    auto first = std::max<std::size_t>(1, pool->options_.min_connections);
    for (std::size_t i = 0; i < first; ++i) {
        pool->idle_.push_back(detail::Connection::open(pool->settings_, pool->options_.acquire_timeout));
        ++pool->size_;
    }
    return pool;
}

ConnSettings Pool::settings() const {
    std::lock_guard lk(mutex_);
    return settings_;
}

void Pool::reconnect(ConnSettings settings) {
    // Declared outside the locked block, so the old connections are closed after the mutex is
    // released.
    std::vector<std::unique_ptr<detail::Connection>> closing;
    {
        std::lock_guard lk(mutex_);
        settings_ = std::move(settings);
        drop_all_locked(closing);
    }
}

void Pool::drop_all_locked(std::vector<std::unique_ptr<detail::Connection>>& closing) {
    // Connections on loan are not touched here; give_back sees their older generation and closes
    // them.
    ++generation_;
    for (auto& c : idle_) closing.push_back(std::move(c));
    idle_.clear();
    // Counts the whole list as freed slots, so closing must be empty on entry.
    for (std::size_t i = 0; i < closing.size(); ++i) {
        --size_;
        slot_freed_locked();
    }
}

void Pool::renew_connections() {
    std::vector<std::unique_ptr<detail::Connection>> closing;
    {
        std::lock_guard lk(mutex_);
        drop_all_locked(closing);
    }
}

void Pool::set_connect_failure_hook(ConnectFailureHook hook) {
    std::lock_guard lk(mutex_);
    connect_failure_hook_ = std::move(hook);
}

Pool::Status Pool::status() const {
    std::lock_guard lk(mutex_);
    return Status{size_, idle_.size()};
}

void Pool::prune_locked(std::vector<std::unique_ptr<detail::Connection>>& closing) {
    auto now = Clock::now();
    for (auto it = idle_.begin(); it != idle_.end();) {
        auto& c = **it;
        bool too_old = now - c.created_at() >= options_.max_lifetime;
        // Idle time alone never takes the pool below min_connections, while max_lifetime does so
        // regardless.
        bool idle_long = now - c.last_used() >= options_.idle_timeout && size_ > options_.min_connections;
        if (too_old || idle_long) {
            closing.push_back(std::move(*it));
            it = idle_.erase(it);
            // Only the count is lowered; offering the slot to a waiter is left to the caller.
            --size_;
        } else {
            ++it;
        }
    }
}

bool Pool::hand_to_waiter_locked(std::unique_ptr<detail::Connection>& conn) {
    if (waiters_.empty()) return false;
    Waiter* w = waiters_.front();
    waiters_.pop_front();
    if (conn) {
        // The connection keeps the slot it already holds, so size_ does not change.
        w->conn = std::move(conn);
    } else {
        w->may_open = true;
        // The slot is reserved for the waiter now, before it wakes; otherwise a newcomer could
        // take it and push the pool past its maximum.
        ++size_;
    }
    // Notified under the lock because the Waiter lives on the borrower's stack and is gone soon
    // after that thread gets the mutex back.
    w->cv.notify_one();
    return true;
}

void Pool::slot_freed_locked() {
    std::unique_ptr<detail::Connection> none;
    hand_to_waiter_locked(none);
}

Conn Pool::acquire() {
    // One deadline covers queueing and the connect timeout, across all retries of the loop.
    auto deadline = Clock::now() + options_.acquire_timeout;
    std::optional<Clock::time_point> recovery_deadline;
    for (;;) {
        std::unique_ptr<detail::Connection> conn;
        std::vector<std::unique_ptr<detail::Connection>> closing;
        bool open_new = false;
        {
            std::unique_lock lk(mutex_);
            prune_locked(closing);  // only when nobody waits can idle connections be left over
            // A newcomer may not overtake the queue, even when a connection or slot is free. The
            // most recently returned connection is taken first.
            if (waiters_.empty() && !idle_.empty()) {
                conn = std::move(idle_.back());
                idle_.pop_back();
            } else if (waiters_.empty() && size_ < options_.max_connections) {
                ++size_;
                open_new = true;
            } else {
                // Queue behind earlier borrowers; whoever frees a slot hands it over.
                Waiter me;
                waiters_.push_back(&me);
                bool served = me.cv.wait_until(lk, deadline, [&] { return me.conn || me.may_open; });
                if (!served) {
                    // Not served means still queued; leaving the entry would give later hand-overs
                    // a dangling pointer.
                    waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &me));
                    throw Error("timed out after " + seconds_text(options_.acquire_timeout) +
                                " waiting for a free connection to database \"" + settings_.dbname + "\" (all " +
                                std::to_string(options_.max_connections) + " in use)");
                }
                conn = std::move(me.conn);
                open_new = me.may_open;
            }
        }
        closing.clear();

        if (open_new) {
            ConnSettings settings;
            std::uint64_t generation;
            {
                std::lock_guard lk(mutex_);
                // Settings and generation are copied together, so a reconnect during the opening
                // shows up as a generation mismatch afterwards.
                settings = settings_;
                generation = generation_;
            }
            try {
                conn = detail::Connection::open(settings, remaining(deadline));
                conn->generation = generation;
            } catch (...) {
                ConnectFailureHook hook;
                {
                    std::lock_guard lk(mutex_);
                    // The reserved slot is given up before any retry, so a waiter may use it
                    // meanwhile and this borrower may have to queue.
                    --size_;
                    slot_freed_locked();
                    hook = connect_failure_hook_;
                }
                // A server that is starting again or replaying its log after a
                // crash refuses us for a moment; the borrower waits that out
                // (bounded) instead of failing its request at once.
                auto now = Clock::now();
                // Set at the first failure only; further failures do not extend the wait.
                if (!recovery_deadline) recovery_deadline = std::min(deadline, now + options_.recovery_wait);
                // The hook runs without the lock and decides whether to try again; without a hook
                // the connect error goes straight to the borrower.
                if (hook && now < *recovery_deadline && hook(*recovery_deadline) && Clock::now() < *recovery_deadline)
                    continue;
                throw;
            }
            bool stale;
            {
                std::lock_guard lk(mutex_);
                stale = conn->generation != generation_;
                if (stale) {
                    --size_;
                    slot_freed_locked();
                }
            }
            if (stale) {
                conn.reset();  // made to the server that was just replaced
                continue;
            }
        } else if (options_.test_before_acquire &&
                   (!conn->looks_alive() ||
                    (Clock::now() - conn->last_used() > options_.ping_after_idle && !conn->ping()))) {
            logger()->warn("dropping a pooled connection to \"{}\" that no longer answers", settings_.dbname);
            conn.reset();
            std::lock_guard lk(mutex_);
            --size_;
            slot_freed_locked();
            continue;
        }
        conn->touch();
        return Conn(shared_from_this(), std::move(conn));
    }
}

void Pool::give_back(std::unique_ptr<detail::Connection> conn) noexcept {
    std::vector<std::unique_ptr<detail::Connection>> closing;
    {
        std::lock_guard lk(mutex_);
        // A connection goes back into use only if it is reusable, belongs to the current
        // generation and is within its lifetime.
        if (conn->reusable() && conn->generation == generation_ &&
            Clock::now() - conn->created_at() < options_.max_lifetime) {
            conn->touch();
            if (!hand_to_waiter_locked(conn)) idle_.push_back(std::move(conn));
        } else {
            closing.push_back(std::move(conn));
            --size_;
            slot_freed_locked();
        }
        // Each connection pruned here frees a slot. The loop reads size_ once at its start,
        // because slot_freed_locked may raise it again for a waiter.
        size_t before = size_;
        prune_locked(closing);
        for (size_t i = size_; i < before; ++i) slot_freed_locked();
    }
}

}  // namespace mervane::db
