#include "stock/adjustments/adjustment_plan.hpp"

#include <cfloat>
#include <cmath>

#include "platform/core/app_error.hpp"
#include "platform/core/stock_key.hpp"
#include "platform/core/unicode_space.hpp"
#include "stock/cost_replay/stock_as_of.hpp"

namespace mervane::handlers::stock_adjustments_api {

using core::AppError;
using stock_checks::LotKey;

void check_adjustment_counts(const CreateAdjustmentRequest& req) {
    if (req.items.empty()) throw AppError::bad_request("Phiếu kiểm kê phải có ít nhất 1 dòng");
    for (const auto& l : req.items)
        if (!std::isfinite(l.actual_qty) || l.actual_qty < 0)
            throw AppError::bad_request("Số lượng thực đếm không được âm");
}

void check_adjustment_costs(const CreateAdjustmentRequest& req) {
    for (const auto& l : req.items)
        if (l.unit_cost && (!std::isfinite(*l.unit_cost) || *l.unit_cost < 0))
            throw AppError::bad_request("Đơn giá vốn phần kiểm kê thừa không được âm");
}

namespace {

// The surplus cost rule on the costs the book already holds.
double adjustment_surplus_cost(bool prefer_last_purchase, const cost_replay::Position& position,
                               const AdjustmentBook& book) {
    cost_replay::SurplusCostReads reads;
    reads.ctx = const_cast<AdjustmentBook*>(&book);
    reads.last_purchase = [](void* p) { return static_cast<const AdjustmentBook*>(p)->last_purchase.value(); };
    reads.fallback = [](void* p) { return static_cast<const AdjustmentBook*>(p)->fallback.value(); };
    return cost_replay::choose_surplus_cost(prefer_last_purchase, position, reads).unit_cost;
}

}  // namespace

AdjustmentPlan plan_adjustment(const CreateAdjustmentRequest& req, const stock_disposals_api::StockDocPlaces& places,
                               const AdjustmentContext& ctx) {
    const bool edit = ctx.stored.has_value();
    std::unordered_map<LotKey, std::deque<double>> counted;
    if (edit) counted = ctx.stored->counted;
    std::unordered_map<LotKey, double> moved;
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
        p.system_qty = book.position.quantity;
        if (auto q = counted.find(key); q != counted.end() && !q->second.empty()) {
            p.system_qty = q->second.front();
            q->second.pop_front();
        } else if (edit) {
            p.system_qty += moved[key];
        }
        p.diff_qty = p.actual_qty - p.system_qty;
        moved[key] += p.diff_qty;
        p.unit_cost = book.position.avg_cost;
        if (p.diff_qty > 0) {
            if (ctx.may_cost && l.unit_cost)
                p.unit_cost = *l.unit_cost;
            else
                p.unit_cost =
                    adjustment_surplus_cost(ctx.prefer_last_purchase, {p.system_qty, book.position.avg_cost}, book);
        }
        if (std::fabs(p.diff_qty) > DBL_EPSILON)
            p.movement = documents::stock_ledger::Movement{
                p.product_id, p.warehouse_id, p.lot, p.diff_qty > 0, std::fabs(p.diff_qty), p.unit_cost, std::nullopt};
        plan.lines.push_back(std::move(p));
    }
    return plan;
}

std::vector<std::vector<std::size_t>> adjustment_rounds(const CreateAdjustmentRequest& req) {
    std::vector<std::vector<std::size_t>> rounds;
    std::unordered_map<std::string, std::size_t> seen;
    for (std::size_t i = 0; i < req.items.size(); ++i) {
        const std::size_t round = seen[req.items[i].product_id]++;
        if (round == rounds.size()) rounds.emplace_back();
        rounds[round].push_back(i);
    }
    return rounds;
}

}  // namespace mervane::handlers::stock_adjustments_api
