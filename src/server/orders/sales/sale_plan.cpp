/*
 * Decides what a new sale order or an edit of a stored one will hold, from a request and a context
 * of values already read, and throws the first refusal it meets. For a new order the lines are
 * priced first, fees and VAT are added into the total, deposits are spent against that total, and
 * the payment is checked against both. An edit reuses the same line pricing and fee filter, but
 * measures its new total against what the order has already been paid.
 */
#include "orders/sales/sale_plan.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/core/format.hpp"
#include "platform/core/unicode_space.hpp"

namespace mervane::handlers::sales_api {

using core::AppError;

std::string check_sale_parties(const CreateSaleOrderRequest& req, const std::optional<std::string>& order_warehouse,
                               const SaleContext& ctx) {
    if (!ctx.customer_found) throw AppError::not_found("Khách hàng không tồn tại hoặc đã ngừng giao dịch");
    std::string warehouse = core::require_line_warehouse(order_warehouse);
    // An id missing from the map counts as inactive, so an unknown warehouse and a closed one meet
    // the same refusal.
    auto active = [&](const std::string& id) {
        auto it = ctx.warehouses.find(id);
        return it != ctx.warehouses.end() && it->second.active;
    };
    if (!active(warehouse))
        throw AppError::not_found(fmt::format("Kho '{}' không tồn tại hoặc đã ngừng sử dụng",
                                              warehouse_display_name(ctx.warehouses, warehouse)));
    for (const auto& l : req.items)
        if (l.warehouse_id && !active(*l.warehouse_id))
            throw AppError::not_found(fmt::format("Kho '{}' của dòng hàng không tồn tại hoặc đã ngừng sử dụng",
                                                  warehouse_display_name(ctx.warehouses, *l.warehouse_id)));
    return warehouse;
}

std::vector<SaleFeeLine> new_sale_fee_lines(const std::optional<std::vector<CreateSaleFeeRequest>>& fees,
                                            const FeeLabelConfig& config) {
    std::vector<SaleFeeLine> out;
    if (!fees) return out;
    for (const auto& fee : *fees) {
        std::string label = core::trimmed(fee.label);
        // The comparison is false for NaN too, so NaN becomes 0 and is dropped below with the zero
        // and negative amounts.
        const double amount = fee.amount > 0 ? fee.amount : 0;
        if (label.empty() || !(amount > 0)) continue;
        // Looked up before the label is moved into the new entry, because its text cannot be
        // relied on afterwards.
        const bool in_pnl = fee_label_in_pnl(config, label);
        out.push_back({std::move(label), amount, in_pnl});
    }
    return out;
}

namespace {

// The deposits the order spends: what each received deposit covers of the
// lines of its products, up to the order total.
void sale_plan_spend_deposits(SalePlan& plan, const SaleContext& ctx) {
    // Without this flag no deposit money is spent, even if the context lists received deposits.
    if (!ctx.apply_deposits) return;
    std::vector<DepositLineAmount> amounts;
    for (const auto& p : plan.parts) amounts.push_back({p.line.product_id, p.money.line_total});
    // Needs `plan.total` already set, since it caps the spending. Deposits of 50000 and 90000 for
    // a product whose lines come to 100000 give 50000 each; a fee on top of the lines stays to be
    // paid.
    plan.deposit_apps = apply_deposit_money(allocate_deposits_to_lines(ctx.received_deposits, amounts), plan.total);
    for (const auto& a : plan.deposit_apps) {
        plan.deposit_used += a.amount;
        plan.last_deposit = a.deposit_id;
    }
}

}  // namespace

SalePlan plan_sale(const CreateSaleOrderRequest& req, const SaleConfirmFlags& flags, const std::string& order_warehouse,
                   const SaleContext& ctx) {
    // The nullptr stands where an edit passes its stored lines: a new order has none that could
    // excuse an inactive product or an expired lot.
    PricedOrder priced = price_sale_lines(req.items, order_warehouse, ctx.masters, ctx.settings, ctx.pricing,
                                          ctx.deposit_items, flags, ctx.now, nullptr);
    SalePlan plan;
    plan.order_warehouse = order_warehouse;
    plan.subtotal = priced.subtotal;
    plan.discount_total = priced.discount_total;
    plan.vat_total = priced.vat_total;
    plan.revenue = priced.subtotal - priced.discount_total;
    plan.parts = std::move(priced.parts);
    // An absent, zero or negative fee slot counts as 0, so it cannot lower the total.
    auto positive = [](const std::optional<double>& v) { return v && *v > 0 ? *v : 0.0; };
    const std::optional<double> slots[] = {req.extra_fee_1, req.extra_fee_2, req.extra_fee_3};
    for (int i = 0; i < 3; ++i) {
        plan.extra_fee[i] = positive(slots[i]);
        plan.extra_fee_in_pnl[i] = extra_fee_slot_in_pnl(ctx.settings.fee_labels, i);
    }
    // Only the fee lines that are kept count: a fee line with a blank label
    // is not stored, so its amount may not hide in the total either.
    double fee_lines_sum = 0;
    if (req.fees)
        for (const auto& f : *req.fees)
            if (!core::is_blank(f.label) && f.amount > 0) fee_lines_sum += f.amount;
    // Keeps lines by the same rule as the sum above. The two must change together, or the total
    // would stop matching the stored fee lines.
    plan.fee_lines = new_sale_fee_lines(req.fees, ctx.settings.fee_labels);
    // With revenue 285000, VAT 4500, one extra fee of 10000 and kept fee lines of 7000, the total
    // is 306500.
    plan.total = ((((plan.revenue + plan.vat_total) + plan.extra_fee[0]) + plan.extra_fee[1]) + plan.extra_fee[2]) +
                 fee_lines_sum;
    sale_plan_spend_deposits(plan, ctx);

    plan.paid = req.paid.value_or(0);
    // Passing false for the no-credit flag holds back the cash-only refusal, so that a refused pay
    // account is reported before it.
    if (auto refusal = new_order_money_refusal(plan.total, plan.deposit_used, plan.paid, false, ctx.customer_name))
        throw *refusal;  // NOLINT(misc-throw-by-value-catch-by-reference): a rule's refusal, thrown as a copy
    // The account matters only when money is paid now; an order without payment passes even if its
    // account was refused.
    if (plan.paid > 0) {
        if (ctx.pay_account_refusal)
            throw *ctx.pay_account_refusal;  // NOLINT(misc-throw-by-value-catch-by-reference): a rule's refusal, thrown
                                             // as a copy
        plan.pay_account = ctx.pay_account;
    }
    // Same amounts as the first call, which let them through, so what can newly refuse here is the
    // customer's no-credit flag.
    if (auto refusal =
            new_order_money_refusal(plan.total, plan.deposit_used, plan.paid, ctx.no_credit, ctx.customer_name))
        throw *refusal;  // NOLINT(misc-throw-by-value-catch-by-reference): a rule's refusal, thrown as a copy
    return plan;
}

namespace {

double sale_edit_fee_sum(const std::optional<std::vector<CreateSaleFeeRequest>>& fees, const FeeLabelConfig& config) {
    double sum = 0;
    for (const auto& l : new_sale_fee_lines(fees, config)) sum += l.amount;
    return sum;
}

core::AppError sale_edit_below_paid(double total, double paid) {
    return AppError::bad_request(fmt::format(
        "Tổng đơn mới ({:.0f}) nhỏ hơn số đã thu ({:.0f}). Huỷ/sửa phiếu thu trước khi giảm đơn.", total, paid));
}

// A line's own warehouse must be usable unless the order already sold that
// product from it.
void sale_edit_check_warehouses(const std::vector<CreateSaleItemRequest>& items, const SaleEditContext& ctx) {
    auto active = [&](const std::string& id) {
        auto it = ctx.warehouses.find(id);
        return it != ctx.warehouses.end() && it->second.active;
    };
    // Checked only when the edit moves the order, so an order whose warehouse has closed since can
    // still be edited in place.
    if (ctx.order_warehouse != ctx.head.warehouse_id && !active(ctx.order_warehouse))
        throw AppError::not_found(fmt::format("Kho '{}' không tồn tại hoặc đã ngừng sử dụng",
                                              warehouse_display_name(ctx.warehouses, ctx.order_warehouse)));
    for (const auto& l : items)
        if (l.warehouse_id && !ctx.stored.stock_keys.contains(core::StockKey{l.product_id, *l.warehouse_id}) &&
            !active(*l.warehouse_id))
            throw AppError::not_found(fmt::format("Kho '{}' của dòng hàng không tồn tại hoặc đã ngừng sử dụng",
                                                  warehouse_display_name(ctx.warehouses, *l.warehouse_id)));
}

}  // namespace

SaleEditPlan plan_sale_edit(const UpdateSaleOrderRequest& req, const SaleConfirmFlags& flags,
                            const SaleEditContext& ctx) {
    SaleEditPlan plan;
    const SaleEditHead& head = ctx.head;
    if (!req.items) {
        // Neither lines nor fees given: `total` stays empty, which tells the caller that the money
        // is unchanged.
        if (!req.fees) return plan;
        const double total =
            head.revenue + head.vat_total + sale_edit_fee_sum(req.fees, ctx.settings.fee_labels) + head.extra_fee_sum;
        // The 0.01 tolerance keeps floating-point residue from refusing an order that is paid
        // exactly.
        if (head.paid > total + 0.01) throw sale_edit_below_paid(total, head.paid);
        plan.total = total;
        return plan;
    }
    sale_edit_check_warehouses(*req.items, ctx);
    PricedOrder priced = price_sale_lines(*req.items, ctx.order_warehouse, ctx.masters, ctx.settings, ctx.pricing,
                                          ctx.deposit_items, flags, ctx.now, &ctx.stored);
    plan.subtotal = priced.subtotal;
    plan.discount_total = priced.discount_total;
    plan.vat_total = priced.vat_total;
    plan.revenue = priced.subtotal - priced.discount_total;
    plan.parts = std::move(priced.parts);
    // Absent fees keep the stored sum, while a list that is present but empty brings it to 0.
    const double fee_sum = req.fees ? sale_edit_fee_sum(req.fees, ctx.settings.fee_labels) : ctx.stored_fee_sum;
    const double total = fee_sum + plan.revenue + plan.vat_total + head.extra_fee_sum;
    double paid = head.paid;
    if (paid > total + 0.01) {
        // Credit the program moved onto the order can move back; a receipt cannot.
        plan.undo_auto_credit = true;
        // Paid 100000 with 30000 of it moved credit, against a new total of 80000, leaves 70000
        // and passes. Against a total of 60000 it is refused, and the message quotes the 70000.
        // With no credit to give back, `paid` is unchanged and the next check throws.
        if (ctx.auto_credit > 0.01) paid = std::max(0.0, paid - ctx.auto_credit);
        if (paid > total + 0.01) throw sale_edit_below_paid(total, paid);
    }
    plan.total = total;
    return plan;
}

}  // namespace mervane::handlers::sales_api
