#include "ops/period_close/handlers.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "write_kit/document_write.hpp"
#include "ops/period_close/monthly_average.hpp"
#include "ops/period_close/queries.hpp"
#include "people/permissions/permission_checks.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/report_values.hpp"
#include "platform/core/ulid.hpp"
#include "platform/db/inventory_ledger.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "platform/shop_settings/cost_settings.hpp"
#include "platform/shop_settings/shop_settings.hpp"
#include "engines/checkpoints/stock_checkpoint_store.hpp"
#include "engines/valuation/stock_valuation.hpp"
#include "engines/valuation/valuation_ledger.hpp"

namespace mervane::handlers::period_locks_api {

using core::AppError;

namespace {

constexpr std::string_view kPeriodLockFeature = "admin.period_lock";
constexpr std::string_view kCloseRefusal =
    "Bạn chưa được cấp quyền \"Khoá sổ\" nên không khoá kỳ được. Liên hệ chủ cửa hàng.";
constexpr std::string_view kReopenRefusal =
    "Bạn chưa được cấp quyền \"Khoá sổ\" nên không mở khoá kỳ được. Liên hệ chủ cửa hàng.";

struct PeriodOfBody {
    std::int32_t year = 0;
    std::int32_t month = 0;
};

// A member counts only as a JSON integer inside the 32-bit range: a larger
// one must not wrap onto a real year (4294969321 is not 2025), so it reads as
// 0 like a fraction, a text or a missing member.
std::int32_t period_member(const boost::json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    if (!v) return 0;
    if (v->is_int64()) {
        std::int64_t x = v->get_int64();
        if (x >= std::numeric_limits<std::int32_t>::min() && x <= std::numeric_limits<std::int32_t>::max())
            return static_cast<std::int32_t>(x);
    }
    if (v->is_uint64() && v->get_uint64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return static_cast<std::int32_t>(v->get_uint64());
    return 0;
}

PeriodOfBody period_of_body(const http::Request& req) {
    boost::json::value body = http::json_value_body(req);
    if (!body.is_object()) return {};
    return {period_member(body.get_object(), "year"), period_member(body.get_object(), "month")};
}

http::Response period_locks_answer(boost::json::object data) {
    boost::json::object o;
    o["data"] = std::move(data);
    return http::json_value_response(core::round_report_values(std::move(o)));
}

// The month's closing stock as the snapshot stores it: every key with stock,
// lot-less pairs priced by the month's average at that average.
queries::SnapshotColumns month_snapshot(const std::vector<valuation::ClosingPosition>& positions,
                                        const MonthlyAverageMap& monthly, bool company) {
    queries::SnapshotColumns out;
    for (const auto& p : positions) {
        if (std::fabs(p.quantity) < 1e-9) continue;
        double cost = p.avg_cost;
        if (p.lot.empty()) {
            auto found = monthly.find({p.product_id, company ? std::string() : p.warehouse_id});
            if (found != monthly.end()) cost = found->second;
        }
        out.ids.push_back(core::new_ulid());
        out.products.push_back(p.product_id);
        out.warehouses.push_back(p.warehouse_id);
        out.lots.push_back(p.lot);
        out.quantities.push_back(p.quantity);
        out.costs.push_back(cost);
    }
    return out;
}

// The anchors the snapshot just written adds at `month_end`, as a read of
// every closed month's snapshot gives them, merged into `earlier` (the other
// months' anchors): each key's list stays in month order.
db::AllPeriodAnchors with_month_anchors(db::AllPeriodAnchors earlier, const queries::SnapshotColumns& snapshot,
                                        std::int64_t month_end) {
    for (std::size_t i = 0; i < snapshot.ids.size(); ++i) {
        auto& list = earlier[db::StockPositionKey{snapshot.products[i], snapshot.warehouses[i], snapshot.lots[i]}];
        const db::PeriodAnchor anchor{month_end, snapshot.costs[i]};
        list.insert(std::upper_bound(list.begin(), list.end(), month_end,
                                     [](std::int64_t at, const db::PeriodAnchor& a) { return at < a.period_end; }),
                    anchor);
    }
    return earlier;
}

db::AllPeriodAnchors only_month_anchors(const queries::SnapshotColumns& snapshot, std::int64_t month_end) {
    return with_month_anchors({}, snapshot, month_end);
}

}  // namespace

// GET /api/period-locks: every signed-in user may see which months are closed.
http::Response list_period_locks(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    boost::json::array data;
    auto rows = queries::newest_period_locks(*st.pool);
    for (const auto& r : rows) {
        boost::json::object o;
        o["year"] = core::row_i32(r, "year");
        o["month"] = core::row_i32(r, "month");
        auto at = core::row_opt_i64(r, "locked_at");
        o["locked_at"] = at ? boost::json::value(*at) : boost::json::value(nullptr);
        auto by = core::row_opt_string(r, "locked_by");
        o["locked_by"] = by ? boost::json::value(*by) : boost::json::value(nullptr);
        auto name = core::row_opt_string(r, "locked_by_name");
        o["locked_by_name"] = name ? boost::json::value(*name) : boost::json::value(nullptr);
        data.push_back(std::move(o));
    }
    boost::json::object o;
    o["data"] = std::move(data);
    return http::json_value_response(core::round_report_values(std::move(o)));
}

// POST /api/period-locks/lock
http::Response close_period(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    permissions::require_feature(*st.pool, user.id(), kPeriodLockFeature, kCloseRefusal);
    auto [year, month] = period_of_body(req);
    if (month < 1 || month > 12 || year < 2000) throw AppError::bad_request("Năm/tháng không hợp lệ");
    const std::int64_t now = auth::unix_now();
    const std::string lock_id = core::new_ulid();
    // The whole ledger before any row: every stock writer in flight
    // finishes first, and the ones that come later wait, then find the
    // month closed.
    auto w = write_kit::begin_document_write(*st.pool, write_kit::whole_ledger_locks(), {});
    db::Tx& tx = w.tx();
    // The month sets after this month keep the rows of every product whose
    // state at the month's end the close leaves as it was (and whose
    // movements it did not touch), settled below: under the monthly average
    // the close moves the priced pairs' products, and only they are
    // replayed in the later sets.
    checkpoints::defer_month_set_forgetting(tx);
    const bool company = shop_settings::company_cost_scope(tx);
    const auto method = shop_settings::parse_cost_method(
        shop_settings::ShopSettings::read(tx).stored(shop_settings::Text::cost_method).value_or(std::string()));
    const bool compare = method != shop_settings::CostMethod::Monthly;
    auto [start, next_start] = core::month_bounds(year, month);
    const std::int64_t month_end = next_start - 1;
    checkpoints::MonthSetChange change{month_end, {}, {}};
    change.before = checkpoints::whole_stored_set(tx, company, month_end);
    const bool was_closed = queries::month_has_close_on_record(tx, year, month);
    // Every read below starts from the set of the month before, made here
    // when missing (the close of that month leaves it): they read this
    // month's movements, not the years before it. Made before this
    // transaction writes anything (this month's lock anchors nothing up to
    // that set), so that its read of the years before can go in ranges
    // beside it.
    checkpoints::store_checkpoints_at(tx, company, start - 1, st.pool.get());
    queries::upsert_period_lock(tx, lock_id, year, month, now, user.id());
    // The old snapshot goes before the ledger is read, so a month closed
    // again never anchors its own replay; then every other closed month's
    // anchors, read once for all the replays below (each read of them is
    // half a second at ten years).
    queries::delete_month_snapshot(tx, year, month);
    db::AllPeriodAnchors earlier_anchors = db::all_period_anchors(tx);
    // From the latest month end checkpointed before this month on (the set
    // just made): the month's averages and the month's replay below.
    valuation::LedgerStart from_checkpoint;
    from_checkpoint.from = std::numeric_limits<std::int64_t>::min();
    from_checkpoint.closing = checkpoints::stored_checkpoints(tx, company, from_checkpoint.from, start - 1, {});
    MonthlyAverageMap monthly;
    if (method == shop_settings::CostMethod::Monthly)
        monthly = apply_monthly_average_cost(tx, year, month, company,
                                             {&earlier_anchors, &from_checkpoint.closing, st.pool.get()});
    auto later_rows = read_later_rows_ahead(*st.pool, tx, monthly, company, month_end);
    // One month of movements after that set, read at once.
    auto ledger = valuation::load_valuation_ledger(tx, {}, month_end, from_checkpoint,
                                                   valuation::LedgerReadWays{&earlier_anchors, true});
    // A month never closed before had no anchors: the later sets stand on
    // this replay without them.
    if (compare && !change.before && !was_closed)
        change.before = valuation::checkpoints_from_ledger(ledger, month_end, company);
    auto positions =
        company ? valuation::company_closing_positions(ledger) : valuation::closing_positions_from_ledger(ledger);
    const queries::SnapshotColumns snapshot = month_snapshot(positions, monthly, company);
    // The month's checkpoints, with its new anchors and costs, from the
    // ledger just read: the priced pairs' re-costing and the next reports
    // start from here. The anchors are the snapshot's, as written; the
    // replay with them (a second of work at ten years) goes on while the
    // server writes the snapshot.
    auto after = std::async(std::launch::async, [&ledger, &snapshot, month_end, company] {
        valuation::add_month_end_anchors(ledger, month_end, only_month_anchors(snapshot, month_end));
        return valuation::checkpoints_from_ledger(ledger, month_end, company);
    });
    queries::insert_month_snapshot(tx, year, month, now, snapshot);
    change.after = after.get();
    checkpoints::settle_month_sets(tx, company, std::move(change));
    if (!monthly.empty()) {
        const db::AllPeriodAnchors anchors = with_month_anchors(std::move(earlier_anchors), snapshot, month_end);
        recost_priced_pairs(tx, monthly, company, month_end, std::move(later_rows), &anchors);
    }
    w.commit();
    boost::json::object data;
    data["locked"] = true;
    data["month"] = month;
    data["year"] = year;
    return period_locks_answer(std::move(data));
}

// POST /api/period-locks/unlock: any pair of 32-bit integers; a month that
// is not closed is reopened as a no-op.
http::Response reopen_period(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    permissions::require_feature(*st.pool, user.id(), kPeriodLockFeature, kReopenRefusal);
    auto [year, month] = period_of_body(req);
    auto w = write_kit::begin_document_write(*st.pool, write_kit::whole_ledger_locks(), {});
    db::Tx& tx = w.tx();
    // The month's set is made again without the month's anchors (from the
    // set of the month before), so that the reports right after find it;
    // the later sets keep the rows of every product whose state there comes
    // out as it was (under the moving average the anchors are the replay's
    // own costs, under the monthly average those of the pairs it did not
    // price), and the others' rows are replayed in them.
    checkpoints::defer_month_set_forgetting(tx);
    const bool company = shop_settings::company_cost_scope(tx);
    const bool in_calendar = month >= 1 && month <= 12 && year >= 1970 && year <= 9999;
    std::optional<checkpoints::MonthSetChange> change;
    if (in_calendar) {
        const std::int64_t month_end = core::month_bounds(year, month).second - 1;
        change = checkpoints::MonthSetChange{month_end, {}, {}};
        change->before = checkpoints::whole_stored_set(tx, company, month_end);
    }
    const auto reopened = queries::delete_period_lock(tx, year, month);
    queries::delete_month_snapshot(tx, year, month);
    if (change && reopened > 0) {
        change->after = checkpoints::replayed_set(tx, company, change->month_end);
        checkpoints::settle_month_sets(tx, company, std::move(change));
    } else {
        checkpoints::settle_month_sets(tx, company, std::nullopt);
    }
    w.commit();
    boost::json::object data;
    data["month"] = month;
    data["unlocked"] = true;
    data["year"] = year;
    return period_locks_answer(std::move(data));
}

}  // namespace mervane::handlers::period_locks_api
