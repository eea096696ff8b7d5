/*
 * Decides nettings and one-sided debt adjustments purely from values handed in. A netting first
 * has its amount fixed against both debts, and that one figure is then spent in full on each side,
 * so the pieces and the netted amount agree to within 0.01. An adjustment goes through two steps:
 * the body is read leniently, with wrong types turned into empty, 0 or not given, and the plan
 * then refuses those values in a fixed order with its own texts. Refusals leave as exceptions, so
 * a plan that is returned has passed its checks.
 */
#include "money/debt_nettings/netting_plan.hpp"

#include <boost/json/value.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/core/app_error.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/http/json_io.hpp"

#include "money/debt_nettings/netting_rules.hpp"

namespace mervane::handlers::debt_nettings_api {

namespace {

constexpr std::string_view kAdjustmentBodyPrefix = "Dữ liệu phiếu điều chỉnh công nợ không hợp lệ: ";

// A null object means the body was not a JSON object, and it reads the same as an absent member.
// Trimming makes a blank such as "  " empty too, so one empty check in the plan covers all these
// cases.
std::string adjustment_text_member(const boost::json::object* o, std::string_view key) {
    if (!o) return {};
    const auto* v = o->if_contains(key);
    if (!v || !v->is_string()) return {};
    return std::string(core::trim_unicode_space(std::string_view(v->get_string())));
}

// The amount alone, so that a number is held to the money bound with the
// refusal every other money member gives; a value of another type stays
// "not given" (the plan asks for an amount above 0).
struct AdjustmentAmount {
    std::optional<double> amount;
};
MERVANE_RECORD(AdjustmentAmount, (amount))

double adjustment_amount_member(const boost::json::object* o) {
    if (!o) return 0;
    const auto* v = o->if_contains("amount");
    // A text such as "5" becomes 0 here and is later refused as not above 0, not as a type error.
    if (!v || !v->is_number()) return 0;
    // The amount is decoded in an object of its own, so the other members of the body cannot cause
    // a decoding refusal here.
    boost::json::object only;
    only["amount"] = *v;
    return http::decode_body_value<AdjustmentAmount>(only, kAdjustmentBodyPrefix).amount.value_or(0);
}

// A whole number that fits 64 bits; anything else counts as not given.
std::optional<std::int64_t> adjustment_date_member(const boost::json::object* o, std::string_view key) {
    if (!o) return std::nullopt;
    const auto* v = o->if_contains(key);
    if (!v) return std::nullopt;
    if (v->is_int64()) return v->get_int64();
    if (v->is_uint64()) {
        // The range check has to come before the cast: 18446744073709551615 would otherwise turn
        // into -1 and pass as a date.
        if (v->get_uint64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(v->get_uint64());
    }
    return std::nullopt;
}

// Spends the amount on one side. With 100 against orders of 60 and 80 it takes 60, then 40, and
// nothing reaches the opening debt.
void plan_netting_side(std::vector<NettingPiece>& pieces, const std::vector<OpenNettingItem>& open,
                       const char* order_piece, const char* opening_piece, const std::string& party_id, double amount) {
    double left = amount;
    for (const auto& o : open) {
        // A rest of 0.01 or less is dropped, so the pieces may add up to slightly less than the
        // amount: 50 against a single order of 49.995 records 49.995.
        if (left <= 0.01) break;
        // take is at most the remaining, so the remaining never goes below 0.
        const double take = std::min(left, o.remaining);
        // Relies on each remaining being above 0, as the locking query selects them; a negative
        // one would make left grow.
        pieces.push_back({order_piece, o.id, take});
        left -= take;
    }
    if (left > 0.01) pieces.push_back({opening_piece, party_id, left});
}

}  // namespace

std::vector<NettingPiece> plan_netting_pieces(const std::string& customer_id, const std::string& supplier_id,
                                              const std::vector<OpenNettingItem>& sale_orders,
                                              const std::vector<OpenNettingItem>& purchase_orders, double amount) {
    std::vector<NettingPiece> pieces;
    // Both sides receive the whole amount, not a share of it: netting 100 takes 100 off the
    // customer and 100 off the supplier.
    plan_netting_side(pieces, sale_orders, "sale", "customer_opening", customer_id, amount);
    plan_netting_side(pieces, purchase_orders, "purchase", "supplier_opening", supplier_id, amount);
    return pieces;
}

NettingPlan plan_debt_netting(const CreateDebtNettingRequest& req, const NettingContext& ctx) {
    NettingPlan plan;
    plan.netted = netted_amount_within(req.receivable_amount, req.payable_amount, available_debt(ctx.customer_debt),
                                       available_debt(ctx.supplier_debt));
    // The pieces are planned from plan.netted and not from the request, since the entry may have
    // been cut to the ceiling: 100 entered against a debt of 99.995 spends 99.995.
    plan.pieces =
        plan_netting_pieces(req.customer_id, req.supplier_id, ctx.sale_orders, ctx.purchase_orders, plan.netted);
    return plan;
}

DebtAdjustmentBody read_debt_adjustment_body(const boost::json::value& body) {
    const auto* o = body.if_object();
    // The values are matched to the struct's fields by position, so their order must follow
    // DebtAdjustmentBody. A number past the money bound throws here, before the plan looks at the
    // partner kind.
    return {adjustment_text_member(o, "entity_type"), adjustment_text_member(o, "entity_id"),
            adjustment_text_member(o, "direction"),   adjustment_amount_member(o),
            adjustment_text_member(o, "note"),        adjustment_date_member(o, "adjustment_date"),
            adjustment_date_member(o, "netting_date")};
}

DebtAdjustmentPlan plan_debt_adjustment(const DebtAdjustmentBody& b, bool partner_exists,
                                        std::optional<std::int64_t> stored_date, std::int64_t now) {
    using core::AppError;
    if (b.entity_type != "customer" && b.entity_type != "supplier")
        throw AppError::bad_request("Chọn đối tượng điều chỉnh: khách hàng hoặc nhà cung cấp");
    if (b.entity_id.empty()) throw AppError::bad_request("Chọn khách hàng / nhà cung cấp cần điều chỉnh nợ");
    if (b.direction != "increase" && b.direction != "decrease")
        throw AppError::bad_request("Chọn tăng nợ hoặc giảm nợ");
    // The finite check is needed beside the comparison because NaN <= 0 is false.
    if (!std::isfinite(b.amount) || b.amount <= 0) throw AppError::bad_request("Số tiền điều chỉnh phải lớn hơn 0");
    if (b.note.empty()) throw AppError::bad_request("Vui lòng nhập lý do điều chỉnh công nợ");
    DebtAdjustmentPlan plan;
    plan.customer = b.entity_type == "customer";
    // Existence is judged only after the form checks, since debt_adjustment_partner_exists also
    // answers false for a bad kind or an empty id, which would otherwise be reported as not found.
    if (!partner_exists)
        throw AppError::not_found(plan.customer ? "Không tìm thấy khách hàng" : "Không tìm thấy nhà cung cấp");
    // Presence is tested, not value, so a date of 0 counts as given.
    plan.date = b.adjustment_date ? *b.adjustment_date : b.netting_date ? *b.netting_date : stored_date.value_or(now);
    (plan.customer ? plan.customer_id : plan.supplier_id) = b.entity_id;
    (plan.customer ? plan.receivable : plan.payable) = b.amount;
    // The sign counts money taken off the debt: a decrease of 50 gives 50, an increase of 7 gives
    // -7.
    plan.netted = b.direction == "decrease" ? b.amount : -b.amount;
    return plan;
}

}  // namespace mervane::handlers::debt_nettings_api
