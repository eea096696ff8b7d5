/*
 * Turns a purchase request and the facts already read for it into a plan: priced lines, stock-in
 * movements, totals and fee decisions. Creation goes through plan_purchase, which checks the
 * supplier and warehouses, prices the lines and then sums them. Edits go through
 * plan_purchase_edit, which settles the fees first and then either re-totals the stored header or
 * re-prices a full set of new lines. Nothing is written here, so a refusal thrown at any step
 * leaves no partial result. The order of the checks decides which refusal the clerk sees, so
 * moving one changes behaviour.
 */
#include "orders/purchases/purchase_plan.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "orders/purchase_costs/order_cost_totals.hpp"
#include "orders/purchases/purchase_rules.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/format.hpp"

namespace mervane::handlers::purchases_api {

using core::AppError;

// The key is the product together with the unit name, so the same unit name can convert
// differently for two products. A line already in the base unit needs no row, because the fallback
// of 1 leaves its quantity unchanged.
double purchase_unit_factor(const PurchaseUnitFactors& factors, const std::string& product_id,
                            const std::string& unit) noexcept {
    auto it = factors.find({product_id, unit});
    return it != factors.end() && it->second > 0 ? it->second : 1.0;
}

documents::stock_ledger::Movement purchase_stock_movement(const PurchaseStockIn& in) {
    // The ledger wants a cost per base unit, while the line carries one per line unit. Two cartons
    // of 12 at 24000 give a value of 48000 over 24 pieces, so 2000 each. With no base quantity the
    // line's own cost is used, which avoids dividing by zero.
    const double u = purchase_cost_round(in.base_qty > 0 ? in.value / in.base_qty : in.purchase_cost);
    return {in.product_id, in.warehouse_id, in.lot, true, in.base_qty, u, in.expires_at};
}

std::string check_purchase_parties(const CreatePurchaseOrderRequest& req, const PurchaseContext& ctx) {
    // An empty optional means the supplier does not exist, while a stored false means it exists
    // but is inactive. The first test must come first, since the second dereferences the optional.
    if (!ctx.supplier_active) throw AppError::not_found("Không tìm thấy nhà cung cấp");
    if (!*ctx.supplier_active) throw AppError::bad_request("Nhà cung cấp đã ngừng giao dịch");
    // The header warehouse may come from the lines when the request names none. If none can be
    // found at all, require_line_warehouse refuses the order.
    std::string header =
        core::require_line_warehouse(resolve_purchase_header_warehouse(req.warehouse_id, req.items, std::nullopt));
    const auto active = [&](const std::string& w) { return ctx.active_warehouses.contains(w); };
    if (!active(header)) throw AppError::not_found("Kho nhập không tồn tại hoặc đã ngừng sử dụng");
    // Lines without their own warehouse are skipped because they take the header's, which has just
    // been checked.
    for (const auto& l : req.items)
        if (l.warehouse_id && !active(*l.warehouse_id))
            throw AppError::not_found("Kho nhập không tồn tại hoặc đã ngừng sử dụng");
    return header;
}

namespace {

// Returns null for an unknown product instead of throwing, so that the whole-unit pass can step
// over it and leave the refusal to the pricing pass.
const PurchaseProductFacts* purchase_plan_product(const PurchaseContext& ctx, const std::string& id) {
    auto f = ctx.products.find(id);
    return f == ctx.products.end() ? nullptr : &f->second;
}

}  // namespace

std::vector<PricedPurchaseLine> price_purchase_lines(const CreatePurchaseOrderRequest& req, const PurchaseContext& ctx,
                                                     const std::string& header_warehouse) {
    // Every line's whole-unit rule is checked before any line's product.
    for (const auto& l : req.items) {
        const auto* f = purchase_plan_product(ctx, l.product_id);
        const std::string base_unit = f ? f->base_unit : std::string();  // a missing product's is the empty text
        if (!ctx.rounding_units.contains(base_unit)) continue;
        // One unit with a factor of 2.5 gives 2.5 and is refused; two give 5 and pass.
        const double b = l.quantity * purchase_unit_factor(ctx.factors, l.product_id, l.unit);
        // The tolerance absorbs floating-point noise from the multiplication. Written as a negated
        // comparison, the test also refuses a NaN quantity, which would slip through a plain
        // "greater than" check.
        if (!(std::fabs(b - std::round(b)) < 1e-9))
            throw AppError::bad_request(
                fmt::format("Số lượng quy về đơn vị cơ sở '{}' bị lẻ ({}) — đơn vị này bắt buộc làm tròn", base_unit,
                            core::format_quantity(b)));
    }
    std::vector<PricedPurchaseLine> priced;
    std::size_t n = 0;
    for (const auto& l : req.items) {
        // Counted from 1 for the messages; the default sort order below uses n - 1 and so starts
        // at 0.
        ++n;
        const auto* f = purchase_plan_product(ctx, l.product_id);
        if (!f || !f->active)
            throw AppError::not_found(fmt::format("Dòng {}: mặt hàng không tồn tại hoặc đã ngừng kinh doanh", n));
        // A lot is needed either because the product is tracked or because costing is by lot. The
        // tracking flag is passed on because the two reasons have different messages.
        if ((f->tracks || ctx.lot_costing) && !l.lot_serial) throw lot_required_error(f->tracks, f->code, f->name);
        const auto amounts = purchase_line_discount(l);
        PricedPurchaseLine pl;
        pl.line = l;
        pl.warehouse_id = l.warehouse_id.value_or(header_warehouse);
        pl.net = amounts.net;
        pl.vat_amount = amounts.vat_amount;
        pl.line_total = amounts.line_total;
        pl.sort_order = l.sort_order.value_or(static_cast<std::int32_t>(n - 1));
        // This is the cost per line unit, still without the order's extra fees. At 1000 with 10%
        // VAT it is 1100 when the cost includes VAT and 1000 when it does not.
        pl.unit_cost =
            purchase_costs::purchase_line_unit_cost(l.quantity, l.unit_price, l.vat_pct.value_or(0), amounts.vat_amount,
                                                    amounts.line_total, ctx.cost_includes_vat);
        pl.base_qty = l.quantity * purchase_unit_factor(ctx.factors, l.product_id, l.unit);
        priced.push_back(std::move(pl));
    }
    return priced;
}

// The parties are checked before the lines because pricing needs the resolved header warehouse,
// and because a bad supplier has to be reported ahead of a bad product.
PurchasePlan plan_purchase(const CreatePurchaseOrderRequest& req, const PurchaseContext& ctx) {
    PurchasePlan plan;
    plan.header_warehouse = check_purchase_parties(req, ctx);
    plan.lines = price_purchase_lines(req, ctx, plan.header_warehouse);
    for (const auto& p : plan.lines) {
        plan.subtotal += p.net;
        plan.vat_total += p.vat_amount;
        // The value is built from the unit cost, not from the line total, so VAT kept out of the
        // cost also stays out of the stock value.
        plan.movements.push_back(
            purchase_stock_movement({p.line.product_id, p.warehouse_id, p.line.lot_serial, p.base_qty,
                                     p.unit_cost * p.line.quantity, p.unit_cost, p.line.expires_at}));
    }
    plan.fees[0] = req.extra_fee_1.value_or(0);
    plan.fees[1] = req.extra_fee_2.value_or(0);
    plan.fees[2] = req.extra_fee_3.value_or(0);
    plan.total = (((plan.subtotal + plan.vat_total) + plan.fees[0]) + plan.fees[1]) + plan.fees[2];
    plan.cost_includes_vat = ctx.cost_includes_vat;
    plan.fee_in_cost = ctx.fee_in_cost;
    // With no fee there is nothing to spread, even when the setting puts fees into the cost.
    plan.spread_fees = ctx.fee_in_cost && plan.fees[0] + plan.fees[1] + plan.fees[2] > 0;
    plan.paid = req.paid.value_or(0);
    // The margin lets 2000.01 be paid on a total of 2000, while 2000.02 is refused.
    if (plan.paid > plan.total + 0.01)
        throw AppError::bad_request(fmt::format("Số tiền thanh toán ({}) vượt quá tổng đơn ({})",
                                                core::format_money(plan.paid), core::format_money(plan.total)));
    return plan;
}

namespace {

// The edit's fees: a given one (never below 0) replaces the stored one.
void plan_purchase_edit_fees(const UpdatePurchaseOrderRequest& req, const StoredPurchaseHeader& stored,
                             PurchaseEditPlan& plan) {
    // Pointers to the three request fields let one loop pair them by index with the fee arrays.
    const std::optional<double>* given[3] = {&req.extra_fee_1, &req.extra_fee_2, &req.extra_fee_3};
    for (int i = 0; i < 3; ++i) {
        plan.fees[i] = *given[i] ? std::max(**given[i], 0.0) : stored.fees[i];
        // Set for given fees alone, so an untouched fee can be told from one given again. Over a
        // stored 50, a given -5 yields a fee of 0 and a held value of 0.
        if (*given[i]) plan.held[i] = plan.fees[i];
    }
}

// Builds the refusal without throwing it. The header edit and the rewrite both compare the stored
// payment with their new total and throw this from their own branch.
AppError purchase_smaller_total(double total, double paid) {
    return AppError::bad_request(fmt::format("Tổng đơn mới ({}) nhỏ hơn số đã chi ({}). Huỷ/sửa phiếu chi trước "
                                             "khi giảm đơn.",
                                             core::format_money(total), core::format_money(paid)));
}

// The stored lines: what they put in stock, refused when a key is not held.
void plan_purchase_edit_stored(const PurchaseEditContext& ctx, PurchaseEditPlan& plan) {
    // Checked before the keys, so an order with returns reports them even when its locks are stale
    // as well.
    if (ctx.returns_count > 0)
        throw AppError::blocked(fmt::format("Đơn đã có {} phiếu trả hàng ({}) — không sửa được dòng hàng. Xoá các "
                                            "phiếu trả hàng trước rồi mới sửa đơn.",
                                            ctx.returns_count,
                                            blockers::join_doc_numbers(ctx.returns.refs, ctx.returns.total)),
                                ctx.returns.refs);
    for (const auto& l : ctx.stored_lines) {
        // Quantities of the same product, warehouse and lot are merged in base units: a carton of
        // 12 and 4 loose pieces add up to 16.
        plan.stored_qty[{l.product_id, l.warehouse_id, l.lot}] +=
            purchase_unit_factor(ctx.factors, l.product_id, l.unit) * l.quantity;
        // Unlike the map above, this list gets an entry per stored line, so the same key can
        // appear twice.
        plan.stored_keys.push_back({l.product_id, l.warehouse_id, l.lot});
    }
    // The locks were chosen before these lines were read. A key outside them means the order
    // changed in between, and going on would alter stock the write has not locked.
    if (any_key_outside_locks(plan.stored_qty, ctx.locked_keys))
        throw AppError::conflict(std::string(kPurchaseEditedElsewhere));
}

// The new lines priced, with the edit's refusals in their order.
void plan_purchase_edit_lines(const std::vector<CreatePurchaseItemRequest>& items, const PurchaseEditContext& ctx,
                              PurchaseEditPlan& plan) {
    // Pairs the order already used keep working after their warehouse or product is retired, so an
    // old order can still be corrected. Lots play no part in this exemption.
    std::set<core::StockKey> stored_pairs;
    for (const auto& l : ctx.stored_lines) stored_pairs.insert({l.product_id, l.warehouse_id});
    for (const auto& l : items)
        if (l.warehouse_id && !stored_pairs.contains({l.product_id, *l.warehouse_id}) &&
            !ctx.active_warehouses.contains(*l.warehouse_id))
            throw AppError::not_found("Kho nhập của dòng hàng không tồn tại hoặc đã ngừng sử dụng");
    const auto product_of = [&](const std::string& id) -> const PurchaseEditProduct* {
        auto f = ctx.products.find(id);
        return f == ctx.products.end() ? nullptr : &f->second;
    };
    // The same two-pass order as at creation: a broken whole unit on a later line is reported
    // before a missing product on an earlier one.
    for (const auto& l : items) {
        const auto* p = product_of(l.product_id);
        const std::string base_unit = p ? p->base_unit : "";
        if (!ctx.rounding_units.contains(base_unit)) continue;
        const double b = purchase_unit_factor(ctx.factors, l.product_id, l.unit) * l.quantity;
        if (!(std::fabs(b - std::round(b)) < 1e-9))
            throw AppError::bad_request(
                fmt::format("Số lượng quy về đơn vị cơ sở '{}' bị lẻ ({}) — đơn vị này bắt buộc làm tròn", base_unit,
                            core::format_quantity(b)));
    }
    std::size_t n = 0;
    for (const auto& l : items) {
        ++n;
        // Falls back to the order's warehouse as it will be after the edit, so moving the order
        // also moves its lines without a warehouse.
        const std::string line_warehouse = l.warehouse_id.value_or(ctx.order_warehouse);
        const auto* p = product_of(l.product_id);
        if (!p) throw AppError::not_found(fmt::format("Dòng {}: mặt hàng không tồn tại", n));
        // An inactive product is accepted where it was stored, but not in another warehouse. This
        // is a separate refusal from the missing product above, and it names the product.
        if (!p->active && !stored_pairs.contains({l.product_id, line_warehouse}))
            throw AppError::bad_request(
                fmt::format("Dòng {}: mặt hàng {} – {} đã ngừng kinh doanh", n, p->code, p->name));
        if ((p->tracks || ctx.lot_costing) && !l.lot_serial) throw lot_required_error(p->tracks, p->code, p->name);
        const auto amounts = purchase_line_discount(l);
        PricedPurchaseLine pl;
        pl.line = l;
        pl.warehouse_id = line_warehouse;
        pl.net = amounts.net;
        pl.vat_amount = amounts.vat_amount;
        pl.line_total = amounts.line_total;
        pl.sort_order = l.sort_order.value_or(static_cast<std::int32_t>(n - 1));
        // The VAT choice stored with the order is used, not a current setting, so a rewrite costs
        // its lines the way the order was first costed.
        pl.unit_cost =
            purchase_costs::purchase_line_unit_cost(l.quantity, l.unit_price, l.vat_pct.value_or(0), amounts.vat_amount,
                                                    amounts.line_total, ctx.stored.cost_includes_vat);
        pl.base_qty = purchase_unit_factor(ctx.factors, l.product_id, l.unit) * l.quantity;
        plan.subtotal += amounts.net;
        plan.vat_total += amounts.vat_amount;
        plan.movements.push_back(purchase_stock_movement({l.product_id, line_warehouse, l.lot_serial, pl.base_qty,
                                                          pl.unit_cost * l.quantity, pl.unit_cost, l.expires_at}));
        plan.lines.push_back(std::move(pl));
    }
}

}  // namespace

PurchaseEditPlan plan_purchase_edit(const UpdatePurchaseOrderRequest& req, const PurchaseEditContext& ctx) {
    PurchaseEditPlan plan;
    plan_purchase_edit_fees(req, ctx.stored, plan);
    const double fee_sum = (plan.fees[0] + plan.fees[1]) + plan.fees[2];
    if (!req.items) {
        // A stored subtotal of 1000 with fees of 50 and returns of 700 leaves 350. The goods part
        // comes from the stored header because no lines were sent.
        plan.total = ((((ctx.stored.subtotal + ctx.stored.vat_total) + plan.fees[0]) + plan.fees[1]) + plan.fees[2]) -
                     ctx.returns_total;
        if (ctx.stored.paid > plan.total + 0.01) throw purchase_smaller_total(plan.total, ctx.stored.paid);
        bool fees_changed = false;
        for (int i = 0; i < 3 && !fees_changed; ++i)
            fees_changed = plan.held[i] && std::fabs(plan.fees[i] - ctx.stored.fees[i]) > 0.004;
        plan.recost_fees = fees_changed && ctx.fee_in_cost;
        return plan;
    }
    plan.rewrite = true;
    plan_purchase_edit_stored(ctx, plan);
    plan_purchase_edit_lines(*req.items, ctx, plan);
    // Returns are not subtracted here, since an order that has any was already refused in
    // plan_purchase_edit_stored.
    plan.total = (((plan.subtotal + plan.vat_total) + plan.fees[0]) + plan.fees[1]) + plan.fees[2];
    if (ctx.stored.paid > plan.total + 0.01) throw purchase_smaller_total(plan.total, ctx.stored.paid);
    // Keeping the first time leaves the rewritten goods at their old place in the stock history. A
    // stored time below 1 counts as missing, and the current time takes its place.
    plan.movement_at = ctx.stored.created_at >= 1 ? ctx.stored.created_at : ctx.now;
    // Unlike a header edit, unchanged fees count too: the lines were just priced afresh without
    // fees, so any positive sum has to be spread over them again.
    plan.recost_fees = ctx.fee_in_cost && fee_sum > 0;
    return plan;
}

}  // namespace mervane::handlers::purchases_api
