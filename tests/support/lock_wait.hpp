#pragma once
// Concurrency tests hold a first transaction open until a second writer is
// seen queueing on one of its locks, then let the first go: the order of the
// two saves is then the one the test means, not a guess with sleeps.
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/db/pool.hpp"

namespace mervane::test {

// True once some session of this database waits for a lock (an advisory key
// or a row), as the second of two clerks saving at once does.
inline bool someone_waits_for_a_lock(db::Pool& pool) {
    return pool.acquire()
        .query_one("SELECT EXISTS (SELECT 1 FROM pg_stat_activity WHERE datname = current_database() "
                   "AND wait_event_type = 'Lock')")
        .get<bool>(0);
}

// Waits at most about five seconds; the test's own checks then tell whether
// the second writer really queued.
inline void wait_until_someone_waits(db::Pool& pool) {
    for (int i = 0; i < 1000 && !someone_waits_for_a_lock(pool); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// How many sessions of this database wait for a lock right now.
inline std::int64_t sessions_waiting_for_a_lock(db::Pool& pool) {
    return pool.acquire()
        .query_one("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() "
                   "AND wait_event_type = 'Lock'")
        .get<std::int64_t>(0);
}

// Until `n` writers queue at once (a third one is let in only once the
// second is seen waiting); at most about five seconds, like the above.
inline void wait_until_waiting(db::Pool& pool, std::int64_t n) {
    for (int i = 0; i < 1000 && sessions_waiting_for_a_lock(pool) < n; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace mervane::test
