#include "ops/period_close/monthly_average.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "documents/stock_ledger.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/failure.hpp"
#include "platform/core/report_values.hpp"
#include "platform/db/session.hpp"
#include "platform/db/side_read.hpp"
#include "engines/checkpoints/stock_checkpoint_store.hpp"
#include "engines/cost_replay/stock_recompute.hpp"
#include "engines/valuation/stock_valuation.hpp"
#include "engines/valuation/valuation_ledger.hpp"

namespace mervane::handlers::period_locks_api {
namespace {

// The month's documents come first, by their date, and each one's lines or
// movements are looked up by its id. Written as a join, the server chose to
// read every line and movement of the ledger and keep the month's (at ten
// years, ten million movements per close); OFFSET 0 keeps each document's
// look-up its own, so only the month's rows are read.

// The month's sale lines without lot, each with the stock its product tracks
// (NULL: no such product). The month's orders by date, their lines by order.
constexpr db::NamedStatement kMonthLinesSql{
    "monthly_average.month_lines",
    "SELECT soi.id::TEXT, soi.product_id::TEXT, COALESCE(soi.warehouse_id, so.warehouse_id, '')::TEXT, "
    "soi.cost_price::FLOAT8, p.track_lot_serial FROM sale_orders so CROSS JOIN LATERAL (SELECT i.id, i.product_id, "
    "i.warehouse_id, i.cost_price FROM sale_order_items i WHERE i.sale_order_id = so.id AND (i.lot_serial IS NULL OR "
    "i.lot_serial = '') OFFSET 0) soi LEFT JOIN products p ON p.id = soi.product_id WHERE so.order_date >= $1 AND "
    "so.order_date < $2"};

// The month's purchases of every product at once. Company-wide: purchases by
// their purchase order's date; per warehouse: purchases and transfers in, by
// the movement's date.
constexpr db::NamedStatement kCompanyPurchasesSql{
    "monthly_average.company_purchases",
    "SELECT m.product_id::TEXT, ''::TEXT, SUM(m.quantity)::FLOAT8, SUM(m.quantity * m.unit_cost)::FLOAT8 "
    "FROM inventory_movements m JOIN purchase_orders po ON m.ref_id = po.id WHERE m.ref_type = 'purchase' "
    "AND m.movement_type = 'in' AND COALESCE(m.lot_serial, '') = '' AND po.order_date >= $1 AND po.order_date < $2 "
    "GROUP BY m.product_id"};
constexpr db::NamedStatement kWarehousePurchasesSql{
    "monthly_average.warehouse_purchases",
    "SELECT m.product_id::TEXT, m.warehouse_id::TEXT, SUM(m.quantity)::FLOAT8, SUM(m.quantity * m.unit_cost)::FLOAT8 "
    "FROM inventory_movements m WHERE COALESCE(m.lot_serial, '') = '' AND m.movement_type = 'in' AND "
    "m.ref_type IN ('purchase', 'transfer') AND m.doc_date >= $1 AND m.doc_date < $2 GROUP BY 1, 2"};

// The stock movements the month's averages reach, each with its stored cost:
// the sales of the month's orders, and the returns of the month's orders and
// returns without an order (returns of earlier months' orders keep their
// cost). Found through the month's documents by their dates.
constexpr db::NamedStatement kMonthMovementsSql{
    "monthly_average.month_movements",
    "SELECT m.id::TEXT, m.product_id::TEXT, m.warehouse_id::TEXT, m.unit_cost::FLOAT8 FROM sale_orders so CROSS JOIN "
    "LATERAL (SELECT x.id, x.product_id, x.warehouse_id, x.unit_cost FROM inventory_movements x WHERE x.ref_type = "
    "'sale' AND x.ref_id = so.id AND x.movement_type = 'out' AND (x.lot_serial IS NULL OR x.lot_serial = '') OFFSET 0) "
    "m WHERE so.order_date >= $1 AND so.order_date < $2 UNION ALL "
    "SELECT m.id::TEXT, m.product_id::TEXT, m.warehouse_id::TEXT, m.unit_cost::FLOAT8 FROM sale_returns sr LEFT JOIN "
    "sale_orders so ON so.id = sr.sale_order_id JOIN inventory_movements m ON m.ref_type = 'sale_return' AND m.ref_id "
    "= sr.id WHERE sr.return_date >= $1 AND sr.return_date < $2 AND (sr.sale_order_id IS NULL OR (so.order_date >= $1 "
    "AND so.order_date < $2)) AND m.movement_type = 'in' AND (m.lot_serial IS NULL OR m.lot_serial = '')"};

// Only rows whose cost changes are written: rewriting a row with the value it
// holds still costs a new row version in every index of its table (a month
// closed again after reopening would rewrite every sale of the month).
constexpr db::NamedStatement kWriteLineCostsSql{
    "monthly_average.write_line_costs",
    "UPDATE sale_order_items soi SET cost_price = u.c FROM unnest($1::TEXT[], $2::FLOAT8[]) AS u(id, c) "
    "WHERE soi.id = u.id"};

// The database's own test: a stored cost equal to the average (NaN equal to
// NaN, -0 to 0) is left as it is.
bool cost_changes(double stored, double average) {
    return !(stored == average || (std::isnan(stored) && std::isnan(average)));
}

}  // namespace

std::size_t MonthlyAverageKeyHash::operator()(const MonthlyAverageKey& k) const noexcept {
    std::hash<std::string> h;
    return h(k.product_id) * 31 + h(k.warehouse_id);
}

MonthlyAverageMap apply_monthly_average_cost(db::Tx& tx, std::int32_t year, std::int32_t month, bool company,
                                             const MonthlyAverageReads& held) {
    // Named, not bound: the side reads' lambdas take them.
    const auto bounds = core::month_bounds(year, month);
    const std::int64_t start = bounds.first, next_start = bounds.second;
    MonthlyAverageMap map;
    // The month's purchases and movements are read beside the lines when a
    // connection is free (each read a few tenths of a second at ten years,
    // one after the other a second and a half); nothing here writes what
    // they read before they are taken in.
    auto beside = [&](const db::NamedStatement& sql) -> std::optional<std::future<db::Result>> {
        if (!held.side_pool) return std::nullopt;
        return db::read_beside(*held.side_pool, tx, [sql, from = start, to = next_start](db::Tx& side) {
            return side.query(sql, from, to);
        });
    };
    auto purchases_ahead = beside(company ? kCompanyPurchasesSql : kWarehousePurchasesSql);
    auto movements_ahead = beside(kMonthMovementsSql);
    auto taken = [&](std::optional<std::future<db::Result>>& ahead, const db::NamedStatement& sql) {
        return ahead ? ahead->get() : tx.query(sql, start, next_start);
    };
    struct PricedRow {
        std::string id;
        MonthlyAverageKey key;
        double cost = 0;
    };
    // The pairs sold in the month without lot, of products without lot
    // tracking; the same lines take the averages.
    std::vector<PricedRow> lines;
    std::vector<MonthlyAverageKey> pairs;
    for (const auto& r : tx.query(kMonthLinesSql, start, next_start)) {
        MonthlyAverageKey key{r.get<std::string>(1), company ? std::string() : r.get<std::string>(2)};
        const auto tracks = r.get<std::optional<bool>>(4);
        if (tracks && !*tracks) pairs.push_back(key);
        lines.push_back({r.get<std::string>(0), std::move(key), r.get<double>(3)});
    }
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
        valuation::ValuationLedgerFilter filter;
        filter.lotless_only = true;
        valuation::LedgerStart from_checkpoint;
        from_checkpoint.from = std::numeric_limits<std::int64_t>::min();
        // The unfiltered set serves: the read keeps its lot-less rows.
        from_checkpoint.closing =
            held.set_before ? *held.set_before
                            : checkpoints::stored_checkpoints(tx, company, from_checkpoint.from, start - 1, filter);
        auto ledger = valuation::load_valuation_ledger(tx, filter, start - 1, from_checkpoint,
                                                       valuation::LedgerReadWays{held.anchors});
        for (const auto& s :
             valuation::value_stock_from_ledger(ledger, std::numeric_limits<std::int64_t>::min(), start - 1, company)) {
            auto& f = opening[{s.product_id, company ? std::string() : s.warehouse_id}];
            f.first += s.closing_qty;
            f.second += s.closing_value;
        }
        for (const auto& r : taken(purchases_ahead, company ? kCompanyPurchasesSql : kWarehousePurchasesSql))
            bought[{r.get<std::string>(0), r.get<std::string>(1)}] = {r.get<double>(2), r.get<double>(3)};
    }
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
    }
    if (!map.empty()) {
        // Every priced pair at once: a pair's rows are rows of the month,
        // which no later pair's opening stock or purchases read, so
        // writing them together after pricing gives what writing them
        // pair by pair gives.
        auto changed = [&](const MonthlyAverageKey& key, double stored, const std::string& id,
                           std::vector<std::string>& ids, std::vector<double>& costs) {
            const auto found = map.find(key);
            if (found == map.end() || !cost_changes(stored, found->second)) return;
            ids.push_back(id);
            costs.push_back(found->second);
        };
        std::vector<std::string> ids;
        std::vector<double> costs;
        for (const auto& line : lines) changed(line.key, line.cost, line.id, ids, costs);
        if (!ids.empty()) tx.exec(kWriteLineCostsSql, ids, costs);
        ids.clear();
        costs.clear();
        for (const auto& r : taken(movements_ahead, kMonthMovementsSql))
            changed({r.get<std::string>(1), company ? std::string() : r.get<std::string>(2)}, r.get<double>(3),
                    r.get<std::string>(0), ids, costs);
        documents::stock_ledger::set_movement_costs(tx, ids, costs);
    }
    return map;
}

