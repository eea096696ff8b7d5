#include "handlers/period_locks/monthly_average.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "core/app_error.hpp"
#include "db/session.hpp"
#include "reports/report_values.hpp"
#include "reports/stock_valuation.hpp"
#include "reports/valuation_ledger.hpp"

namespace mervane::handlers::period_locks {
namespace {

constexpr std::string_view kMonthPairsSql =
    "SELECT soi.product_id::TEXT, COALESCE(soi.warehouse_id, so.warehouse_id, '')::TEXT FROM sale_order_items soi "
    "JOIN sale_orders so ON soi.sale_order_id = so.id JOIN products p ON p.id = soi.product_id "
    "WHERE so.order_date >= $1 AND so.order_date < $2 AND NOT COALESCE(p.track_lot_serial, FALSE) "
    "AND COALESCE(soi.lot_serial, '') = ''";

// Company-wide: purchases of the month by their purchase order's date.
constexpr std::string_view kCompanyPurchasesSql =
    "SELECT COALESCE(SUM(m.quantity), 0)::FLOAT8, COALESCE(SUM(m.quantity * m.unit_cost), 0)::FLOAT8 "
    "FROM inventory_movements m JOIN purchase_orders po ON m.ref_id = po.id WHERE m.ref_type = 'purchase' "
    "AND m.movement_type = 'in' AND COALESCE(m.lot_serial, '') = '' AND m.product_id = $1 "
    "AND po.order_date >= $2 AND po.order_date < $3";

constexpr std::string_view kLineCostSql =
    "UPDATE sale_order_items SET cost_price = $1 WHERE product_id = $2 AND COALESCE(lot_serial, '') = '' "
    "AND ($5 = '' OR COALESCE(warehouse_id, (SELECT so.warehouse_id FROM sale_orders so WHERE so.id = "
    "sale_order_id), '') = $5) AND sale_order_id IN (SELECT id FROM sale_orders WHERE order_date >= $3 AND "
    "order_date < $4)";
constexpr std::string_view kSaleMovementCostSql =
    "UPDATE inventory_movements SET unit_cost = $1 WHERE ref_type = 'sale' AND movement_type = 'out' AND "
    "product_id = $2 AND COALESCE(lot_serial, '') = '' AND ($5 = '' OR warehouse_id = $5) AND ref_id IN "
    "(SELECT id FROM sale_orders WHERE order_date >= $3 AND order_date < $4)";
// Returns of the month's orders and returns without an order take the
// month's average; returns of earlier months' orders keep their cost.
constexpr std::string_view kReturnMovementCostSql =
    "UPDATE inventory_movements SET unit_cost = $1 WHERE ref_type = 'sale_return' AND movement_type = 'in' AND "
    "product_id = $2 AND COALESCE(lot_serial, '') = '' AND ($5 = '' OR warehouse_id = $5) AND ref_id IN "
    "(SELECT sr.id FROM sale_returns sr LEFT JOIN sale_orders so ON so.id = sr.sale_order_id WHERE "
    "sr.return_date >= $3 AND sr.return_date < $4 AND (sr.sale_order_id IS NULL OR (so.order_date >= $3 AND "
    "so.order_date < $4)))";

std::string warehouse_purchases_sql() {
    return "SELECT COALESCE(SUM(m.quantity), 0)::FLOAT8, COALESCE(SUM(m.quantity * m.unit_cost), 0)::FLOAT8 "
           "FROM inventory_movements m WHERE COALESCE(m.lot_serial, '') = '' AND m.movement_type = 'in' AND "
           "m.product_id = $1 AND m.warehouse_id = $4 AND m.ref_type IN ('purchase', 'transfer') AND " +
           mervane::reports::movement_doc_date_expr() + " >= $2 AND " + mervane::reports::movement_doc_date_expr() + " < $3";
}

}  // namespace

std::size_t MonthlyAverageKeyHash::operator()(const MonthlyAverageKey& k) const noexcept {
    std::hash<std::string> h;
    return h(k.product_id) * 31 + h(k.warehouse_id);
}

MonthlyAverageMap apply_monthly_average_cost(db::Tx& tx, std::int32_t year, std::int32_t month, bool company) {
    auto [start, next_start] = mervane::reports::month_bounds(year, month);
    MonthlyAverageMap map;
    try {
        std::vector<MonthlyAverageKey> pairs;
        for (const auto& r : tx.query(kMonthPairsSql, start, next_start))
            pairs.push_back({r.get<std::string>(0), company ? std::string() : r.get<std::string>(1)});
        std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
            return a.product_id != b.product_id ? a.product_id < b.product_id : a.warehouse_id < b.warehouse_id;
        });
        pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());  // company-wide: each product once

        static const std::string per_warehouse_purchases = warehouse_purchases_sql();
        for (const auto& pair : pairs) {
            mervane::reports::ValuationLedgerFilter filter;
            filter.product_id = pair.product_id;
            if (!company) filter.warehouse_id = pair.warehouse_id;
            filter.lotless_only = true;
            auto ledger = mervane::reports::load_valuation_ledger(tx, filter, start - 1);
            double opening_qty = 0;
            double opening_value = 0;
            for (const auto& s : mervane::reports::value_stock_from_ledger(ledger, std::numeric_limits<std::int64_t>::min(),
                                                                  start - 1, company)) {
                opening_qty += s.closing_qty;
                opening_value += s.closing_value;
            }
            db::Row bought = company ? tx.query_one(kCompanyPurchasesSql, pair.product_id, start, next_start)
                                     : tx.query_one(per_warehouse_purchases, pair.product_id, start, next_start,
                                                    pair.warehouse_id);
            double total_qty = opening_qty + bought.get<double>(0);
            if (!(total_qty > 1e-7)) continue;
            double average = (opening_value + bought.get<double>(1)) / total_qty;
            for (std::string_view sql : {kLineCostSql, kSaleMovementCostSql, kReturnMovementCostSql})
                tx.exec(sql, average, pair.product_id, start, next_start, pair.warehouse_id);
            map[pair] = average;
        }
    } catch (const core::AppError&) {
        throw;
    } catch (...) {
        throw core::AppError::internal_current();
    }
    return map;
}

}  // namespace mervane::handlers::period_locks
