/*
 * Decides a disposal from data already loaded, with no database access. A first pass converts each
 * line to its base quantity and sums the lines per stock key. A second pass compares those sums
 * with the stock, then builds the stored lines, the total and the outgoing movements in request
 * order. Lines, places and unit costs are matched by index, so the three must be of equal length.
 */
#include "stock/disposals/disposal_plan.hpp"

#include "platform/core/app_error.hpp"
#include "platform/core/format.hpp"
#include "platform/core/stock_key.hpp"
#include "platform/core/unicode_space.hpp"

namespace mervane::handlers::stock_disposals_api {

using checks::LotKey;
using core::AppError;

namespace {

// Both quantities in the text are in the product's base unit, and the wanted one is the sum for
// the key, not the single line's quantity.
[[noreturn]] void refuse_disposal_shortfall(const DisposalContext& ctx, const LotKey& key,
                                            const std::optional<std::string>& lot, double on_hand, double want) {
    const auto p = ctx.products.find(key.product_id);
    const checks::ProductLabel label =
        p != ctx.products.end() ? p->second : checks::ProductLabel{"", "(mặt hàng đã xoá)", ""};
    const auto w = ctx.warehouses.find(key.warehouse_id);
    const std::string warehouse = w != ctx.warehouses.end() ? w->second : "(kho đã xoá)";
    throw AppError::bad_request("Kho " + warehouse + " không đủ tồn hàng " + label.code + " – " + label.name +
                                (lot ? " lô " + *lot : "") + " (còn " + core::format_quantity(on_hand) + " " +
                                label.unit + ", xuất " + core::format_quantity(want) + " " + label.unit +
                                "). Bật 'Cho phép tồn kho âm' trong Cài đặt nếu muốn.");
}

}  // namespace

DisposalPlan plan_disposal(const CreateDisposalRequest& req, const StockDocPlaces& places, const DisposalContext& ctx) {
    std::vector<LotKey> keys;
    std::vector<double> base_qty;
    std::unordered_map<LotKey, double> requested;
    for (std::size_t i = 0; i < req.items.size(); ++i) {
        const auto& l = req.items[i];
        // The factor is looked up with the unit as entered, before the trimming done below for
        // storage.
        base_qty.push_back(stock_doc_base_qty(ctx.catalogue, {l.product_id, l.quantity, l.unit}));
        keys.push_back(LotKey{l.product_id, places.warehouses[i], core::lot_text(places.lots[i])});
        // Summing before checking stops lines from passing one by one: with 30 on hand, 12 and 19
        // would each fit, but together they ask for 31.
        requested[keys.back()] += base_qty.back();
    }
    DisposalPlan plan;
    for (std::size_t i = 0; i < req.items.size(); ++i) {
        const auto& l = req.items[i];
        const auto found = ctx.on_hand.find(keys[i]);
        const double on_hand = found != ctx.on_hand.end() ? found->second : 0.0;
        const double want = requested.at(keys[i]);
        // The 1e-9 margin lets a disposal take exactly what is there despite floating-point
        // residue.
        if (!ctx.allow_negative && want > on_hand + 1e-9)
            refuse_disposal_shortfall(ctx, keys[i], places.lots[i], on_hand, want);
        DisposalPlanLine p;
        p.product_id = l.product_id;
        p.warehouse_id = places.warehouses[i];
        p.lot = places.lots[i];
        if (l.unit && !core::trim_unicode_space(*l.unit).empty())
            p.unit = std::string(core::trim_unicode_space(*l.unit));
        p.base_qty = base_qty[i];
        p.unit_cost = ctx.unit_costs.at(i);
        p.line_cost = p.unit_cost * p.base_qty;
        plan.total += p.line_cost;
        // The movement copies its fields from p, so it must be added before p is moved into the
        // lines.
        plan.movements.push_back({p.product_id, p.warehouse_id, p.lot, false, p.base_qty, p.unit_cost, std::nullopt});
        plan.lines.push_back(std::move(p));
    }
    return plan;
}

}  // namespace mervane::handlers::stock_disposals_api
