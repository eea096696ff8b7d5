/*
 * Recosts the movement ledger and the sale lines by replaying the movements, then rebuilds the
 * stock rows and reports which of them moved. The run loads its inputs, has replay_costs work out
 * the new costs in memory, and writes movements first, sale lines second and stock last. Stock is
 * read before and after the writes, and the difference becomes the change list. All of it happens
 * on the caller's session, with no begin or commit here.
 */
#include "engines/cost_replay/weighted_replay.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "documents/stock_ledger.hpp"
#include "platform/core/app_error.hpp"
#include "platform/db/inventory_ledger.hpp"
#include "platform/db/session.hpp"
#include "platform/shop_settings/cost_settings.hpp"
#include "engines/cost_replay/company_replay.hpp"
#include "engines/cost_replay/replay_io.hpp"

namespace mervane::cost_replay {
namespace {

constexpr db::NamedStatement kReplayPeriodLocks{"cost_replay.period_locks",
                                                "SELECT period_year, period_month FROM period_locks"};
// A return without a sale order is left out, so the replay finds no entry for it in the map.
constexpr db::NamedStatement kReplaySaleReturns{
    "cost_replay.sale_returns", "SELECT id, sale_order_id FROM sale_returns WHERE sale_order_id IS NOT NULL"};
// The line's own warehouse wins over the order's, and a missing lot or warehouse becomes ''. A
// NULL parameter switches its filter off, while an empty array matches no line.
constexpr db::NamedStatement kReplaySaleLines{
    "cost_replay.sale_lines",
    "SELECT i.id, i.sale_order_id, i.product_id, COALESCE(i.lot_serial, '') AS lot, COALESCE(i.warehouse_id, "
    "so.warehouse_id, '') AS wh, i.cost_price, so.order_date FROM sale_order_items i JOIN sale_orders so ON so.id "
    "= "
    "i.sale_order_id WHERE ($1::TEXT[] IS NULL OR i.product_id = ANY($1)) AND ($2::TEXT[] IS NULL OR "
    "i.sale_order_id = ANY($2))"};
constexpr db::NamedStatement kReplayProductNames{"cost_replay.product_names",
                                                 "SELECT id, code, name FROM products WHERE id = ANY($1)"};

// Bounds the change list, not the count: 600 changed rows are counted as 600 with 500 of them
// listed.
constexpr std::size_t kChangeCap = 500;

ClosedMonths read_closed_months(db::Session& db) {
    ClosedMonths closed;
    for (const auto& r : db.query(kReplayPeriodLocks)) closed.emplace(r.get<std::int32_t>(0), r.get<std::int32_t>(1));
    return closed;
}

// Maps a return's id to the id of the sale it gives back.
std::unordered_map<std::string, std::string> read_return_orders(db::Session& db) {
    std::unordered_map<std::string, std::string> out;
    for (const auto& r : db.query(kReplaySaleReturns)) out.emplace(r.get<std::string>(0), r.get<std::string>(1));
    return out;
}

// Lines of the products. A line can only be recosted when its order has an
// outbound sale movement in the ledger, so a replay of a few products reads
// the lines of those orders alone (by the order index) instead of scanning
// every line of the shop.
std::vector<ReplaySaleLine> read_sale_lines(db::Session& db, const detail::ProductFilter& products,
                                            const std::vector<ReplayMovement>& ledger) {
    // Unset, this is passed as NULL and reads lines of all orders. Once products are given it is a
    // list, and if the ledger has no sale it stays empty and no line is read.
    std::optional<std::vector<std::string>> orders;
    if (products) {
        orders.emplace();
        for (const auto& m : ledger)
            if (m.ref_type == "sale") orders->push_back(m.ref_id);
        // An order has a movement per item, so its id can appear many times; sorting first lets
        // unique drop the repeats.
        std::sort(orders->begin(), orders->end());
        orders->erase(std::unique(orders->begin(), orders->end()), orders->end());
    }
    auto rows = db.query(kReplaySaleLines, products, orders);
    std::vector<ReplaySaleLine> out;
    out.reserve(rows.size());
    for (const auto& r : rows)
        out.push_back({r.get<std::string>(0), r.get<std::string>(1), r.get<std::string>(2), r.get<std::string>(3),
                       r.get<std::string>(4), r.get<double>(5), r.get<std::int64_t>(6)});
    return out;
}

// The replay returns indexes into ledger and lines, so neither vector may be reordered or resized
// between replay_costs and the writes.
WeightedReplayResult run(db::Session& db, const ReplayScope& scope, bool applied) {
    const detail::ProductFilter& products = scope.product_ids;
    ReplayContext context;
    // The start date goes only into the replay context; the stock rebuild further down is not
    // given it.
    context.from_date = scope.from_date;
    context.closed = read_closed_months(db);
    std::vector<ReplayMovement> ledger = detail::load_replay_ledger(db, products);
    db::AllPeriodAnchors anchors = db::all_period_anchors(db);
    // The context keeps bare pointers to anchors and company, so both locals must outlive the
    // replay.
    context.anchors = &anchors;
    std::optional<CompanyAnchors> company;
    if (shop_settings::company_cost_scope(db)) company = all_company_anchors(db);
    // A null pointer here stands for per-warehouse costing, and the rebuild gets the same pointer,
    // so costs and stock follow one scope.
    context.company = company ? &*company : nullptr;
    context.return_orders = read_return_orders(db);
    std::vector<ReplaySaleLine> lines = read_sale_lines(db, products, ledger);

    ReplayCosts costs = replay_costs(ledger, lines, context);
    // Has to be read before the rebuild overwrites the rows, or there would be nothing to compare
    // with.
    auto before = detail::read_inventory(db, products);

    WeightedReplayResult result;
    result.applied = applied;
    result.movements_updated = static_cast<std::int64_t>(costs.movements.size());
    result.updated_lines = static_cast<std::int64_t>(costs.lines.size());
    {
        std::vector<std::string> ids;
        std::vector<double> values;
        ids.reserve(costs.movements.size());
        values.reserve(costs.movements.size());
        for (const auto& u : costs.movements) {
            ids.push_back(ledger[u.index].id);
            values.push_back(u.cost);
            ledger[u.index].unit_cost = u.cost;  // the rebuild below replays the corrected ledger
        }
        documents::stock_ledger::set_movement_costs(db, ids, values);
        // The buffers are reused for the sale lines, whose ids would otherwise be mixed with those
        // of the movements.
        ids.clear();
        values.clear();
        for (const auto& u : costs.lines) {
            ids.push_back(lines[u.index].id);
            values.push_back(u.cost);
        }
        // unnest pairs the two arrays by position, so the nth id gets the nth cost in a single
        // statement.
        detail::write_costs(
            db,
            db::NamedStatement{"cost_replay.set_sale_line_costs",
                               "UPDATE sale_order_items i SET cost_price = u.c FROM unnest($1::text[], $2::float8[]) "
                               "AS u(id, c) WHERE i.id = u.id"},
            ids, values);
    }
    detail::rebuild_from_ledger(db, ledger, anchors, context.company, products);

    auto after = detail::read_inventory(db, products);
    std::vector<std::pair<checks::LotKey, Position>> rows(after.begin(), after.end());
    // Sorting by key gives the report a stable order and settles which rows make the list when the
    // cap is reached.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Goes over the rows that exist after the rebuild, so a row it deleted is not counted here.
    for (const auto& [key, now] : rows) {
        auto old_it = before.find(key);
        // A row that did not exist before is compared with 0 at 0, so a new row of 4 at 25 counts
        // as changed.
        Position old = old_it == before.end() ? Position{} : old_it->second;
        // Smaller differences are rounding: 100.004 to 100 is skipped, 100.006 to 100 is reported.
        if (!(std::fabs(now.avg_cost - old.avg_cost) > 0.005 || std::fabs(now.quantity - old.quantity) > 1e-6))
            continue;
        ++result.inventory_rows_updated;
        if (result.changes.size() < kChangeCap)
            result.changes.push_back({key.product_id, "", "", key.warehouse_id, key.lot, old.quantity, now.quantity,
                                      old.avg_cost, now.avg_cost});
    }
    if (!result.changes.empty()) {
        // One query names the products of all listed changes; each id is asked for once.
        std::vector<std::string> ids;
        for (const auto& c : result.changes) ids.push_back(c.product_id);
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        std::unordered_map<std::string, std::pair<std::string, std::string>> names;
        for (const auto& r : db.query(kReplayProductNames, ids))
            names.emplace(r.get<std::string>(0), std::pair{r.get<std::string>(1), r.get<std::string>(2)});
        for (auto& c : result.changes) {
            // A product that is not found keeps the blank code and name it was given above.
            if (auto n = names.find(c.product_id); n != names.end()) {
                c.product_code = n->second.first;
                c.product_name = n->second.second;
            }
        }
    }
    return result;
}

}  // namespace

// The flag is only copied into the result. The writes happen either way, and keeping or rolling
// them back is up to the owner of the transaction.
WeightedReplayResult replay_weighted_average_cost(db::Session& db, const ReplayScope& scope, bool applied) {
    return run(db, scope, applied);
}

}  // namespace mervane::cost_replay
