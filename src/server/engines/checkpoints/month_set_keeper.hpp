#pragma once
// The month sets the reports of this month start from, made in the
// background before anyone asks: after a start (an upgrade's migrations, or
// sets a crash left missing) and after a restore, whose file brings none
// the program can trust. Until a round is done the reports answer from the
// movements, as they always can. One thread a process, never a request's.
#include <chrono>
#include <memory>

namespace mervane::db {
class Pool;
}  // namespace mervane::db

namespace mervane::checkpoints {

// Starts the keeper's thread on `pool` and asks it for a round; once a
// process (a later call only asks for a round).
void keep_month_sets(std::shared_ptr<db::Pool> pool);

// A round soon (a restored database now serves).
void ask_for_month_sets();

// While one lives no round runs: a restore holds one from before its write
// pause until its swap is done, so that no set is written into a database
// about to go, nor a connection held across the swap. Made, it has waited
// for the round under way to stop at its next set.
class MonthSetsHeld {
public:
    MonthSetsHeld();
    ~MonthSetsHeld();
    MonthSetsHeld(const MonthSetsHeld&) = delete;
    MonthSetsHeld& operator=(const MonthSetsHeld&) = delete;
};

// The server stops: no set is begun from now on. Before the database stops.
void end_month_set_rounds() noexcept;
// After the database stopped (a set under way fails at it): the thread ends.
void join_month_set_keeper() noexcept;

// True once no round is asked for or under way, within `most`.
bool month_sets_kept(std::chrono::milliseconds most);

}  // namespace mervane::checkpoints
