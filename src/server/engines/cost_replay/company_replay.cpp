/*
 * Loads what a company-wide replay needs, the lot-less movements of a product and the closing
 * averages of locked months, and passes both to replay_company. The cutoff is applied twice, in
 * SQL for movements and in memory for anchors, and the two must agree on what counts as too late.
 * Anchors can also be loaded for all products in one query.
 */
#include "engines/cost_replay/company_replay.hpp"

#include <string>

#include "platform/core/failure.hpp"
#include "platform/db/session.hpp"

namespace mervane::cost_replay {
namespace {

// Several warehouses fold into one figure: 10 at 100 and 30 at 120 close the month at 115. The
// cast fixes the column type that the readers take as double.
#define MV_COMPANY_ANCHOR_AVG                                                                                          \
    "COALESCE(SUM(GREATEST(s.quantity,0) * s.avg_cost) / NULLIF(SUM(GREATEST(s.quantity,0)), 0), MAX(s.avg_cost), "    \
    "0)::float8"
#define MV_SNAPSHOT_OF_CLOSED                                                                                          \
    " FROM period_inventory_snapshot s JOIN period_locks pl ON pl.period_year = s.period_year AND pl.period_month "    \
    "= s.period_month "

constexpr db::NamedStatement kProductAnchorsSql{
    "cost_replay.product_anchors",
    "SELECT s.period_year, s.period_month, " MV_COMPANY_ANCHOR_AVG MV_SNAPSHOT_OF_CLOSED
    "WHERE s.product_id = $1 AND COALESCE(s.lot_serial, '') = '' GROUP BY s.period_year, s.period_month "
    "ORDER BY s.period_year, s.period_month"};
// Sorted by month and not by product; since rows are appended to their product's list as they
// come, each list is still in ascending month order.
constexpr db::NamedStatement kAllAnchorsSql{
    "cost_replay.all_anchors",
    "SELECT s.product_id, s.period_year, s.period_month, " MV_COMPANY_ANCHOR_AVG MV_SNAPSHOT_OF_CLOSED
    "WHERE COALESCE(s.lot_serial, '') = '' GROUP BY s.product_id, s.period_year, s.period_month "
    "ORDER BY s.period_year, s.period_month"};

#undef MV_COMPANY_ANCHOR_AVG
#undef MV_SNAPSHOT_OF_CLOSED

// Built once, on first use. A null $2 lets the whole ledger through, and the BIGINT cast gives the
// parameter a type even then. Date, direction and quantity come from the shared ledger
// expressions, not from the raw columns, and the sort must stay the shared movement order because
// the running average depends on it.
const std::string& company_ledger_sql() {
    static const std::string sql = [] {
        const std::string date = db::movement_date_sql("inventory_movements");
        auto eff = db::effective_movement_sql("inventory_movements");
        return "SELECT warehouse_id, " + date + " AS d, " + eff.direction + " AS t, " + eff.quantity +
               " AS q, unit_cost, COALESCE(ref_type, '') AS rt FROM inventory_movements WHERE product_id = $1 AND "
               "COALESCE(lot_serial, '') = '' AND ($2::BIGINT IS NULL OR " +
               date + " <= $2) ORDER BY " + db::movement_order_sql("inventory_movements");
    }();
    return sql;
}

}  // namespace

std::vector<db::PeriodAnchor> company_anchors(db::Session& db, std::string_view product_id) {
    try {
        auto rows = db.query(kProductAnchorsSql, product_id);
        std::vector<db::PeriodAnchor> out;
        out.reserve(rows.size());
        for (const auto& r : rows)
            out.push_back({db::period_end_epoch(r.get<std::int32_t>(0), r.get<std::int32_t>(1)), r.get<double>(2)});
        return out;
    } catch (...) {
        core::rethrow_with_context("company_anchors");
    }
}

CompanyAnchors all_company_anchors(db::Session& db) {
    try {
        auto rows = db.query(kAllAnchorsSql);
        CompanyAnchors out;
        for (const auto& r : rows)
            out[r.get<std::string>(0)].push_back(
                {db::period_end_epoch(r.get<std::int32_t>(1), r.get<std::int32_t>(2)), r.get<double>(3)});
        return out;
    } catch (...) {
        core::rethrow_with_context("all_company_anchors");
    }
}

CompanyPosition company_replay(db::Session& db, std::string_view product_id, std::optional<std::int64_t> cutoff) {
    std::vector<CompanyMovement> rows;
    try {
        auto r = db.query(db::NamedStatement{"cost_replay.company_ledger", company_ledger_sql()}, product_id, cutoff);
        rows.reserve(r.size());
        for (const auto& row : r)
            rows.push_back({row.get<std::string>(0), row.get<std::int64_t>(1), row.get<std::string>(2),
                            row.get<double>(3), row.get<double>(4), row.get<std::string>(5)});
    } catch (...) {
        core::rethrow_with_context("company_replay: đọc sổ");
    }
    // Stands outside the try block because company_anchors already adds its own context to a
    // failure.
    auto anchors = company_anchors(db, product_id);
    // A cutoff in mid-March drops the March anchor and keeps February's. An anchor ending exactly
    // at the cutoff stays, as do movements dated on it.
    if (cutoff) std::erase_if(anchors, [&](const db::PeriodAnchor& a) { return a.period_end > *cutoff; });
    return replay_company(rows, anchors);
}

}  // namespace mervane::cost_replay
