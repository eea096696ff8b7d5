/*
 * Turns a create request and the facts already loaded for it into a PurchasePlan, or throws an
 * AppError at the first rule that fails. plan_purchase checks the supplier and warehouses first,
 * because the header warehouse this returns is the fallback for lines that name none. It then
 * prices the lines and derives movements, totals and payment from the priced result. Nothing is
 * stored here, so a refusal leaves nothing to undo.
 */
#include "handlers/purchases/purchase_plan.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/app_error.hpp"
#include "core/format.hpp"
#include "handlers/purchases/purchase_rules.hpp"
#include "purchase_costs/order_cost_totals.hpp"

namespace mervane::handlers::purchases_api {

using core::AppError;

double purchase_unit_factor(const PurchaseUnitFactors& factors, const std::string& product_id,
                            const std::string& unit) noexcept {
    auto it = factors.find({product_id, unit});
    return it != factors.end() && it->second > 0 ? it->second : 1.0;
}

documents::stock_ledger::Movement purchase_stock_movement(const PurchaseStockIn& in) {
    // Spreads the line's value over base units: 10 boxes of 12 at 60 a box give a value of 600 and
    // a base_qty of 120, so 5 per piece. With a base quantity of 0 or less there is nothing to
    // divide by, and the cost per line unit is used as it is.
    const double u = purchase_cost_round(in.base_qty > 0 ? in.value / in.base_qty : in.purchase_cost);
    return {in.product_id, in.warehouse_id, in.lot, true, in.base_qty, u, in.expires_at};
}

std::string check_purchase_parties(const CreatePurchaseOrderRequest& req, const PurchaseContext& ctx) {
    if (!ctx.supplier_active) throw AppError::not_found("Không tìm thấy nhà cung cấp");
    if (!*ctx.supplier_active) throw AppError::bad_request("Nhà cung cấp đã ngừng giao dịch");
    // A new order has no stored warehouse to fall back on, hence the nullopt; the update passes
    // the stored one in its place.
    std::string header =
        core::require_line_warehouse(resolve_purchase_header_warehouse(req.warehouse_id, req.items, std::nullopt));
    const auto active = [&](const std::string& w) { return ctx.active_warehouses.contains(w); };
    if (!active(header)) throw AppError::not_found("Kho nhập không tồn tại hoặc đã ngừng sử dụng");
    // A line without a warehouse needs no check, since it takes the header one that has just
    // passed.
    for (const auto& l : req.items)
        if (l.warehouse_id && !active(*l.warehouse_id))
            throw AppError::not_found("Kho nhập không tồn tại hoặc đã ngừng sử dụng");
    return header;
}

namespace {

const PurchaseProductFacts* purchase_plan_product(const PurchaseContext& ctx, const std::string& id) {
    auto f = ctx.products.find(id);
    return f == ctx.products.end() ? nullptr : &f->second;
}

}  // namespace

std::vector<PricedPurchaseLine> price_purchase_lines(const CreatePurchaseOrderRequest& req,
                                                     const PurchaseContext& ctx,
                                                     const std::string& header_warehouse) {
    // Every line's whole-unit rule is checked before any line's product.
    for (const auto& l : req.items) {
        const auto* f = purchase_plan_product(ctx, l.product_id);
        const std::string base_unit = f ? f->base_unit : std::string();  // a missing product's is the empty text
        if (!ctx.rounding_units.contains(base_unit)) continue;
        const double b = l.quantity * purchase_unit_factor(ctx.factors, l.product_id, l.unit);
        // 3 boxes of factor 2.5 make 7.5 and are refused, 4 make 10 and pass. The tolerance
        // absorbs floating-point noise from the multiplication, and the negated comparison also
        // refuses NaN, which a plain >= would let through.
        if (!(std::fabs(b - std::round(b)) < 1e-9))
            throw AppError::bad_request(
                fmt::format("Số lượng quy về đơn vị cơ sở '{}' bị lẻ ({}) — đơn vị này bắt buộc làm tròn",
                            base_unit, core::format_quantity(b)));
    }
    std::vector<PricedPurchaseLine> priced;
    std::size_t n = 0;
    for (const auto& l : req.items) {
        ++n;
        const auto* f = purchase_plan_product(ctx, l.product_id);
        if (!f || !f->active)
            throw AppError::not_found(fmt::format("Dòng {}: mặt hàng không tồn tại hoặc đã ngừng kinh doanh", n));
        if ((f->tracks || ctx.lot_costing) && !l.lot_serial) throw lot_required_error(f->tracks, f->code, f->name);
        const auto amounts = purchase_line_discount(l);
        PricedPurchaseLine pl;
        pl.line = l;
        pl.warehouse_id = l.warehouse_id.value_or(header_warehouse);
        pl.net = amounts.net;
        pl.vat_amount = amounts.vat_amount;
        pl.line_total = amounts.line_total;
        // n starts at 1 for the messages, so the default position is n - 1: a third line without a
        // sort_order gets 2.
        pl.sort_order = l.sort_order.value_or(static_cast<std::int32_t>(n - 1));
        pl.unit_cost = purchase_costs::purchase_line_unit_cost(l.quantity, l.unit_price, l.vat_pct.value_or(0),
                                                               amounts.vat_amount, amounts.line_total,
                                                               ctx.cost_includes_vat);
        pl.base_qty = l.quantity * purchase_unit_factor(ctx.factors, l.product_id, l.unit);
        priced.push_back(std::move(pl));
    }
    return priced;
}

PurchasePlan plan_purchase(const CreatePurchaseOrderRequest& req, const PurchaseContext& ctx) {
    PurchasePlan plan;
    plan.header_warehouse = check_purchase_parties(req, ctx);
    plan.lines = price_purchase_lines(req, ctx, plan.header_warehouse);
    for (const auto& p : plan.lines) {
        plan.subtotal += p.net;
        plan.vat_total += p.vat_amount;
        plan.movements.push_back(purchase_stock_movement({p.line.product_id, p.warehouse_id, p.line.lot_serial,
                                                          p.base_qty, p.unit_cost * p.line.quantity, p.unit_cost,
                                                          p.line.expires_at}));
    }
    plan.fees[0] = req.extra_fee_1.value_or(0);
    plan.fees[1] = req.extra_fee_2.value_or(0);
    plan.fees[2] = req.extra_fee_3.value_or(0);
    // Added in the same order as the rewrite in the update, because floating-point sums can differ
    // in the last digits when regrouped.
    plan.total = (((plan.subtotal + plan.vat_total) + plan.fees[0]) + plan.fees[1]) + plan.fees[2];
    plan.cost_includes_vat = ctx.cost_includes_vat;
    plan.fee_in_cost = ctx.fee_in_cost;
    // With all fees at 0 there is nothing to spread, so the flag stays false even when the shop
    // puts fees into the cost.
    plan.spread_fees = ctx.fee_in_cost && plan.fees[0] + plan.fees[1] + plan.fees[2] > 0;
    plan.paid = req.paid.value_or(0);
    if (plan.paid > plan.total + 0.01)
        throw AppError::bad_request(fmt::format("Số tiền thanh toán ({}) vượt quá tổng đơn ({})",
                                                core::format_money(plan.paid), core::format_money(plan.total)));
    return plan;
}

}  // namespace mervane::handlers::purchases_api
