/*
 * Checks and calculates the parts of a sale order from values the caller passes in, keeping
 * nothing between calls. Line and fee checks throw at the first bad value, while normalisation
 * rewrites the lines in place. Line money builds rounded gross, discount and VAT in turn, and
 * warehouse choice settles one id for the order, which blank lines then fall back to. Expired lots
 * and a new order's money come back as errors for the caller to raise, but an edit's payment check
 * throws by itself.
 */
#include "orders/sales/sale_rules.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>

#include <boost/json/value.hpp>
#include <fmt/format.h>

#include "platform/core/business_time.hpp"
#include "platform/core/format.hpp"
#include "platform/core/stock_key.hpp"
#include "platform/core/unicode_case.hpp"
#include "platform/core/unicode_space.hpp"

namespace mervane::handlers::sales_api {

using core::AppError;

namespace {

constexpr std::int64_t kSaleDaySeconds = 86'400;

// Integer division in C++ truncates toward zero, so the quotient is lowered by one when the signs
// differ and a remainder is left: -1 / 86400 gives -1, not 0. Instants before 1970 thus fall in
// the day that holds them. b must not be zero.
std::int64_t sale_rules_floor_div(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

void validate_sale_lines(const std::vector<CreateSaleItemRequest>& lines) {
    if (lines.empty()) throw AppError::bad_request("Đơn bán phải có ít nhất 1 dòng hàng");
    std::size_t n = 0;
    for (const auto& l : lines) {
        ++n;
        // Infinity passes a plain greater-than-zero test, so finiteness is tested too. The line
        // number in the message counts from 1.
        if (!std::isfinite(l.quantity) || !(l.quantity > 0))
            throw AppError::bad_request(
                fmt::format("Dòng {}: số lượng phải lớn hơn 0 (khách trả hàng thì lập phiếu trả hàng)", n));
        if (!std::isfinite(l.unit_price) || l.unit_price < 0)
            throw AppError::bad_request(
                fmt::format("Dòng {}: đơn giá không được âm (giảm giá thì dùng chiết khấu)", n));
        // An absent percentage is accepted, and both 0 and 100 are allowed.
        if (l.vat_pct && (!std::isfinite(*l.vat_pct) || *l.vat_pct < 0 || *l.vat_pct > 100))
            throw AppError::bad_request(fmt::format("Dòng {}: %VAT phải từ 0 đến 100", n));
        if (l.discount_pct && (!std::isfinite(*l.discount_pct) || *l.discount_pct < 0 || *l.discount_pct > 100))
            throw AppError::bad_request(fmt::format("Dòng {}: %chiết khấu phải từ 0 đến 100", n));
        if (l.discount_amount && (!std::isfinite(*l.discount_amount) || *l.discount_amount < 0))
            throw AppError::bad_request(fmt::format("Dòng {}: tiền chiết khấu không được âm", n));
    }
}

void validate_sale_fees(std::span<const std::optional<double>> slot_fees,
                        const std::optional<std::vector<CreateSaleFeeRequest>>& fee_lines) {
    // NaN is not less than zero, so the finiteness test is what catches it. A zero fee passes.
    auto bad = [](double v) { return !std::isfinite(v) || v < 0; };
    for (const auto& s : slot_fees)
        if (s && bad(*s)) throw AppError::bad_request("Phí khác không được âm");
    if (fee_lines)
        for (const auto& f : *fee_lines)
            if (bad(f.amount)) throw AppError::bad_request("Phí khác không được âm");
}

void normalize_sale_lines(std::vector<CreateSaleItemRequest>& lines) {
    for (auto& l : lines) {
        l.lot_serial = core::normalize_lot(l.lot_serial);
        if (l.warehouse_id) {
            std::string w = core::trimmed(*l.warehouse_id);
            if (w.empty())
                l.warehouse_id.reset();
            else
                l.warehouse_id = std::move(w);
        }
    }
}

// VAT is taken on the rounded gross less the discount. With 3 x 33,333.4 the gross is 100,000; if
// the discount comes to 10,000, VAT at 8% is 7,200 and the line total 97,200. The total is summed
// from the rounded parts, so it agrees with the figures stored beside it.
LineMoney line_money(double quantity, double unit_price, std::optional<double> discount_pct,
                     std::optional<double> discount_amount, double vat_pct) {
    LineMoney m;
    m.gross = round_money(quantity * unit_price);
    m.discount = normalize_discount(m.gross, discount_pct, discount_amount);
    m.vat_amount = round_money(vat_pct * (m.gross - m.discount.amount) / 100);
    m.line_total = (m.gross - m.discount.amount) + m.vat_amount;
    return m;
}

std::optional<std::string> resolve_sale_warehouse(const std::optional<std::string>& order_warehouse,
                                                  const std::vector<CreateSaleItemRequest>& lines,
                                                  const std::optional<std::string>& fallback) {
    // The fallback counts only when the order's own warehouse is blank. It stands in for lines
    // without a warehouse, but gets no preference over the first line when the lines differ.
    const std::string header = order_warehouse ? core::trimmed(*order_warehouse) : std::string();
    std::optional<std::string> dflt;
    if (!header.empty())
        dflt = header;
    else if (fallback && !core::is_blank(*fallback))
        dflt = core::trimmed(*fallback);
    std::vector<std::string> seen;
    // A line with no warehouse adds nothing when there is no default either, so lines of blank and
    // B resolve to B.
    for (const auto& l : lines) {
        if (l.warehouse_id && !core::is_blank(*l.warehouse_id))
            seen.push_back(core::trimmed(*l.warehouse_id));
        else if (dflt)
            seen.push_back(*dflt);
    }
    if (seen.empty()) return dflt;
    // Agreement among the lines beats the header: with header A and every line at B, the answer is
    // B.
    if (std::all_of(seen.begin(), seen.end(), [&](const std::string& w) { return w == seen.front(); }))
        return seen.front();
    // With header A, lines at B and A give A, while lines at B and C give B, the first line's.
    if (!header.empty() && std::find(seen.begin(), seen.end(), header) != seen.end()) return header;
    return seen.front();
}

std::string line_warehouse(const CreateSaleItemRequest& line, std::string_view order_warehouse) {
    if (line.warehouse_id && !core::is_blank(*line.warehouse_id)) return core::trimmed(*line.warehouse_id);
    return std::string(order_warehouse);
}

FeeLabelConfig parse_fee_label_config(bool fee_in_pnl, std::string_view collect_text, std::string_view extra_text) {
    FeeLabelConfig c;
    c.fee_in_pnl = fee_in_pnl;
    c.collect_labels = split_label_list(collect_text);
    // A blank setting for the extra slots falls back to two labels; a blank collect setting gets
    // no such default.
    c.extra_labels = split_label_list(core::is_blank(extra_text) ? std::string_view("Phí ship|Phí khác") : extra_text);
    return c;
}

std::string lower_text(std::string_view text) { return core::lower_case(text); }

bool fee_label_in_pnl(const FeeLabelConfig& config, std::string_view label) {
    if (!config.fee_in_pnl) return false;
    const std::string key = lower_text(core::trimmed(label));
    // The configured labels are lower-cased here but not trimmed, unlike the label being tested.
    for (const auto& l : config.collect_labels)
        if (lower_text(l) == key) return false;
    return true;
}

bool extra_fee_slot_in_pnl(const FeeLabelConfig& config, int slot) {
    // Slots count from 0. With two configured labels, slot 2 is named "Phí khác 3", and that
    // made-up name is still compared with the collected labels.
    const std::string label = static_cast<std::size_t>(slot) < config.extra_labels.size()
                                  ? config.extra_labels[static_cast<std::size_t>(slot)]
                                  : fmt::format("Phí khác {}", slot + 1);
    return fee_label_in_pnl(config, label);
}

SaleConfirmFlags read_sale_confirm_flags(const boost::json::value& body) {
    SaleConfirmFlags f;
    const auto* o = body.if_object();
    if (!o) return f;
    // A missing key, the number 1 or the string "true" all read as not confirmed.
    auto flag = [&](std::string_view key) {
        const auto* v = o->if_contains(key);
        return v && v->is_bool() && v->get_bool();
    };
    f.confirm_expired_lot = flag("confirm_expired_lot");
    f.confirm_over_limit = flag("confirm_over_limit");
    if (const auto* r = o->if_contains("over_limit_reason"); r && r->is_string()) {
        std::string t = core::trimmed(std::string_view(r->get_string()));
        if (!t.empty()) f.over_limit_reason = std::move(t);
    }
    return f;
}

std::int64_t expiry_day_end(std::int64_t expires_at) noexcept {
    // Saturating: an expiry at the end of time never passes.
    std::int64_t shifted = 0;
    if (__builtin_add_overflow(expires_at, mervane::core::kBusinessUtcOffsetSeconds, &shifted))
        return std::numeric_limits<std::int64_t>::max();
    // The shift moves the instant to shop time, so flooring finds the shop's day rather than the
    // UTC day.
    const std::int64_t day_start = sale_rules_floor_div(shifted, kSaleDaySeconds) * kSaleDaySeconds;
    std::int64_t end = 0;
    // 61,199 is 86,399 - 25,200: the last second of the day, moved back from UTC+7 to UTC. An
    // expiry at 0 shifts to 25,200, floors to day 0 and ends at 61,199, which is 16:59:59 UTC.
    if (__builtin_add_overflow(day_start, std::int64_t{61'199}, &end)) return std::numeric_limits<std::int64_t>::max();
    return end;
}

// The comparison is strict, so a lot can still be sold during the last second of its expiry day.
bool lot_expired(std::int64_t expires_at, std::int64_t at) noexcept { return expiry_day_end(expires_at) < at; }

std::string expired_lot_detail(std::string_view lot, std::int64_t expires_at, std::string_view product_label) {
    return fmt::format("lô {} (hết hạn {}) – {}", lot, fmt_date_vn(expires_at), product_label);
}

AppError expired_lot_error(const std::vector<std::string>& details) {
    return AppError::needs_confirm(
        "lot_expired",
        fmt::format("Đang bán lô ĐÃ HẾT HẠN sử dụng: {}. Chỉ bán khi chắc chắn (VD bán thanh lý) — bấm xác nhận để "
                    "tiếp tục.",
                    fmt::join(details, "; ")));
}

std::optional<AppError> new_order_money_refusal(double total, double deposit_used, double paid, bool no_credit,
                                                std::string_view customer_name) {
    const double rest = total - deposit_used;
    // A total of 500,000 with a 200,000 deposit leaves 300,000; paying 200,000 now is refused. The
    // 0.01 margins keep floating-point residue from counting as debt.
    if (deposit_used > 0.01 && rest > 0.01 && rest > paid + 0.01)
        return AppError::bad_request(fmt::format(
            "Đơn dùng cọc — phải thanh toán đủ phần dư {:.0f}đ ngay, không được ghi nợ. (Cọc đã trừ {:.0f}đ, đơn còn "
            "lại {:.0f}đ.)",
            rest, deposit_used, rest));
    // The deposit can exceed the total and make the rest negative, so the message shows at least
    // 0.
    if (paid > 0 && paid > rest + 0.01)
        return AppError::bad_request(fmt::format(
            "Số tiền thanh toán ({:.0f}) vượt quá công nợ còn lại của đơn ({:.0f}). (Tổng đơn {:.0f}đ, cọc đã trừ "
            "{:.0f}đ.)",
            paid, std::max(rest, 0.0), total, deposit_used));
    if (no_credit && total - deposit_used - paid > 0.01)
        return AppError::bad_request(
            fmt::format("Khách '{}' chỉ bán tiền mặt (không cho nợ) — phải thu đủ.", customer_name));
    return std::nullopt;
}

double added_payment(double requested, double paid, double total) {
    const double delta = requested - paid;
    // A fall is refused only below what the order can still hold. With 500,000 paid and the total
    // cut to 300,000, asking for 300,000 passes and adds 0, but asking for 200,000 throws.
    if (delta < -0.01 && std::min(paid, total) > requested + 0.01)
        throw AppError::bad_request(fmt::format(
            "Không giảm được số đã thanh toán ({:.0f}đ) khi sửa đơn. Muốn giảm thì sửa hoặc xoá phiếu thu của đơn.",
            paid));
    // NaN is no rise: it compares false everywhere.
    if (!(delta > 0.01)) return 0;
    // Reached only on a rise, so an unchanged paid amount above a reduced total is not refused
    // here.
    if (requested > total + 0.01)
        throw AppError::bad_request(
            fmt::format("Số đã thanh toán ({:.0f}) vượt quá tổng đơn ({:.0f}).", requested, total));
    return delta;
}

std::string exact_payment_status(double paid, double remaining) {
    // Paid is tested first, so a zero-total order with nothing paid is pending, not paid.
    if (paid <= 0) return "pending";
    if (remaining > 0) return "partial";
    return "paid";
}

}  // namespace mervane::handlers::sales_api
