#include "handlers/period_locks/monthly_average.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/app_error.hpp"
#include "db/session.hpp"
#include "reports/report_values.hpp"
#include "reports/stock_checkpoint_store.hpp"
#include "reports/stock_valuation.hpp"
#include "reports/valuation_ledger.hpp"

namespace mervane::handlers::period_locks {
namespace {

constexpr std::string_view kMonthPairsSql =
    "SELECT soi.product_id::TEXT, COALESCE(soi.warehouse_id, so.warehouse_id, '')::TEXT FROM sale_order_items soi "
    "JOIN sale_orders so ON soi.sale_order_id = so.id JOIN products p ON p.id = soi.product_id "
    "WHERE so.order_date >= $1 AND so.order_date < $2 AND NOT COALESCE(p.track_lot_serial, FALSE) "
    "AND COALESCE(soi.lot_serial, '') = ''";

// The month's purchases of every product at once. Company-wide: purchases by
// their purchase order's date; per warehouse: purchases and transfers in, by
// the movement's date.
constexpr std::string_view kCompanyPurchasesSql =
    "SELECT m.product_id::TEXT, ''::TEXT, SUM(m.quantity)::FLOAT8, SUM(m.quantity * m.unit_cost)::FLOAT8 "
    "FROM inventory_movements m JOIN purchase_orders po ON m.ref_id = po.id WHERE m.ref_type = 'purchase' "
    "AND m.movement_type = 'in' AND COALESCE(m.lot_serial, '') = '' AND po.order_date >= $1 AND po.order_date < $2 "
    "GROUP BY m.product_id";
constexpr std::string_view kWarehousePurchasesSql =
    "SELECT m.product_id::TEXT, m.warehouse_id::TEXT, SUM(m.quantity)::FLOAT8, SUM(m.quantity * m.unit_cost)::FLOAT8 "
    "FROM inventory_movements m WHERE COALESCE(m.lot_serial, '') = '' AND m.movement_type = 'in' AND "
    "m.ref_type IN ('purchase', 'transfer') AND m.doc_date >= $1 AND m.doc_date < $2 GROUP BY 1, 2";

// The month's averages go in three statements for every priced pair at
// once ($1 products, $2 warehouses, "" matching every warehouse, $3
// averages, $4 start, $5 next start): a pair's updates touch only rows of the
// month, which no later pair's opening stock or purchases read, so writing
// them together after pricing gives what writing them pair by pair gives.
// A row already at its average is left alone: rewriting it changes nothing
// but costs a new row version in every index of the movements (a month closed
// again after reopening rewrote every sale of the month).
constexpr std::string_view kLineCostSql =
    "UPDATE sale_order_items soi SET cost_price = x.average FROM unnest($1::TEXT[], $2::TEXT[], $3::FLOAT8[]) AS "
    "x(product_id, warehouse_id, average), sale_orders so WHERE so.id = soi.sale_order_id AND so.order_date >= $4 "
    "AND so.order_date < $5 AND soi.product_id = x.product_id AND COALESCE(soi.lot_serial, '') = '' AND "
    "(x.warehouse_id = '' OR COALESCE(soi.warehouse_id, so.warehouse_id, '') = x.warehouse_id) AND "
    "soi.cost_price IS DISTINCT FROM x.average";
constexpr std::string_view kSaleMovementCostSql =
    "UPDATE inventory_movements m SET unit_cost = x.average FROM unnest($1::TEXT[], $2::TEXT[], $3::FLOAT8[]) AS "
    "x(product_id, warehouse_id, average), sale_orders so WHERE m.ref_type = 'sale' AND m.movement_type = 'out' AND "
    "so.id = m.ref_id AND so.order_date >= $4 AND so.order_date < $5 AND m.product_id = x.product_id AND "
    "COALESCE(m.lot_serial, '') = '' AND (x.warehouse_id = '' OR m.warehouse_id = x.warehouse_id) AND "
    "m.unit_cost IS DISTINCT FROM x.average";
// Returns of the month's orders and returns without an order take the
// month's average; returns of earlier months' orders keep their cost.
constexpr std::string_view kReturnMovementCostSql =
    "UPDATE inventory_movements m SET unit_cost = x.average FROM unnest($1::TEXT[], $2::TEXT[], $3::FLOAT8[]) AS "
    "x(product_id, warehouse_id, average), sale_returns sr LEFT JOIN sale_orders so ON so.id = sr.sale_order_id "
    "WHERE m.ref_type = 'sale_return' AND m.movement_type = 'in' AND sr.id = m.ref_id AND sr.return_date >= $4 AND "
    "sr.return_date < $5 AND (sr.sale_order_id IS NULL OR (so.order_date >= $4 AND so.order_date < $5)) AND "
    "m.product_id = x.product_id AND COALESCE(m.lot_serial, '') = '' AND (x.warehouse_id = '' OR m.warehouse_id = "
    "x.warehouse_id) AND m.unit_cost IS DISTINCT FROM x.average";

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

        // Every pair's opening stock from one read of the lot-less ledger up
        // to the month's start: a product's figures depend only on its own
        // rows (all its warehouses under company-wide costing), so one replay
        // gives what a replay per pair gives.
        using Figures = std::pair<double, double>;  // quantity, value
        std::unordered_map<MonthlyAverageKey, Figures, MonthlyAverageKeyHash> opening, bought;
        if (!pairs.empty()) {
            mervane::reports::ValuationLedgerFilter filter;
            filter.lotless_only = true;
            mervane::reports::LedgerStart from_checkpoint;
            from_checkpoint.from = std::numeric_limits<std::int64_t>::min();
            from_checkpoint.closing =
                mervane::reports::stored_checkpoints(tx, company, from_checkpoint.from, start - 1, filter);
            auto ledger = mervane::reports::load_valuation_ledger(tx, filter, start - 1, from_checkpoint);
            for (const auto& s : mervane::reports::value_stock_from_ledger(
                     ledger, std::numeric_limits<std::int64_t>::min(), start - 1, company)) {
                auto& f = opening[{s.product_id, company ? std::string() : s.warehouse_id}];
                f.first += s.closing_qty;
                f.second += s.closing_value;
            }
            for (const auto& r : tx.query(company ? kCompanyPurchasesSql : kWarehousePurchasesSql, start, next_start))
                bought[{r.get<std::string>(0), r.get<std::string>(1)}] = {r.get<double>(2), r.get<double>(3)};
        }
        std::vector<std::string> products, warehouses;
        std::vector<double> averages;
        for (const auto& pair : pairs) {
            const auto o = opening.find(pair);
            const auto b = bought.find(pair);
            const double opening_qty = o == opening.end() ? 0.0 : o->second.first;
            const double opening_value = o == opening.end() ? 0.0 : o->second.second;
            const double bought_qty = b == bought.end() ? 0.0 : b->second.first;
            const double bought_value = b == bought.end() ? 0.0 : b->second.second;
            double total_qty = opening_qty + bought_qty;
            if (!(total_qty > 1e-7)) continue;
            double average = (opening_value + bought_value) / total_qty;
            map[pair] = average;
            products.push_back(pair.product_id);
            warehouses.push_back(pair.warehouse_id);
            averages.push_back(average);
        }
        if (!products.empty()) {
            for (std::string_view sql : {kLineCostSql, kSaleMovementCostSql, kReturnMovementCostSql})
                tx.exec(sql, products, warehouses, averages, start, next_start);
        }
    } catch (const core::AppError&) {
        throw;
    } catch (...) {
        throw core::AppError::internal_current();
    }
    return map;
}

}  // namespace mervane::handlers::period_locks