namespace {

std::vector<std::pair<std::string, std::string>> priced_pairs(const MonthlyAverageMap& priced) {
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(priced.size());
    for (const auto& [key, average] : priced) pairs.emplace_back(key.product_id, key.warehouse_id);
    return pairs;
}

}  // namespace

std::optional<LaterRowsAhead> read_later_rows_ahead(db::Pool& pool, db::Tx& tx, const MonthlyAverageMap& priced,
                                                    bool company, std::int64_t month_end) {
    if (company || priced.empty()) return std::nullopt;
    auto pairs = priced_pairs(priced);
    std::sort(pairs.begin(), pairs.end());
    std::vector<std::string> products, warehouses;
    for (const auto& [product, warehouse] : pairs) {
        products.push_back(product);
        warehouses.push_back(warehouse);
    }
    auto rows = db::read_beside(
        pool, tx, [month_end, products = std::move(products), warehouses = std::move(warehouses)](db::Tx& side) {
            return cost_replay::lotless_rows_after(side, month_end, products, warehouses);
        });
    if (!rows) return std::nullopt;
    return LaterRowsAhead{std::move(pairs), std::move(*rows)};
}

void recost_priced_pairs(db::Tx& tx, const MonthlyAverageMap& priced, bool company, std::int64_t month_end,
                         std::optional<LaterRowsAhead> ahead, const db::AllPeriodAnchors* anchors) {
    if (priced.empty()) return;
    auto pairs = priced_pairs(priced);
    if (company) {
        cost_replay::recompute_lotless_costs(tx, pairs);
        return;
    }
    valuation::ValuationLedgerFilter lotless;
    lotless.lotless_only = true;
    const auto set = checkpoints::stored_checkpoints(tx, false, month_end, month_end, lotless);
    std::map<std::pair<std::string, std::string>, cost_replay::Position> in_set;
    std::vector<std::string> stale;
    if (set) {
        for (const auto& c : set->rows) in_set[{c.product_id, c.warehouse_id}] = {c.quantity, c.avg_cost};
        stale = set->stale;  // in byte order
    }
    std::vector<cost_replay::LotlessStart> starts;
    starts.reserve(pairs.size());
    for (auto& [product, warehouse] : pairs) {
        cost_replay::LotlessStart s{product, warehouse, std::nullopt};
        if (!std::binary_search(stale.begin(), stale.end(), product))
            if (auto found = in_set.find({product, warehouse}); found != in_set.end()) s.state = found->second;
        starts.push_back(std::move(s));
    }
    if (!ahead) {
        cost_replay::recompute_lotless_costs_after(tx, month_end, starts, {}, anchors);
        return;
    }
    auto all_rows = ahead->rows.get();
    cost_replay::recompute_lotless_costs_after(
        tx, month_end, starts,
        [&](const std::vector<std::string>& products, const std::vector<std::string>& warehouses) {
            std::vector<std::vector<db::LedgerRow>> rows;
            rows.reserve(products.size());
            for (std::size_t i = 0; i < products.size(); ++i) {
                const std::pair<std::string, std::string> key{products[i], warehouses[i]};
                const auto at = std::lower_bound(ahead->pairs.begin(), ahead->pairs.end(), key);
                if (at == ahead->pairs.end() || *at != key)
                    throw core::Failure("recost_priced_pairs: a pair read ahead is missing");
                rows.push_back(std::move(all_rows[static_cast<std::size_t>(at - ahead->pairs.begin())]));
            }
            return rows;
        },
        anchors);
}

}  // namespace mervane::handlers::period_locks_api
