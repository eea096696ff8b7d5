/*
 * Lends database connections up to a fixed maximum and takes them back, with a lower ceiling for
 * heavy work. acquire_until takes a heavy place if one is needed, then an idle connection, a free
 * slot in which to open one, or a turn in a first-come queue; give_back passes the connection or
 * its slot on. size_ counts slots, including lent connections and ones still being opened, and
 * once the pool is shared it changes under mutex_ along with idle_ and waiters_. Replacing the
 * settings or renewing raises generation_, which marks connections made before as stale.
 */
#include "platform/db/pool.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unordered_map>

#include "platform/db/connection.hpp"
#include "platform/db/db_log.hpp"
#include "platform/db/error.hpp"
#include "platform/db/work_scope.hpp"

namespace mervane::db {
namespace {

using Clock = detail::Connection::Clock;

// Uses %g to drop trailing zeros: 1500 ms gives "1.5 s" and 30000 ms gives "30 s".
std::string seconds_text(std::chrono::milliseconds d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g s", static_cast<double>(d.count()) / 1000.0);
    return buf;
}

// A deadline already passed gives 0 rather than a negative duration, and a part of a millisecond
// is cut off.
std::chrono::milliseconds remaining(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

// Belongs to the thread, so work handed to another thread does not inherit the limits of the scope
// that started it.
thread_local WorkLimits current_work_limits;

// What a pool keeps about heavy work and recovery beside its own state: the
// share of connections heavy work may hold, how many it holds, and a
// replaced recovery wait. Its own lock, never taken while the pool's is held.
struct PoolExtras {
    std::mutex mutex;
    std::condition_variable heavy_cv;
    std::size_t heavy_share = 1;
    std::size_t heavy_lent = 0;
    std::optional<std::chrono::milliseconds> recovery_wait;
};

// Guards the map alone; the contents of an entry have their own mutex.
std::mutex pool_extras_mutex;
std::unordered_map<const Pool*, std::shared_ptr<PoolExtras>> pool_extras_by_pool;

// Creates the entry on first use. The caller gets a shared_ptr, so the extras outlive their
// removal from the map for as long as someone holds them.
std::shared_ptr<PoolExtras> pool_extras(const Pool& pool) {
    std::lock_guard lk(pool_extras_mutex);
    auto& e = pool_extras_by_pool[&pool];
    if (!e) {
        e = std::make_shared<PoolExtras>();
        // The default is six tenths rounded down, but at least one: 10 connections give 6, and 1
        // gives 0, which is raised to 1.
        e->heavy_share = std::max<std::size_t>(1, pool.options().max_connections * 6 / 10);
    }
    return e;
}

void pool_heavy_returned(PoolExtras& e) {
    std::lock_guard lk(e.mutex);
    --e.heavy_lent;
    // One place came free, so one waiter is enough to wake.
    e.heavy_cv.notify_one();
}

// Heavy work first takes its place in the heavy share; the place goes
// with the connection and comes back with it (or here, on failure).
struct HeavyPlace {
    // Set while this object owes a place. It is cleared once the connection has taken the debt
    // over, so the place is not returned twice.
    std::shared_ptr<PoolExtras> extras;
    HeavyPlace() = default;
    HeavyPlace(const HeavyPlace&) = delete;
    HeavyPlace& operator=(const HeavyPlace&) = delete;
    ~HeavyPlace() {
        if (extras) pool_heavy_returned(*extras);
    }
};

// Waits until `wait_deadline` for a place in the pool's heavy share.
void take_heavy_place(const Pool& pool, HeavyPlace& place, Clock::time_point wait_deadline) {
    auto extras = pool_extras(pool);
    std::unique_lock lk(extras->mutex);
    if (!extras->heavy_cv.wait_until(lk, wait_deadline, [&] { return extras->heavy_lent < extras->heavy_share; }))
        throw Error("timed out after " + seconds_text(pool.options().acquire_timeout) +
                    " waiting for a connection to database \"" + pool.settings().dbname + "\" for heavy work (all " +
                    std::to_string(extras->heavy_share) + " it may hold in use)");
    // Counted under the same lock as the check, so two borrowers cannot both take the last place.
    ++extras->heavy_lent;
    place.extras = std::move(extras);
}

}  // namespace

// Scopes nest by saving the previous limits and putting them back, so they must end in reverse
// order on the thread that opened them.
WorkScope::WorkScope(WorkLimits limits) noexcept : saved_(current_work_limits) { current_work_limits = limits; }
WorkScope::~WorkScope() { current_work_limits = saved_; }
WorkLimits WorkScope::current() noexcept { return current_work_limits; }

void set_heavy_share(Pool& pool, std::size_t connections) {
    auto e = pool_extras(pool);
    std::lock_guard lk(e->mutex);
    // The clamp needs an upper bound of at least 1, which the Pool constructor ensures. A share
    // set below the number already lent recalls nothing; new heavy borrowers wait until enough
    // come back.
    e->heavy_share = std::clamp<std::size_t>(connections, 1, pool.options().max_connections);
    // A raised share can open several places at once, so every waiter checks again.
    e->heavy_cv.notify_all();
}

std::size_t heavy_share(const Pool& pool) {
    auto e = pool_extras(pool);
    std::lock_guard lk(e->mutex);
    return e->heavy_share;
}

std::size_t heavy_connections_lent(const Pool& pool) {
    auto e = pool_extras(pool);
    std::lock_guard lk(e->mutex);
    return e->heavy_lent;
}

void set_recovery_wait(Pool& pool, std::chrono::milliseconds wait) {
    auto e = pool_extras(pool);
    std::lock_guard lk(e->mutex);
    e->recovery_wait = wait;
}

Pool::Pool(ConnSettings settings, PoolOptions options) : settings_(std::move(settings)), options_(options) {
    // Makes the limits consistent: a maximum of 0 becomes 1, and a minimum of 8 with a maximum of
    // 5 becomes 5.
    options_.max_connections = std::max<std::size_t>(1, options_.max_connections);
    options_.min_connections = std::min(options_.min_connections, options_.max_connections);
}

Pool::~Pool() {
    // The extras are keyed by address, so a later pool at the same address would otherwise inherit
    // this one's counts.
    std::lock_guard lk(pool_extras_mutex);
    pool_extras_by_pool.erase(this);
}

std::shared_ptr<Pool> Pool::open(ConnSettings settings, PoolOptions options) {
    std::shared_ptr<Pool> pool(new Pool(std::move(settings), options));
    // Opens at least one connection even with a minimum of 0, so settings that cannot connect fail
    // here and not at the first borrower. No lock is taken because nobody else has the pool yet.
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

// Expects closing to be empty, since size_ drops by one for each entry in it. Lent connections are
// not touched; the raised generation_ gets them closed when they return.
void Pool::drop_all_locked(std::vector<std::unique_ptr<detail::Connection>>& closing) {
    ++generation_;
    for (auto& c : idle_) closing.push_back(std::move(c));
    idle_.clear();
    for (std::size_t i = 0; i < closing.size(); ++i) {
        --size_;
        // Each freed slot may let a waiter open a connection, which raises size_ again.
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
        // The size is checked anew for each connection, so idleness stops shrinking the pool at
        // the minimum: with a minimum of 2 and four long-idle connections, two go and two stay.
        // Age ignores the minimum.
        bool idle_long = now - c.last_used() >= options_.idle_timeout && size_ > options_.min_connections;
        if (too_old || idle_long) {
            closing.push_back(std::move(*it));
            it = idle_.erase(it);
            --size_;
        } else {
            ++it;
        }
    }
}

// Serves the longest waiter with a connection or, when conn is empty, with leave to open one. The
// slot is then counted here on the waiter's behalf, so callers must have lowered size_ first. On
// false, conn still belongs to the caller.
bool Pool::hand_to_waiter_locked(std::unique_ptr<detail::Connection>& conn) {
    if (waiters_.empty()) return false;
    Waiter* w = waiters_.front();
    waiters_.pop_front();
    if (conn) {
        w->conn = std::move(conn);
    } else {
        w->may_open = true;
        ++size_;
    }
    // Notified under the lock because the Waiter lives on its borrower's stack and could be gone
    // once the lock is released.
    w->cv.notify_one();
    return true;
}

void Pool::slot_freed_locked() {
    std::unique_ptr<detail::Connection> none;
    hand_to_waiter_locked(none);
}

Conn Pool::acquire() {
    const auto deadline = Clock::now() + options_.acquire_timeout;
    // Waiting and connecting share one deadline, so time spent in the queue is taken from the time
    // left to connect.
    return acquire_until(deadline, deadline);
}

std::optional<Conn> Pool::try_acquire() {
    const auto now = Clock::now();
    try {
        // A wait deadline of now rules out queueing, but a free slot may still be used, and
        // opening a connection there may take up to acquire_timeout.
        return acquire_until(now, now + options_.acquire_timeout);
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::unique_ptr<detail::Connection> Pool::take_or_wait(Clock::time_point wait_deadline, bool& open_new) {
    std::unique_ptr<detail::Connection> conn;
    // Declared before the lock: what it closes is closed once the lock is let go.
    std::vector<std::unique_ptr<detail::Connection>> closing;
    std::unique_lock lk(mutex_);
    prune_locked(closing);  // only when nobody waits can idle connections be left over
    // A newcomer takes nothing while others queue, or it would overtake them. The connection used
    // last is taken first, which leaves the others to reach their idle timeout.
    if (waiters_.empty() && !idle_.empty()) {
        conn = std::move(idle_.back());
        idle_.pop_back();
    } else if (waiters_.empty() && size_ < options_.max_connections) {
        // Reserves the slot before the lock is released, so others cannot exceed the maximum while
        // the connection is being opened.
        ++size_;
        open_new = true;
    } else {
        // Queue behind earlier borrowers; whoever frees a slot hands it over.
        Waiter me;
        waiters_.push_back(&me);
        // The condition is checked once more at the timeout, so a connection handed over at the
        // last moment counts as served and is not lost.
        bool served = me.cv.wait_until(lk, wait_deadline, [&] { return me.conn || me.may_open; });
        if (!served) {
            // A served waiter was already removed by hand_to_waiter_locked; one that timed out
            // must remove itself before its stack frame goes.
            waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &me));
            throw Error("timed out after " + seconds_text(options_.acquire_timeout) +
                        " waiting for a free connection to database \"" + settings_.dbname + "\" (all " +
                        std::to_string(options_.max_connections) + " in use)");
        }
        conn = std::move(me.conn);
        open_new = me.may_open;
    }
    return conn;
}

// The caller must already hold a counted slot. Returns a connection; or null when the caller
// should start over, the slot having been given up; or throws the connect error.
std::unique_ptr<detail::Connection> Pool::open_in_slot(Clock::time_point deadline, bool may_wait,
                                                       std::optional<Clock::time_point>& recovery_deadline) {
    ConnSettings settings;
    std::uint64_t generation;
    {
        std::lock_guard lk(mutex_);
        // Copied together, so the connection is labelled with the generation its settings belong
        // to. Opening then runs without the lock and does not hold up other borrowers.
        settings = settings_;
        generation = generation_;
    }
    std::unique_ptr<detail::Connection> conn;
    try {
        conn = detail::Connection::open(settings, remaining(deadline));
        conn->generation = generation;
    } catch (...) {
        ConnectFailureHook hook;
        {
            std::lock_guard lk(mutex_);
            // The slot is released before the hook is called, so others can use it while this
            // borrower waits for the server.
            --size_;
            slot_freed_locked();
            hook = connect_failure_hook_;
        }
        // A server that is starting again or replaying its log after a
        // crash refuses us for a moment; the borrower waits that out
        // (bounded) instead of failing its request at once.
        auto now = Clock::now();
        // Fixed at the first failure and kept by the caller across retries, so repeated failures
        // do not extend the wait. With 5 s left to the deadline and a recovery wait of 10 s, it is
        // 5 s.
        if (!recovery_deadline) {
            auto extras = pool_extras(*this);
            std::lock_guard elk(extras->mutex);
            recovery_deadline = std::min(deadline, now + extras->recovery_wait.value_or(options_.recovery_wait));
        }
        if (may_wait && hook && now < *recovery_deadline && hook(*recovery_deadline) &&
            Clock::now() < *recovery_deadline)
            return nullptr;
        throw;
    }
    bool stale;
    {
        std::lock_guard lk(mutex_);
        // The settings may have been replaced or a renewal asked for while the connection was
        // being opened.
        stale = conn->generation != generation_;
        if (stale) {
            --size_;
            slot_freed_locked();
        }
    }
    if (stale) conn.reset();  // made to the server that was just replaced
    return conn;
}

bool Pool::dropped_when_dead(std::unique_ptr<detail::Connection>& conn) {
    // Goes from cheap to costly: the ping runs only for a connection unused longer than
    // ping_after_idle. At 30 s, one used 10 s ago is not pinged and one used 40 s ago is.
    if (!options_.test_before_acquire ||
        (conn->looks_alive() && (Clock::now() - conn->last_used() <= options_.ping_after_idle || conn->ping())))
        return false;
    logger()->warn("dropping a pooled connection to \"{}\" that no longer answers", settings_.dbname);
    conn.reset();
    std::lock_guard lk(mutex_);
    --size_;
    slot_freed_locked();
    return true;
}

Conn Pool::acquire_until(Clock::time_point wait_deadline, Clock::time_point deadline) {
    // A try waits for nothing, a server's recovery included: its caller
    // holds a connection already and goes on without a second one.
    const bool may_wait = wait_deadline > Clock::now();
    const WorkLimits limits = WorkScope::current();
    HeavyPlace heavy_place;
    // Taken before a connection is sought, so heavy work over its share does not stand in the
    // queue of ordinary borrowers. If a later step throws, heavy_place returns it.
    if (limits.heavy) take_heavy_place(*this, heavy_place, wait_deadline);
    std::optional<Clock::time_point> recovery_deadline;
    for (;;) {
        bool open_new = false;
        std::unique_ptr<detail::Connection> conn = take_or_wait(wait_deadline, open_new);
        if (open_new) {
            conn = open_in_slot(deadline, may_wait, recovery_deadline);
            // The slot is gone by now, so the next round competes for a connection again under the
            // same wait deadline.
            if (!conn) continue;
        } else if (dropped_when_dead(conn)) {
            continue;
        }
        conn->touch();
        if (heavy_place.extras) {
            // The place now travels with the connection and give_back returns it; dropping extras
            // keeps the destructor from returning it as well.
            conn->heavy_loan = true;
            heavy_place.extras.reset();
        }
        auto* raw = conn.get();
        Conn lent(shared_from_this(), std::move(conn));
        // A failure here (the server just went away) gives the connection
        // back through `lent`, which closes it.
        raw->set_statement_timeout(limits.statement_timeout.count());
        return lent;
    }
}

void Pool::give_back(std::unique_ptr<detail::Connection> conn) noexcept {
    std::vector<std::unique_ptr<detail::Connection>> closing;
    if (conn->heavy_loan) {
        conn->heavy_loan = false;
        try {
            pool_heavy_returned(*pool_extras(*this));
        } catch (...) {
            // Out of memory for the book-keeping: the place stays taken.
        }
    }
    {
        std::lock_guard lk(mutex_);
        // A connection lent before a reconnect or renewal has an older generation and is closed
        // here instead of going back to idle_.
        if (conn->reusable() && conn->generation == generation_ &&
            Clock::now() - conn->created_at() < options_.max_lifetime) {
            conn->touch();
            // A waiter goes first; the connection becomes idle only if nobody is queued.
            if (!hand_to_waiter_locked(conn)) idle_.push_back(std::move(conn));
        } else {
            closing.push_back(std::move(conn));
            --size_;
            slot_freed_locked();
        }
        size_t before = size_;
        prune_locked(closing);
        // The start is read from size_ once, because slot_freed_locked may raise size_ again. If
        // pruning took it from 5 to 3, two slots are offered.
        for (size_t i = size_; i < before; ++i) slot_freed_locked();
    }
}

}  // namespace mervane::db
