/*
 * Runs make_month_sets on one background thread, whenever a round has been asked for and nobody
 * holds rounds back. Callers and thread meet in a single Keeper, whose mutex guards the flags and
 * whose condition variable announces their changes. A hold or a stop does not interrupt a round;
 * the round polls may_go_on and returns early. Stopping takes two steps: the ending flag first,
 * then the join, which also resets the state for a later start.
 */
#include "engines/checkpoints/month_set_keeper.hpp"

#include <condition_variable>
#include <ctime>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/db/pool.hpp"
#include "platform/logging/log.hpp"
#include "engines/checkpoints/stock_checkpoint_store.hpp"

namespace mervane::checkpoints {
namespace {

std::shared_ptr<spdlog::logger> keeper_log() {
    static const auto instance = logging::logger("mervane_desktop::server::db");
    return instance;
}

struct Keeper {
    std::mutex m;
    std::condition_variable changed;
    std::shared_ptr<db::Pool> pool;
    std::thread thread;
    bool asked = false;
    bool running = false;
    bool ending = false;
    int holds = 0;

    // Called from inside a round, so loop must have released the mutex by then: it is not
    // recursive.
    bool may_go_on() {
        std::lock_guard lock(m);
        return !ending && holds == 0;
    }

    void loop() {
        std::unique_lock lock(m);
        for (;;) {
            changed.wait(lock, [&] { return ending || (asked && holds == 0); });
            if (ending) return;
            // Cleared before the round, not after, so that a request arriving while it runs
            // survives and brings another one.
            asked = false;
            running = true;
            lock.unlock();
            const auto began = std::chrono::steady_clock::now();
            try {
                make_month_sets(*pool, static_cast<std::int64_t>(std::time(nullptr)), [this] { return may_go_on(); });
                keeper_log()->info(
                    "Bộ số tháng cho báo cáo tháng này đã sẵn sàng ({} ms)",
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began)
                        .count());
            } catch (const std::exception& e) {
                // The reports answer from the movements meanwhile; the next
                // start or restore asks again.
                keeper_log()->warn("Chưa dựng được bộ số tháng: {}", e.what());
            }
            lock.lock();
            // Stopped short by a hold: the round is owed once it ends.
            if (holds > 0) asked = true;
            // Lowered under the same lock that may have set asked again, so month_sets_kept cannot
            // find both false while a round is owed.
            running = false;
            changed.notify_all();
        }
    }
};

// Never destroyed: a thread still waiting at the program's end must not
// meet a destroyed lock (the server's stop joins it).
Keeper& keeper() {
    static auto* instance = new Keeper;
    return *instance;
}

}  // namespace

void keep_month_sets(std::shared_ptr<db::Pool> pool) {
    auto& k = keeper();
    {
        std::lock_guard lock(k.m);
        // A thread not yet joined keeps its first pool; the pool of a later call is dropped.
        if (!k.thread.joinable() && !k.ending) {
            k.pool = std::move(pool);
            k.thread = std::thread([&k] { k.loop(); });
        }
    }
    ask_for_month_sets();
}

void ask_for_month_sets() {
    auto& k = keeper();
    std::lock_guard lock(k.m);
    k.asked = true;
    k.changed.notify_all();
}

MonthSetsHeld::MonthSetsHeld() {
    auto& k = keeper();
    std::unique_lock lock(k.m);
    ++k.holds;
    // The count is already raised here, so no new round can begin once this wait ends. With two
    // holds, releasing one leaves 1 and the thread sleeps on.
    k.changed.wait(lock, [&] { return !k.running; });
}

MonthSetsHeld::~MonthSetsHeld() {
    auto& k = keeper();
    std::lock_guard lock(k.m);
    --k.holds;
    k.changed.notify_all();
}

void end_month_set_rounds() noexcept {
    auto& k = keeper();
    std::lock_guard lock(k.m);
    k.ending = true;
    k.changed.notify_all();
}

void join_month_set_keeper() noexcept {
    auto& k = keeper();
    end_month_set_rounds();
    // Joined without the mutex, which loop needs to wake and leave. Clearing ending before the
    // join could leave the thread waiting for good.
    if (k.thread.joinable()) k.thread.join();
    // A server started again in this process keeps its sets anew.
    std::lock_guard lock(k.m);
    k.pool.reset();
    k.asked = false;
    k.ending = false;
}

bool month_sets_kept(std::chrono::milliseconds most) {
    auto& k = keeper();
    std::unique_lock lock(k.m);
    // A round that failed also counts as finished, so true does not prove that the sets exist.
    return k.changed.wait_for(lock, most, [&] { return !k.asked && !k.running; });
}

}  // namespace mervane::checkpoints
