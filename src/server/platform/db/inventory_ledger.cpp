/*
 * Builds the SQL fragments that put stock movements into one replay order with reversals turned
 * round, and runs the reads that rest on them. The fragment builders fill patterns with a table
 * alias; ledger_rows_sql joins them into one statement, which ledger_rows binds and reads by
 * column position. The anchor readers turn a locked year and month into its closing second through
 * period_end_epoch, the same Unix-second scale as the ledger dates. Ledger and anchor readers add
 * context to a failure, while unit_factor_or_one absorbs it and counts the factor as 1.
 */
#include "platform/db/inventory_ledger.hpp"

#include <chrono>
#include <functional>
#include <limits>

#include "platform/core/business_time.hpp"
#include "platform/core/failure.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"

namespace mervane::db {
namespace {

// The backslash makes the underscore literal; bare, it would match any one character in LIKE.
// COALESCE gives a row without a ref_type a plain false instead of NULL.
constexpr std::string_view kReversalTest = "COALESCE({}.ref_type, '') LIKE '%\\_reverse' ESCAPE '\\'";

// Replaces every "{}" of the pattern by the next argument.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args) {
    // Inserted text is not scanned again, so a "{}" inside an argument stays as it is. The
    // arguments are views, but the result owns its text, so temporaries may be passed.
    std::string out;
    auto arg = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Once the arguments run out, further "{}" pairs are copied unchanged, and surplus
        // arguments are ignored. Arguments are matched by position alone, so a pattern and its
        // list must change together.
        if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && arg != args.end()) {
            out += *arg++;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

std::string reversal_test(std::string_view alias) { return fill(kReversalTest, {alias}); }

// Expects the columns year, month, average cost in that order, and keeps the row order, so the
// ascending order of the anchors comes from the query's ORDER BY.
std::vector<PeriodAnchor> to_anchors(const Result& r) {
    std::vector<PeriodAnchor> anchors;
    anchors.reserve(r.size());
    for (const auto& row : r)
        anchors.push_back({period_end_epoch(row.get<std::int32_t>(0), row.get<std::int32_t>(1)), row.get<double>(2)});
    return anchors;
}

}  // namespace

// The outer COALESCE falls back to created_at in three cases: no ref_type, a kind not listed here
// (such as 'transfer_reverse'), and a document row that is gone, since its subselect then yields
// NULL. Openings and their reversals get date 0, which puts them ahead of later-dated documents
// whenever they were written.
const std::string_view MOVEMENT_EFFECTIVE_DATE_SQL =
    "COALESCE(CASE inventory_movements.ref_type WHEN 'opening' THEN 0::BIGINT WHEN 'opening_reverse' THEN 0::BIGINT "
    "WHEN 'disposal_reverse' THEN (SELECT disposal_date FROM stock_disposals WHERE id = inventory_movements.ref_id) "
    "WHEN 'adjustment_reverse' THEN (SELECT adjust_date FROM stock_adjustments WHERE id = inventory_movements.ref_id) "
    "WHEN 'sale' THEN (SELECT order_date FROM sale_orders WHERE id = inventory_movements.ref_id) "
    "WHEN 'purchase' THEN (SELECT order_date FROM purchase_orders WHERE id = inventory_movements.ref_id) "
    "WHEN 'sale_return' THEN (SELECT return_date FROM sale_returns WHERE id = inventory_movements.ref_id) "
    "WHEN 'purchase_return' THEN (SELECT return_date FROM purchase_returns WHERE id = inventory_movements.ref_id) "
    "WHEN 'transfer' THEN (SELECT transfer_date FROM stock_transfers WHERE id = inventory_movements.ref_id) "
    "WHEN 'disposal' THEN (SELECT disposal_date FROM stock_disposals WHERE id = inventory_movements.ref_id) "
    "WHEN 'adjustment' THEN (SELECT adjust_date FROM stock_adjustments WHERE id = inventory_movements.ref_id) "
    "WHEN 'consignment' THEN (SELECT consign_date FROM consignment_outs WHERE id = inventory_movements.ref_id) "
    "WHEN 'consignment_return' THEN (SELECT return_date FROM consignment_returns WHERE id = "
    "inventory_movements.ref_id) "
    "ELSE NULL END, inventory_movements.created_at)";

std::string movement_date_sql(std::string_view alias) {
    // The dot belongs to the search text, so only column prefixes are replaced.
    constexpr std::string_view from = "inventory_movements.";
    std::string to = std::string(alias) + ".";
    std::string out;
    std::string_view rest = MOVEMENT_EFFECTIVE_DATE_SQL;
    for (;;) {
        auto at = rest.find(from);
        if (at == std::string_view::npos) break;
        out.append(rest.substr(0, at));
        out += to;
        // The search goes on behind the replaced prefix and never looks at the output, so the loop
        // ends even when the alias is "inventory_movements" itself.
        rest.remove_prefix(at + from.size());
    }
    out.append(rest);
    return out;
}

// The document id comes before the reversal flag, so a reversal dated like its document follows
// that document's own rows rather than the whole day's. The in/out key looks at the stored
// movement_type, not the effective one, and the final id settles rows equal in the other five
// keys.
std::string movement_order_sql(std::string_view alias) {
    std::string date = movement_date_sql(alias);
    std::string reversal = reversal_test(alias);
    return fill("{}, COALESCE({}.ref_id, ''), CASE WHEN {} THEN 1 ELSE 0 END, "
                "CASE WHEN {}.movement_type = 'in' THEN 1 ELSE 0 END, {}.created_at, {}.id",
                {date, alias, reversal, alias, alias, alias});
}

namespace {

// The collation is attached to the two text keys, ref_id and id; the other four do not compare
// text. The eight arguments follow the placeholders from left to right.
std::string stored_order_sql(std::string_view alias, std::string_view text_collation) {
    std::string reversal = reversal_test(alias);
    return fill("{}.doc_date, COALESCE({}.ref_id, ''){}, CASE WHEN {} THEN 1 ELSE 0 END, "
                "CASE WHEN {}.movement_type = 'in' THEN 1 ELSE 0 END, {}.created_at, {}.id{}",
                {alias, alias, text_collation, reversal, alias, alias, alias, text_collation});
}

}  // namespace

std::string stored_movement_order_sql(std::string_view alias) { return stored_order_sql(alias, ""); }

// The leading space is needed: the fragment is glued straight onto the column name id.
std::string stored_movement_byte_order_sql(std::string_view alias) { return stored_order_sql(alias, " COLLATE \"C\""); }

std::string reversal_test_sql(std::string_view alias) { return reversal_test(alias); }

// A reversal changes both direction and sign, so its net effect on stock stays the same: a stored
// "out" of 2 reads as "in" of -2, which takes 2 back from the receipts instead of adding to the
// issues.
EffectiveMovementSql effective_movement_sql(std::string_view alias) {
    std::string r = reversal_test(alias);
    return {fill("CASE WHEN {} THEN (CASE WHEN {}.movement_type = 'in' THEN 'out' ELSE 'in' END) ELSE {}.movement_type "
                 "END",
                 {r, alias, alias}),
            fill("CASE WHEN {} THEN -{}.quantity ELSE {}.quantity END", {r, alias, alias})};
}

// Hashes the same three fields that equality compares, so equal keys get equal hashes. The shifts
// of the running seed make the position of a field count, so swapping product and warehouse
// normally gives another hash.
std::size_t StockPositionKeyHash::operator()(const StockPositionKey& k) const noexcept {
    std::hash<std::string> h;
    std::size_t seed = h(k.product_id);
    seed ^= h(k.warehouse_id) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    seed ^= h(k.lot) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}

// Each key adds one element to each array, repeats included, because unnest pads a shorter array
// with NULLs and would pair the wrong values. A missing lot goes out as "", not as NULL.
StockKeyColumns stock_key_columns(const std::vector<StockPositionKey>& keys) {
    StockKeyColumns out;
    out.products.reserve(keys.size());
    out.warehouses.reserve(keys.size());
    out.lots.reserve(keys.size());
    for (const auto& k : keys) {
        out.products.push_back(k.product_id);
        out.warehouses.push_back(k.warehouse_id);
        out.lots.push_back(k.lot);
    }
    return out;
}

const std::string& ledger_rows_sql() {
    // Built once, on first use, and kept for the life of the process, so the returned reference
    // stays valid. The select list is d, t, q, unit_cost, the positions ledger_rows reads as 0 to
    // 3.
    static const std::string sql = [] {
        auto eff = effective_movement_sql("inventory_movements");
        // Stored dates only: an index-only read of the costing-order index.
        return fill("SELECT doc_date AS d, {} AS t, {} AS q, unit_cost FROM inventory_movements WHERE product_id = $1 "
                    "AND warehouse_id = $2 AND COALESCE(lot_serial, '') = COALESCE($3, '') AND ($4::BIGINT IS NULL OR "
                    "doc_date <= $4) ORDER BY {}",
                    {eff.direction, eff.quantity, stored_movement_order_sql("inventory_movements")});
    }();
    return sql;
}

std::vector<LedgerRow> ledger_rows(Session& db, std::string_view product_id, std::string_view warehouse_id,
                                   std::optional<std::string_view> lot, std::optional<std::int64_t> up_to) {
    const std::string& sql = ledger_rows_sql();
    try {
        Result r = db.query(sql, product_id, warehouse_id, lot, up_to);
        std::vector<LedgerRow> rows;
        rows.reserve(r.size());
        for (const auto& row : r)
            rows.push_back({row.get<std::int64_t>(0), row.get<std::string>(1), row.get<double>(2), row.get<double>(3)});
        return rows;
    } catch (...) {
        // Reached by a failed query and by a column that does not convert, since both happen
        // inside the try.
        core::rethrow_with_context("ledger_rows: đọc sổ chuyển động");
    }
}

std::vector<PeriodAnchor> period_anchors(Session& db, std::string_view product_id, std::string_view warehouse_id,
                                         std::optional<std::string_view> lot) {
    try {
        // The join with period_locks drops snapshots of months that are not locked. COALESCE on
        // both sides makes a NULL lot and an empty one the same position.
        return to_anchors(db.query(
            "SELECT s.period_year, s.period_month, s.avg_cost FROM period_inventory_snapshot s JOIN period_locks pl ON "
            "pl.period_year = s.period_year AND pl.period_month = s.period_month WHERE s.product_id = $1 AND "
            "s.warehouse_id = $2 AND COALESCE(s.lot_serial, '') = COALESCE($3, '') ORDER BY s.period_year, "
            "s.period_month",
            product_id, warehouse_id, lot));
    } catch (...) {
        core::rethrow_with_context("period_anchors: đọc bản chụp kỳ khoá");
    }
}

AllPeriodAnchors all_period_anchors(Session& db) {
    try {
        // Sorted by period across all positions at once; appending row by row then leaves each
        // position's list ascending.
        Result r = db.query(
            "SELECT s.product_id, s.warehouse_id, COALESCE(s.lot_serial, ''), s.period_year, s.period_month, "
            "s.avg_cost FROM period_inventory_snapshot s JOIN period_locks pl ON pl.period_year = s.period_year AND "
            "pl.period_month = s.period_month ORDER BY s.period_year, s.period_month");
        AllPeriodAnchors all;
        for (const auto& row : r) {
            StockPositionKey key{row.get<std::string>(0), row.get<std::string>(1), row.get<std::string>(2)};
            // The key is moved into the map when its position is new. A position without a locked
            // snapshot gets no entry at all, rather than an empty list.
            all[std::move(key)].push_back(
                {period_end_epoch(row.get<std::int32_t>(3), row.get<std::int32_t>(4)), row.get<double>(5)});
        }
        return all;
    } catch (...) {
        core::rethrow_with_context("all_period_anchors: đọc bản chụp kỳ khoá");
    }
}

std::int64_t period_end_epoch(std::int32_t year, std::int32_t month) {
    namespace chr = std::chrono;
    constexpr std::int64_t kOutOfCalendar = std::numeric_limits<std::int64_t>::max() - 1;
    // Works from the first day of the following month, so month lengths and leap years need no
    // handling. Month 13 is treated as 12, and month 0 leads to 1 January of the same year, hence
    // the end of the previous December. Widening to 64 bits first keeps the additions from
    // overflowing.
    std::int64_t next_year = month >= 12 ? std::int64_t{year} + 1 : year;
    std::int64_t next_month = month >= 12 ? 1 : std::int64_t{month} + 1;
    // The calendar of the date library stops at ±262,143 years, as ours does.
    if (next_month < 1 || next_year < -262143 || next_year > 262142) return kOutOfCalendar;
    chr::year_month_day first{chr::year(static_cast<int>(next_year)), chr::month(static_cast<unsigned>(next_month)),
                              chr::day(1)};
    if (!first.ok()) return kOutOfCalendar;
    // For February 2025 the first of March is day 20148, or 1740787200 seconds; less the 25200
    // seconds of UTC+7 and one more gives 1740761999.
    auto days = chr::sys_days(first).time_since_epoch().count();
    // The month's last second at the shop's clock: one second before the next
    // month begins there.
    return std::int64_t{days} * 86400 - core::kBusinessUtcOffsetSeconds - 1;
}

double unit_factor(Session& db, std::string_view product_id, std::string_view unit_name) {
    // Filtering in SQL keeps a zero or negative line from taking the single row of LIMIT 1.
    auto row = db.query_opt("SELECT conversion_factor FROM product_units WHERE product_id = $1 AND unit_name = $2"
                            " AND conversion_factor > 0 LIMIT 1",
                            product_id, unit_name);
    if (row && !row->is_null(0)) {
        double v = row->get<double>(0);
        // PostgreSQL ranks NaN above all numbers, so the SQL filter lets it pass and this test has
        // to stop it.
        if (v > 0) return v;  // NaN fails the test too
    }
    return 1.0;
}

double unit_factor_or_one(Session& db, std::string_view product_id, std::string_view unit_name, double quantity) {
    double factor = 1.0;
    try {
        factor = unit_factor(db, product_id, unit_name);
    } catch (...) {}
    return factor * quantity;
}

double unit_factor_or_one(Pool& pool, std::string_view product_id, std::string_view unit_name, double quantity) {
    try {
        Conn conn = pool.acquire();
        // The other overload absorbs its own read failures, so the catch below mainly serves a
        // connection that could not be acquired.
        return unit_factor_or_one(conn, product_id, unit_name, quantity);
    } catch (...) {
        return quantity;
    }
}

}  // namespace mervane::db
