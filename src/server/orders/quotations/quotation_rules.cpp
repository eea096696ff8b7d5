/*
 * Judges a quotation's status, checks and prices its lines, and turns stored lines into sale
 * lines, in functions that take the clock and the data as arguments and share no state. Pricing
 * checks no ranges, so validate_quotation_lines has to run before quotation_line_amounts. For a
 * conversion, conversion_lot_split and conversion_product_lot read the two ways a request body can
 * name lots, and conversion_items takes both results, a split winning over the product's lot.
 * Refusals are thrown as bad requests carrying the text the user reads.
 */
#include "orders/quotations/quotation_rules.hpp"

#include <boost/json/value.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "orders/sales/sale_rules.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/business_time.hpp"
#include "platform/core/format.hpp"
#include "platform/core/unicode_space.hpp"

namespace mervane::handlers::quotations_api {

using core::AppError;

namespace {

constexpr std::int64_t kQuotationDay = 86'400;

// Floor division, so instants before 1970 fall into the right day.
std::int64_t quotation_floor_day(std::int64_t shifted) noexcept {
    // C++ division rounds toward zero: -1 / 86400 is 0, and the step down makes it day -1, which
    // starts at -86400.
    std::int64_t d = shifted / kQuotationDay;
    if (shifted % kQuotationDay != 0 && shifted < 0) --d;
    return d * kQuotationDay;
}

// Null for a body that is no object, a missing key or a value of another type, so callers treat a
// malformed map as one not sent.
const boost::json::object* quotation_body_member_object(const boost::json::value& body, std::string_view key) {
    const auto* o = body.if_object();
    if (!o) return nullptr;
    const auto* v = o->if_contains(key);
    return v ? v->if_object() : nullptr;
}

}  // namespace

std::string quotation_display_status(const std::string& status, std::optional<std::int64_t> valid_until,
                                     std::int64_t now) {
    // Only a stored "open" can turn into "expired"; other statuses, and a quotation without an end
    // date, are shown as stored.
    if (status != "open" || !valid_until) return status;
    // Saturate far-future dates instead of overflowing: they never expire.
    std::int64_t shifted = 0;
    if (__builtin_add_overflow(*valid_until, mervane::core::kBusinessUtcOffsetSeconds, &shifted)) return status;
    // The last second of the business day, back in UTC: 86400 - 25200 - 1 = 61199. For 1741582800
    // the shifted time is 1741608000, its day starts at 1741564800, and the result is 1741625999,
    // or 23:59:59 on 10 March at UTC+7. The number has the seven hours built in, so it must change
    // together with the offset.
    const std::int64_t last_second = quotation_floor_day(shifted) + 61'199;
    return last_second < now ? "expired" : "open";
}

void validate_quotation_lines(const std::vector<QuotationItemDto>& lines) {
    if (lines.empty()) throw AppError::bad_request("Báo giá phải có ít nhất 1 dòng");
    for (const auto& l : lines)
        if (core::is_blank(l.product_id)) throw AppError::bad_request("Mỗi dòng báo giá phải chọn hàng hoá");
    for (const auto& l : lines)
        if (!std::isfinite(l.quantity) || !(l.quantity > 0))
            throw AppError::bad_request("Số lượng mỗi dòng báo giá phải lớn hơn 0");
    for (const auto& l : lines)
        if (!std::isfinite(l.unit_price) || l.unit_price < 0)
            throw AppError::bad_request("Đơn giá báo giá không được âm");
    // The same ranges a sale line must keep, so that a quotation that passes
    // here can always be converted, and never prices a line below zero.
    for (const auto& l : lines)
        if (l.vat_pct && (!std::isfinite(*l.vat_pct) || *l.vat_pct < 0 || *l.vat_pct > 100))
            throw AppError::bad_request("%VAT mỗi dòng báo giá phải từ 0 đến 100");
    for (const auto& l : lines)
        if (l.discount_pct && (!std::isfinite(*l.discount_pct) || *l.discount_pct < 0 || *l.discount_pct > 100))
            throw AppError::bad_request("%chiết khấu mỗi dòng báo giá phải từ 0 đến 100");
    for (const auto& l : lines)
        if (l.discount_amount && (!std::isfinite(*l.discount_amount) || *l.discount_amount < 0))
            throw AppError::bad_request("Tiền chiết khấu mỗi dòng báo giá không được âm");
}

QuotationAmounts quotation_line_amounts(const std::vector<QuotationItemDto>& lines) {
    QuotationAmounts out;
    out.lines.reserve(lines.size());
    for (const auto& l : lines) {
        // A missing VAT rate counts as 0. The totals add up the amounts of the single lines, so
        // the header agrees with the lines it is stored beside.
        const auto m =
            sales_api::line_money(l.quantity, l.unit_price, l.discount_pct, l.discount_amount, l.vat_pct.value_or(0));
        out.subtotal += m.gross;
        out.discount_total += m.discount.amount;
        out.vat_total += m.vat_amount;
        // Kept in the order of the input, so that entry i belongs to line i.
        out.lines.push_back({m.discount.pct, m.discount.amount, m.vat_amount, m.line_total});
    }
    return out;
}

// The outer optional says whether the field was sent, the inner one whether it was null. Not sent
// keeps `current` untouched; null or blank text clears it; other text is stored trimmed.
std::optional<std::string> patch_optional_text(const std::optional<std::optional<std::string>>& patch,
                                               const std::optional<std::string>& current) {
    if (!patch) return current;
    if (!*patch) return std::nullopt;
    std::string t = core::trimmed(**patch);
    if (t.empty()) return std::nullopt;
    return t;
}

std::vector<LotPart> conversion_lot_split(const boost::json::value& body, const ConvertLine& line,
                                          std::size_t position) {
    std::vector<LotPart> split;
    const auto* line_lots = quotation_body_member_object(body, "line_lots");
    if (!line_lots) return split;
    const boost::json::value* entry = line_lots->if_contains(line.id);
    if (!entry) entry = line_lots->if_contains(std::to_string(position));
    if (!entry || !entry->is_array()) return split;
    const std::size_t n = position + 1;
    for (const auto& element : entry->as_array()) {
        std::string lot;
        // A quantity sent as text, or not at all, stays 0; with a lot named it is refused below.
        double q = 0;
        if (const auto* o = element.if_object()) {
            if (const auto* l = o->if_contains("lot_serial"); l && l->is_string()) lot = core::trimmed(l->as_string());
            if (const auto* v = o->if_contains("quantity")) {
                if (v->is_double())
                    q = v->as_double();
                else if (v->is_int64())
                    q = static_cast<double>(v->as_int64());
                else if (v->is_uint64())
                    q = static_cast<double>(v->as_uint64());
            }
        }
        // An empty row of the form is skipped, but a quantity without a lot is an error, as those
        // goods would otherwise go missing from the split.
        if (lot.empty() && std::fabs(q) < 1e-9) continue;
        if (lot.empty())
            throw AppError::bad_request(
                fmt::format("Dòng {} ({}): có phần số lượng chưa chọn lô.", n, line.product_code));
        if (!std::isfinite(q) || !(q > 0))
            throw AppError::bad_request(
                fmt::format("Dòng {} ({}): số lượng của lô {} phải lớn hơn 0.", n, line.product_code, lot));
        // The same lot given twice becomes one part: A with 2 and A with 3 is A with 5.
        auto it = std::find_if(split.begin(), split.end(), [&](const LotPart& p) { return p.lot == lot; });
        if (it != split.end())
            it->quantity += q;
        else
            split.push_back({std::move(lot), q});
    }
    // An empty split is not checked against the line, because it means that no split was given.
    if (!split.empty()) {
        double sum = 0;
        for (const auto& p : split) sum += p.quantity;
        // Quantities as quantities: 4 + 5.9 is 9,9, never rounded to look equal to 10.
        if (std::fabs(sum - line.quantity) > 1e-6)
            throw AppError::bad_request(
                fmt::format("Dòng {} ({}): tổng số lượng các lô ({}) phải bằng số lượng trên báo giá ({}).", n,
                            line.product_code, core::format_quantity(sum), core::format_quantity(line.quantity)));
    }
    return split;
}

std::optional<std::string> conversion_product_lot(const boost::json::value& body, const std::string& product_id) {
    const auto* lots = quotation_body_member_object(body, "lots");
    if (!lots) return std::nullopt;
    const auto* v = lots->if_contains(product_id);
    if (!v || !v->is_string()) return std::nullopt;
    std::string t = core::trimmed(v->as_string());
    if (t.empty()) return std::nullopt;
    return t;
}

std::vector<sales_api::CreateSaleItemRequest> conversion_items(const ConvertLine& line,
                                                               const std::vector<LotPart>& split,
                                                               const std::optional<std::string>& product_lot,
                                                               const std::string& warehouse_id) {
    auto item = [&](double quantity, double discount_amount, std::optional<std::string> lot) {
        sales_api::CreateSaleItemRequest r;
        r.product_id = line.product_id;
        r.unit = line.unit;
        r.quantity = quantity;
        r.unit_price = line.unit_price;
        r.discount_pct = line.discount_pct;
        r.discount_amount = discount_amount;
        r.vat_pct = line.vat_pct;
        r.lot_serial = std::move(lot);
        r.sort_order = line.sort_order;
        r.warehouse_id = warehouse_id;
        return r;
    };
    std::vector<sales_api::CreateSaleItemRequest> out;
    // Without a split the line stays whole and takes the lot chosen for its product, if there is
    // one.
    if (split.empty()) {
        out.push_back(item(line.quantity, line.discount_amount, product_lot));
        return out;
    }
    double given = 0;
    for (std::size_t i = 0; i < split.size(); ++i) {
        double share = 0;
        // The discount is shared out by quantity, and the last part takes what is left, so
        // rounding cannot change the line's total discount. 100 over lots of 4 and 6 gives 40,
        // then 100 - 40 = 60. The division needs a line quantity other than zero.
        if (i + 1 < split.size()) {
            share = sales_api::round_money(split[i].quantity * line.discount_amount / line.quantity);
            given += share;
        } else {
            share = line.discount_amount - given;
        }
        out.push_back(item(split[i].quantity, share, split[i].lot));
    }
    return out;
}

}  // namespace mervane::handlers::quotations_api
