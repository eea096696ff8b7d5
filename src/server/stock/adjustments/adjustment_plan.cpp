/*
 * Checks a stock count and turns it into a plan: per line the quantity on the books, the quantity
 * counted, their difference, a unit cost and, when they differ, a movement. plan_adjustment writes
 * nothing to the database; it works on copies of the loaded stock and hands the movements back to
 * its caller. Lines are taken in request order, since a later line on the same product can depend
 * on what earlier ones moved. The book figures come either from a line's loaded book or from stock
 * rows that the plan updates as it goes. For callers that reload books between postings,
 * adjustment_rounds splits the lines so that no round holds a product twice.
 */
#include "stock/adjustments/adjustment_plan.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "platform/core/app_error.hpp"
#include "platform/core/stock_key.hpp"
#include "platform/core/unicode_space.hpp"
#include "engines/cost_replay/stock_as_of.hpp"

namespace mervane::handlers::stock_adjustments_api {

using checks::LotKey;
using core::AppError;

// Zero is a valid count, meaning nothing was found. The isfinite test is needed because NaN < 0 is
// false, so NaN would pass the sign test alone. plan_adjustment does not repeat these checks.
void check_adjustment_counts(const CreateAdjustmentRequest& req) {
    if (req.items.empty()) throw AppError::bad_request("Phiếu kiểm kê phải có ít nhất 1 dòng");
    for (const auto& l : req.items)
        if (!std::isfinite(l.actual_qty) || l.actual_qty < 0)
            throw AppError::bad_request("Số lượng thực đếm không được âm");
}

// A line without a cost passes, as the plan then chooses one itself, and a cost of 0 is accepted.
void check_adjustment_costs(const CreateAdjustmentRequest& req) {
    for (const auto& l : req.items)
        if (l.unit_cost && (!std::isfinite(*l.unit_cost) || *l.unit_cost < 0))
            throw AppError::bad_request("Đơn giá vốn phần kiểm kê thừa không được âm");
}

namespace {

using RowKey = std::pair<std::string, std::string>;

// The average the stock tables give a set of rows:
// COALESCE(SUM(GREATEST(quantity,0)*avg_cost)/NULLIF(SUM(GREATEST(quantity,0)),0), MAX(avg_cost), 0),
// with the same arithmetic.
template <class Pick> double rows_average(const ProductStock& s, Pick pick) {
    // Negative quantities weigh nothing, yet their rows still compete for the highest average,
    // which is the answer when no row has stock. Rows of 10 at 100 and 4 at 80 give 1320 / 14,
    // about 94.29; no matching row gives 0.
    double value = 0, weight = 0;
    std::optional<double> highest;
    for (const auto& [key, row] : s.rows) {
        if (!pick(key)) continue;
        value += std::max(row.quantity, 0.0) * row.avg_cost;
        weight += std::max(row.quantity, 0.0);
        highest = highest ? std::max(*highest, row.avg_cost) : row.avg_cost;
    }
    if (weight != 0) return value / weight;
    return highest.value_or(0);
}

// Today's book of one key: the row's quantity and average; a lot-less key
// under company costing takes the product's average over its lot-less rows
// of every warehouse when above 0, else over all its rows.
cost_replay::Position row_position(const ProductStock& s, const RowKey& key, bool company_scope) {
    cost_replay::Position p;
    if (auto row = s.rows.find(key); row != s.rows.end()) p.quantity = row->second.quantity;
    // Matching a single key gives that row's own average, even at zero or negative quantity, and 0
    // when the row does not exist.
    p.avg_cost = rows_average(s, [&](const RowKey& k) { return k == key; });
    if (key.second.empty() && company_scope) {
        // A key with a lot keeps its own row's average under company costing too. The quantity
        // above stays that of the one warehouse; only the cost is widened.
        const double no_lot = rows_average(s, [](const RowKey& k) { return k.second.empty(); });
        p.avg_cost = no_lot > 0 ? no_lot : rows_average(s, [](const RowKey&) { return true; });
    }
    return p;
}

// What a surplus without a cost of its own falls back to: the product's
// average over all its rows when above 0, else its latest purchase cost, else
// its latest inbound cost (the count's own inbound lines being the latest).
double stock_fallback(const ProductStock& s, std::optional<double> own_latest_in) {
    // Read from the rows as they stand when the line is reached, so a product that began without
    // an average can gain one from an earlier line's new row.
    const double avg = rows_average(s, [](const RowKey&) { return true; });
    if (avg > 0) return avg;
    if (s.last_purchase_in) return *s.last_purchase_in;
    if (own_latest_in) return *own_latest_in;
    return s.last_in.value_or(0);
}

// A movement on today's rows, as the stock writer applies it.
void fold_movement(ProductStock& s, const RowKey& key, const documents::stock_ledger::Movement& m) {
    auto row = s.rows.find(key);
    if (row == s.rows.end()) {
        // An unknown key starts with the movement's quantity and cost: counting 4 where there was
        // no row leaves 4, so a following count of 6 is a surplus of 2.
        if (m.in) s.rows.emplace(key, StockRowState{m.quantity, m.unit_cost});
        return;
    }
    // A row of 10 counted as 7 gets an outbound 3 and becomes 7, which the next line on that key
    // reads as its system quantity.
    row->second.quantity += m.in ? m.quantity : -m.quantity;
}

// Carries a line's costs through the untyped context pointer of the callbacks below. It holds a
// pointer to the book, so the book must outlive the call.
struct SurplusReads {
    const AdjustmentBook* book;
    double fallback;
    bool fallback_from_stock;
};

// The surplus cost rule on the costs the book and the rows hold.
double adjustment_surplus_cost(bool prefer_last_purchase, const cost_replay::Position& position,
                               const SurplusReads& book) {
    cost_replay::SurplusCostReads reads;
    // The const_cast only fits the pointer to the context's type; both callbacks cast it back to
    // const and write nothing.
    reads.ctx = const_cast<SurplusReads*>(&book);
    reads.last_purchase = [](void* p) { return static_cast<const SurplusReads*>(p)->book->last_purchase.value(); };
    reads.fallback = [](void* p) {
        const auto* r = static_cast<const SurplusReads*>(p);
        return r->fallback_from_stock ? r->fallback : r->book->fallback.value();
    };
    return cost_replay::choose_surplus_cost(prefer_last_purchase, position, reads).unit_cost;
}

}  // namespace

// Needs places.warehouses and places.lots to run parallel to req.items, as they are indexed
// without a bounds check. The result can be shorter than the request, so p.line, not the position
// in the plan, ties a planned line to its item.
AdjustmentPlan plan_adjustment(const CreateAdjustmentRequest& req, const stock_disposals_api::StockDocPlaces& places,
                               const AdjustmentContext& ctx) {
    const bool edit = ctx.stored.has_value();
    std::unordered_map<LotKey, std::deque<double>> counted;
    // Copied because the queues are emptied as lines consume them, while ctx stays const and may
    // be planned from again.
    if (edit) counted = ctx.stored->counted;
    std::unordered_map<LotKey, double> moved;
    // The rows as the count's earlier lines leave them, and each product's
    // latest inbound cost of this count.
    std::unordered_map<std::string, ProductStock> stock = ctx.stock;
    std::unordered_map<std::string, double> own_latest_in;
    AdjustmentPlan plan;
    for (std::size_t i = 0; i < req.items.size(); ++i) {
        if (!ctx.books.at(i)) continue;
        const AdjustmentBook& book = *ctx.books[i];
        const auto& l = req.items[i];
        AdjustmentPlanLine p;
        p.line = i;
        p.product_id = l.product_id;
        p.warehouse_id = places.warehouses[i];
        p.lot = places.lots[i];
        if (l.unit && !core::trim_unicode_space(*l.unit).empty())
            p.unit = std::string(core::trim_unicode_space(*l.unit));
        // The unit's exact text names its factor; an empty one is the base unit.
        p.actual_qty =
            l.unit && !l.unit->empty()
                ? stock_disposals_api::stock_doc_base_qty(ctx.catalogue, {l.product_id, l.actual_qty, l.unit})
                : l.actual_qty;
        const LotKey key{p.product_id, p.warehouse_id, core::lot_text(p.lot)};
        const RowKey row_key{p.warehouse_id, key.lot};
        auto rows = stock.find(p.product_id);
        // Rows are used when the context asks for them and holds the product; otherwise the line
        // keeps the position loaded in its book.
        const cost_replay::Position position = ctx.books_from_rows && rows != stock.end()
                                                   ? row_position(rows->second, row_key, ctx.company_scope)
                                                   : book.position;
        p.system_qty = position.quantity;
        if (auto q = counted.find(key); q != counted.end() && !q->second.empty()) {
            p.system_qty = q->second.front();
            q->second.pop_front();
        } else if (edit) {
            p.system_qty += moved[key];
        }
        p.diff_qty = p.actual_qty - p.system_qty;
        // Added after system_qty is settled, so a line does not see its own difference.
        moved[key] += p.diff_qty;
        p.unit_cost = position.avg_cost;
        if (p.diff_qty > 0) {
            // A cost typed on the line counts only for a surplus and only with may_cost set; a
            // shortage keeps the average from the line above.
            if (ctx.may_cost && l.unit_cost) {
                p.unit_cost = *l.unit_cost;
            } else {
                const auto own = own_latest_in.find(p.product_id);
                const SurplusReads reads{&book,
                                         rows == stock.end()
                                             ? 0
                                             : stock_fallback(rows->second, own == own_latest_in.end()
                                                                                ? std::nullopt
                                                                                : std::optional<double>(own->second)),
                                         rows != stock.end()};
                p.unit_cost =
                    adjustment_surplus_cost(ctx.prefer_last_purchase, {p.system_qty, position.avg_cost}, reads);
            }
        }
        // Differences at rounding level make no movement: 0.1 + 0.2 against 0.3 leaves about
        // 5.6e-17, below DBL_EPSILON's 2.2e-16. The line still enters the plan with its figures.
        if (std::fabs(p.diff_qty) > DBL_EPSILON) {
            p.movement = documents::stock_ledger::Movement{
                p.product_id, p.warehouse_id, p.lot, p.diff_qty > 0, std::fabs(p.diff_qty), p.unit_cost, std::nullopt};
            // Folding comes after the cost is chosen, so a surplus is priced on the stock before
            // it, and before the next line reads the rows.
            if (rows != stock.end()) fold_movement(rows->second, row_key, *p.movement);
            // A surplus at cost 0 is not remembered, so it cannot replace an earlier positive cost
            // as the fallback.
            if (p.movement->in && p.unit_cost > 0) own_latest_in[p.product_id] = p.unit_cost;
        }
        plan.lines.push_back(std::move(p));
    }
    return plan;
}

// Puts the nth line of a product in round n, counting from 0. Products A, A, B, A give {0, 2}, {1}
// and {3}. Lines are grouped by product alone, since a cost can draw on the product's rows in
// other warehouses and lots.
std::vector<std::vector<std::size_t>> adjustment_rounds(const CreateAdjustmentRequest& req) {
    std::vector<std::vector<std::size_t>> rounds;
    std::unordered_map<std::string, std::size_t> seen;
    for (std::size_t i = 0; i < req.items.size(); ++i) {
        const std::size_t round = seen[req.items[i].product_id]++;
        // A product reaches round n only after filling the rounds before it, so the index is at
        // most one past the end and adding a single round is enough.
        if (round == rounds.size()) rounds.emplace_back();
        rounds[round].push_back(i);
    }
    return rounds;
}

}  // namespace mervane::handlers::stock_adjustments_api
