#include "engines/cost_replay/run_rebuild.hpp"

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/db/inventory_ledger.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/db/side_read.hpp"
#include "platform/db/work_scope.hpp"
#include "platform/shop_settings/cost_settings.hpp"
#include "engines/cost_replay/company_replay.hpp"
#include "engines/cost_replay/replay_io.hpp"

namespace mervane::cost_replay {

namespace {

constexpr db::NamedStatement kProductMovementCounts{
    "cost_replay.product_movement_counts",
    "SELECT p.id, COALESCE(m.n, 0) FROM products p LEFT JOIN (SELECT product_id,"
    " COUNT(*) AS n FROM inventory_movements GROUP BY product_id) m ON m.product_id ="
    " p.id ORDER BY p.id"};

// Reads beside the transaction see what it sees only while it has written
// nothing; and none may wait for a table it holds whole. The tables are
// those the ledger read takes: the movements and the documents that date
// them.
constexpr db::NamedStatement kReadsBesideSeeOurs{
    "cost_replay.reads_beside_see_ours",
    "SELECT pg_current_xact_id_if_assigned() IS NULL AND NOT EXISTS (SELECT 1 FROM pg_locks l JOIN pg_class c ON"
    " c.oid = l.relation LEFT JOIN pg_index i ON i.indexrelid = c.oid LEFT JOIN pg_class r ON r.oid = i.indrelid"
    " WHERE l.pid = pg_backend_pid() AND l.mode = 'AccessExclusiveLock' AND COALESCE(r.relname, c.relname) ="
    " ANY(ARRAY['inventory_movements', 'stock_disposals', 'stock_adjustments', 'sale_orders', 'purchase_orders',"
    " 'sale_returns', 'purchase_returns', 'stock_transfers', 'consignment_outs', 'consignment_returns']))"};
// The caller's planner settings, for the reads beside it.
constexpr db::NamedStatement kPlannerSettings{
    "cost_replay.planner_settings",
    "SELECT current_setting('plan_cache_mode'), current_setting('enable_seqscan'), current_setting('work_mem')"};
constexpr db::NamedStatement kTakePlannerSettings{
    "cost_replay.take_planner_settings",
    "SELECT set_config('plan_cache_mode', $1, true), set_config('enable_seqscan', $2, true),"
    " set_config('work_mem', $3, true)"};

// The runs' ledgers, read in order on connections beside the caller's
// transaction, at most one run a connection ahead of the run taken last.
class RunsReadAhead {
public:
    RunsReadAhead(db::Session& db, std::vector<db::Conn> sides, const std::string& snapshot,
                  const std::vector<std::vector<std::string>>& runs)
        : runs_(runs), ledgers_(runs.size()), window_(sides.size()) {
        const auto settings = db.query_one(kPlannerSettings);
        const std::string plan = settings.get<std::string>(0), seqscan = settings.get<std::string>(1),
                          memory = settings.get<std::string>(2);
        for (auto& conn : sides)
            readers_.emplace_back([this, conn = std::move(conn), snapshot, plan, seqscan, memory,
                                   limits = db::WorkScope::current()]() mutable {
                const db::WorkScope work(limits);
                try {
                    db::Tx side(std::move(conn));
                    db::read_only_in_snapshot(side, snapshot);
                    side.query_one(kTakePlannerSettings, plan, seqscan, memory);
                    for (std::size_t at = take_next(); at < runs_.size(); at = take_next())
                        put(at, detail::load_replay_ledger(side, detail::ProductFilter(runs_[at])));
                    side.commit();
                } catch (...) {
                    fail(std::current_exception());
                }
            });
    }
    ~RunsReadAhead() {
        {
            const std::lock_guard hold(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        readers_.clear();  // joined
    }
    RunsReadAhead(const RunsReadAhead&) = delete;
    RunsReadAhead& operator=(const RunsReadAhead&) = delete;

    // Run `at`'s ledger, once read; taken in order. Throws what stopped a reader.
    std::vector<ReplayMovement> take(std::size_t at) {
        std::unique_lock hold(mutex_);
        changed_.wait(hold, [&] { return failure_ || ledgers_[at].has_value(); });
        if (failure_) std::rethrow_exception(failure_);
        auto out = std::move(*ledgers_[at]);
        ledgers_[at].reset();
        taken_ = at + 1;
        hold.unlock();
        changed_.notify_all();
        return out;
    }

private:
    // The next run to read, once it is within the window; past the end when
    // there is none or the reads stop.
    std::size_t take_next() {
        std::unique_lock hold(mutex_);
        changed_.wait(hold, [&] { return stop_ || failure_ || next_ < taken_ + window_; });
        if (stop_ || failure_) return runs_.size();
        return next_++;
    }
    void put(std::size_t at, std::vector<ReplayMovement> ledger) {
        {
            const std::lock_guard hold(mutex_);
            ledgers_[at] = std::move(ledger);
        }
        changed_.notify_all();
    }
    void fail(std::exception_ptr e) {
        {
            const std::lock_guard hold(mutex_);
            if (!failure_) failure_ = std::move(e);
        }
        changed_.notify_all();
    }

    const std::vector<std::vector<std::string>>& runs_;
    std::vector<std::optional<std::vector<ReplayMovement>>> ledgers_;
    const std::size_t window_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_ = 0, taken_ = 0;
    bool stop_ = false;
    std::exception_ptr failure_;
    std::vector<std::jthread> readers_;  // last: they start once the members above exist
};

}  // namespace

std::vector<std::vector<std::string>> product_runs(db::Session& db, std::int64_t movements) {
    std::vector<std::vector<std::string>> runs(1);
    std::int64_t in_run = 0;
    for (const auto& r : db.query(kProductMovementCounts)) {
        const auto n = r.get<std::int64_t>(1);
        if (in_run > 0 && in_run + n > movements) {
            runs.emplace_back();
            in_run = 0;
        }
        runs.back().push_back(r.get<std::string>(0));
        in_run += n;
    }
    return runs;
}

std::int64_t rebuild_inventory_in_runs(db::Session& db, const std::vector<std::vector<std::string>>& runs,
                                       db::Pool* side, const std::function<void()>& first) {
    // The snapshot is exported before `first` and the runs write anything,
    // and the readers are joined (ahead's destructor) before this
    // transaction goes on past the runs.
    std::optional<RunsReadAhead> ahead;
    if (side && runs.size() > 1 && db.query_one(kReadsBesideSeeOurs).get<bool>(0)) {
        auto sides = db::free_connections(*side, std::min(kRunsReadAhead, runs.size()));
        const auto snapshot = sides.empty() ? std::nullopt : db::export_snapshot(db);
        if (snapshot) ahead.emplace(db, std::move(sides), *snapshot, runs);
    }
    if (first) first();
    const auto anchors = db::all_period_anchors(db);
    std::optional<CompanyAnchors> company;
    if (shop_settings::company_cost_scope(db)) company = all_company_anchors(db);
    std::int64_t changed = 0;
    for (std::size_t at = 0; at < runs.size(); ++at) {
        const detail::ProductFilter products(runs[at]);
        const auto ledger = ahead ? ahead->take(at) : detail::load_replay_ledger(db, products);
        changed +=
            detail::rebuild_from_ledger(db, ledger, anchors, company ? &*company : nullptr, products).rows_changed;
    }
    return changed;
}

}  // namespace mervane::cost_replay
