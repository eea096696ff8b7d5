/*
 * Decides what a deposit save, pay-back, cancellation or deletion will do, using only values the
 * caller has already read. Each plan function first throws for what it refuses, then returns
 * amounts, statuses and flags for the caller to write. For pay-backs and deletions the decision
 * has to hold under the row lock too: refuse_changed_deposit compares the locked row with the
 * plan, and plan_delete_deposit repeats the deletion checks on the state it is given.
 */
#include "money/deposits/deposit_plan.hpp"

#include <boost/json/value.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "money/deposits/deposit_checks.hpp"
#include "money/deposits/deposit_reads.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/format.hpp"
#include "platform/core/unicode_space.hpp"

namespace mervane::handlers::deposits_api {

using core::AppError;

namespace {

// Returns null for a body that is no object as well as for a missing key. A member sent as JSON
// null still gives a pointer, so callers must test its type.
const boost::json::value* deposit_plan_member(const boost::json::value& body, std::string_view key) {
    const auto* o = body.if_object();
    return o ? o->if_contains(key) : nullptr;
}

// The unit a line is stored with: the one sent, else the product's own; a
// unit the product does not have is refused with the product's code and name.
std::string planned_line_unit(const CreateDepositItemRequest& line, const std::optional<std::string>& sent,
                              const CreateDepositContext& ctx) {
    const auto p = ctx.products.find(line.product_id);
    if (p == ctx.products.end()) throw AppError::not_found("Hàng hoá của dòng cọc không tồn tại");
    // A sent text counts even when empty; it then passes only if it equals the base unit or is
    // among the product's other units.
    std::string unit = sent ? *sent : p->second.base_unit;
    if (unit != p->second.base_unit && !p->second.units.contains(unit))
        throw AppError::bad_request(
            fmt::format("Đơn vị '{}' không thuộc hàng '{} - {}'", unit, p->second.code, p->second.name));
    return unit;
}

}  // namespace

// The order of the checks decides which message a request with several mistakes gets, so moving
// one changes what the user sees.
CreateDepositPlan plan_create_deposit(const CreateDepositInput& in, const CreateDepositContext& ctx, std::int64_t now) {
    const auto& r = in.request;
    if (r.items.empty()) throw AppError::bad_request("Phiếu cọc phải có ít nhất 1 dòng hàng");
    // The product is tested as well, since two finite factors such as 1e200 and 1e200 multiply to
    // infinity.
    for (const auto& l : r.items)
        if (!std::isfinite(l.quantity) || !(l.quantity > 0) || !std::isfinite(l.unit_price) || l.unit_price < 0 ||
            !std::isfinite(l.quantity * l.unit_price))
            throw AppError::bad_request("Số lượng cọc phải > 0 và đơn giá không được âm");
    CreateDepositPlan plan;
    plan.paid = r.paid_amount.value_or(0);
    if (!std::isfinite(plan.paid)) throw AppError::bad_request("Tiền cọc không hợp lệ");
    if (plan.paid < 0) throw AppError::bad_request("Tiền cọc không được âm");
    // A blank account counts as none: it cannot receive money and is not stored.
    const bool has_account = r.account_id && !core::is_blank(*r.account_id);
    if (plan.paid > 0 && !has_account)
        throw AppError::bad_request(
            "Có tiền cọc thì phải chọn tài khoản nhận/chi tiền (tiền mặt hoặc ngân hàng) để ghi vào sổ quỹ");
    if (has_account && !ctx.account_active)
        throw AppError::bad_request("Tài khoản nhận tiền cọc không tồn tại hoặc đã ngừng sử dụng");
    if (ctx.period_refusal) throw AppError::bad_request(*ctx.period_refusal);
    plan.deposit_date = r.deposit_date.value_or(now);
    plan.direction = deposit_direction(r.direction);
    plan.received = plan.direction == "received";
    // The 0 is never used as a day count: with either field given, deposit_hold_end does not fall
    // back to the default.
    plan.hold_end = deposit_hold_end(plan.deposit_date, in.hold_until, in.hold_days,
                                     in.hold_until || in.hold_days ? 0 : ctx.default_hold_days);
    for (std::size_t i = 0; i < r.items.size(); ++i) {
        const auto& l = r.items[i];
        const std::optional<std::string> none;
        // Units are matched to items by position; an item beyond the end of the units list falls
        // back to its product's base unit.
        plan.lines.push_back({l.product_id, l.quantity, l.unit_price, l.quantity * l.unit_price,
                              planned_line_unit(l, i < in.units.size() ? in.units[i] : none, ctx)});
    }
    // The partner must exist on the side the direction names: a deposit of
    // nobody can never be applied, listed with a name or refunded right.
    if (!(plan.received ? ctx.customer_exists : ctx.supplier_exists))
        throw AppError::not_found(plan.received ? "Khách hàng của phiếu cọc không tồn tại"
                                                : "Nhà cung cấp của phiếu cọc không tồn tại");
    for (const auto& l : plan.lines) plan.total_value += l.amount;
    plan.entity_id = r.entity_id;
    plan.note = r.note;
    if (has_account) plan.account_id = r.account_id;
    // An amount of 0.01 or less stays in the plan as paid but makes no voucher.
    plan.voucher = plan.paid > 0.01 && has_account;
    plan.guard_outflow = plan.voucher && !plan.received;
    return plan;
}

// Wrong types are not refused while reading. A bad amount is only marked invalid, so
// plan_refund_deposit can report a missing or closed deposit first.
RefundDepositBody read_refund_deposit_body(const boost::json::value& body) {
    RefundDepositBody b;
    // An amount sent as null reads as absent, which later means all that is left.
    if (const auto* a = deposit_plan_member(body, "amount"); a && !a->is_null()) {
        b.amount_kind = RefundDepositBody::Amount::number;
        if (a->is_double())
            b.amount = a->as_double();
        else if (a->is_int64())
            b.amount = static_cast<double>(a->as_int64());
        else if (a->is_uint64())
            b.amount = static_cast<double>(a->as_uint64());
        else
            b.amount_kind = RefundDepositBody::Amount::invalid;
    }
    if (const auto* a = deposit_plan_member(body, "account_id"); a && a->is_string() && !core::is_blank(a->as_string()))
        b.account_id = std::string(a->as_string());
    if (const auto* n = deposit_plan_member(body, "note"); n && n->is_string()) b.note = std::string(n->as_string());
    const auto* confirm = deposit_plan_member(body, "confirm_negative_balance");
    // Only the JSON value true confirms; the text "true" or the number 1 does not.
    b.confirmed = confirm && confirm->is_bool() && confirm->as_bool();
    return b;
}

RefundDepositPlan plan_refund_deposit(const RefundDepositBody& body, const std::optional<StoredDeposit>& deposit,
                                      bool cancel) {
    if (!deposit) throw AppError::not_found(std::string(kDepositGone));
    const auto& d = *deposit;
    if (d.status == "cancelled") throw AppError::conflict(fmt::format("Cọc {} đã huỷ trước đó", d.deposit_no));
    if (d.status == "refunded") throw AppError::conflict(fmt::format("Cọc {} đã hoàn trước đó", d.deposit_no));
    RefundDepositPlan plan;
    // Kept as first read, for refuse_changed_deposit to compare with the locked row.
    plan.remaining = d.remaining;
    if (cancel) {
        // Cancelling ignores any amount in the body and gives back everything left; a negative
        // remainder counts as 0, so the cancellation goes through without moving money.
        plan.amount = d.remaining < 0 ? 0 : d.remaining;
    } else {
        if (d.remaining <= 0.01)
            throw AppError::bad_request(fmt::format("Cọc {} không còn tiền để hoàn", d.deposit_no));
        if (body.amount_kind == RefundDepositBody::Amount::invalid)
            throw AppError::bad_request("Số tiền hoàn cọc không hợp lệ");
        plan.amount = body.amount_kind == RefundDepositBody::Amount::absent ? d.remaining : body.amount;
        if (!std::isfinite(plan.amount)) throw AppError::bad_request("Số tiền hoàn cọc không hợp lệ");
        if (plan.amount <= 0) throw AppError::bad_request("Số tiền hoàn cọc phải lớn hơn 0");
    }
    // The tolerance lets rounding through and the next step trims it: with 500 left, 500.005 is
    // accepted and becomes 500, while 501 is refused.
    if (plan.amount > d.remaining + 0.01)
        throw AppError::bad_request(fmt::format("Vượt số cọc còn lại ({}đ) — chỉ hoàn được tối đa {}đ.",
                                                core::format_amount(d.remaining), core::format_amount(d.remaining)));
    plan.amount = std::min(plan.amount, d.remaining < 0 ? 0.0 : d.remaining);
    plan.moves = plan.amount > 0.01;
    // The account in the body comes before the one stored on the deposit. Having neither matters
    // only when money moves.
    plan.account = body.account_id ? body.account_id : d.account_id;
    if (plan.moves && (!plan.account || core::is_blank(*plan.account)))
        throw AppError::bad_request("Cần chọn tài khoản để hoàn cọc");
    plan.received = d.direction == "received";
    plan.entity_id = d.entity_id;
    plan.description = body.note ? *body.note
                       : cancel  ? fmt::format("Hoàn cọc khi huỷ hợp đồng {}", d.deposit_no)
                                 : std::string("Hoàn cọc");
    plan.new_remaining = std::max(d.remaining - plan.amount, 0.0);
    // Paying back 200 of 500 leaves 300 and stays active; paying back all 500 gives refunded. A
    // cancellation ends as cancelled whatever the amount.
    plan.new_status = cancel ? "cancelled" : plan.new_remaining <= 0.01 ? "refunded" : "active";
    plan.guard_outflow = plan.moves && plan.received;
    return plan;
}

void refuse_changed_deposit(const RefundDepositPlan& plan, const std::optional<LockedDeposit>& locked) {
    // Written as a negated "less than" so that a NaN difference also counts as a change. With 500
    // read and 300 found under the lock, the plan is dropped, as its new remainder would overwrite
    // the other change.
    if (!locked || locked->status == "refunded" || locked->status == "cancelled" ||
        !(std::fabs(locked->remaining - plan.remaining) < 0.01))
        throw AppError::conflict("Cọc vừa thay đổi, tải lại rồi thử lại");
}

void refuse_deposit_delete(const DeleteDepositState& state) {
    if (state.status == "completed")
        throw AppError::conflict(fmt::format("Cọc {} đã dùng hết vào đơn bán — không xoá được.", state.deposit_no));
    if (state.orders.total > 0) {
        auto message = fmt::format(
            "Cọc {} đã được áp vào đơn {} — không xoá được. Xoá hoặc sửa các đơn dùng cọc này trước rồi mới xoá cọc.",
            state.deposit_no, blockers::join_doc_numbers(state.orders.refs, state.orders.total));
        // The order references travel with the error besides being named in its text.
        throw AppError::blocked(std::move(message), state.orders.refs);
    }
    // Either sign is enough: a recorded pay-back, even a partial one, or the refunded status.
    if (state.paid_back_count > 0 || state.status == "refunded")
        throw AppError::conflict(fmt::format("Cọc {} đã hoàn {}đ cho khách/NCC — không xoá được (xoá sẽ làm lệch quỹ). "
                                             "Xoá phiếu hoàn cọc trước nếu thật sự muốn huỷ cọc.",
                                             state.deposit_no, core::format_amount(state.paid_back_amount)));
}

DeleteDepositPlan plan_delete_deposit(const DeleteDepositState& state,
                                      const std::vector<DepositVoucherMoney>& receipts) {
    // delete_deposit has already checked an unlocked read; this second check sees the state read
    // under the row lock.
    refuse_deposit_delete(state);
    DeleteDepositPlan plan;
    // Each receipt adds its own negative change, so two receipts of 100 and 50 on one account give
    // -100 and -50, not one sum.
    for (const auto& r : receipts) plan.changes.push_back({r.account_id, -r.amount});
    return plan;
}

std::vector<std::string> accounts_locked_late(const std::vector<DepositVoucherMoney>& receipts,
                                              const std::vector<std::string>& locked) {
    std::vector<std::string> late;
    // Repeats are kept: receipts on A, B, B with A locked give B, B.
    for (const auto& r : receipts)
        if (std::find(locked.begin(), locked.end(), r.account_id) == locked.end()) late.push_back(r.account_id);
    return late;
}

}  // namespace mervane::handlers::deposits_api
