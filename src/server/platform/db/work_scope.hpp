#pragma once
// What the work running on a thread asks of the connections it borrows: the
// statement time-out they carry, and whether it is heavy work, which may hold
// only a share of a pool's connections, so that sign-ins and saves always
// find one. A request sets them for its length (the route table decides);
// work outside a request (start, migrations, backups) borrows with no
// time-out.
#include <chrono>
#include <cstddef>

namespace mervane::db {

class Pool;

struct WorkLimits {
    std::chrono::milliseconds statement_timeout{0};  // 0: none
    bool heavy = false;
    // Every statement planned for the values it is sent with, never from a
    // plan kept for its text. A read's best plan depends on its values (a
    // year or a day, a search that matches ten rows or all of them, the
    // first page or the five hundredth); a prepared statement is switched
    // by the server to one plan for any values after a few executions, and
    // that plan can be many times slower for the values that matter. Reads
    // ask for it; writes, whose statements find rows by their keys, keep
    // their prepared plans.
    bool plan_for_values = false;
};

// Sets the thread's limits for its own lifetime and puts the previous ones back.
class WorkScope {
public:
    explicit WorkScope(WorkLimits limits) noexcept;
    ~WorkScope();
    WorkScope(const WorkScope&) = delete;
    WorkScope& operator=(const WorkScope&) = delete;
    static WorkLimits current() noexcept;

private:
    WorkLimits saved_;
};

// How many connections heavy work may hold at once (at least one, at most
// all); by default six in ten of the pool's maximum. A heavy borrower beyond
// it waits, within the acquire timeout, for another heavy one to come back.
void set_heavy_share(Pool& pool, std::size_t connections);
std::size_t heavy_share(const Pool& pool);
// Connections lent to heavy work now.
std::size_t heavy_connections_lent(const Pool& pool);

// Replaces PoolOptions::recovery_wait, the bounded wait of a borrower for a
// server being started again (tests shorten it).
void set_recovery_wait(Pool& pool, std::chrono::milliseconds wait);

}  // namespace mervane::db
