/*
 * Checks, cleans and prices purchase lines, and works out what a purchase adds to or takes from
 * stock cost. The functions keep no shared state: they work on their arguments, and only the line
 * clean-up changes its input in place. Lots and warehouses need cleaning before stock keys are
 * built from them, or " L1 " and "L1" would be costed apart. Bad input ends in an AppError, thrown
 * by the checks and returned by the lot rule for its caller to throw.
 */
#include "orders/purchases/purchase_rules.hpp"

#include <cmath>

#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>
#include <fmt/format.h>

#include "orders/line_discount/line_discount.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/format.hpp"
#include "platform/core/unicode_space.hpp"

namespace mervane::handlers::purchases_api {

using core::AppError;

// Gives a whole number when x is within 1e-6 of one, otherwise four decimals: 33.33333 becomes
// 33.3333. Very large values have no fraction and leave by the first branch, so the multiplication
// can't overflow. NaN and infinity become 0.
double purchase_cost_round(double x) noexcept {
    if (!std::isfinite(x)) return 0;
    const double whole = std::round(x);
    double out = std::fabs(x - whole) <= 1e-6 ? whole : std::round(x * 10000) / 10000;
    // Negative zero equals zero, so this turns it into plain 0.
    return out == 0 ? 0.0 : out;
}

// Stops at the first bad line and names it, counting from 1. Zero is refused as a quantity but
// allowed as a price, for free goods.
void validate_purchase_lines(const std::vector<CreatePurchaseItemRequest>& lines) {
    if (lines.empty()) throw AppError::bad_request("Đơn mua phải có ít nhất một dòng hàng");
    std::size_t n = 0;
    // An absent percentage passes; NaN and infinity don't.
    auto in_pct = [](const std::optional<double>& v) { return !v || (std::isfinite(*v) && *v >= 0 && *v <= 100); };
    for (const auto& l : lines) {
        ++n;
        if (!std::isfinite(l.quantity) || !(l.quantity > 0))
            throw AppError::bad_request(
                fmt::format("Dòng {}: số lượng phải lớn hơn 0 (trả hàng cho NCC thì lập phiếu trả hàng NCC)", n));
        if (!std::isfinite(l.unit_price) || l.unit_price < 0)
            throw AppError::bad_request(
                fmt::format("Dòng {}: đơn giá không được âm (giảm giá thì dùng chiết khấu)", n));
        if (!in_pct(l.vat_pct)) throw AppError::bad_request(fmt::format("Dòng {}: %VAT phải từ 0 đến 100", n));
        if (!in_pct(l.discount_pct))
            throw AppError::bad_request(fmt::format("Dòng {}: %chiết khấu phải từ 0 đến 100", n));
        if (l.discount_amount && (!std::isfinite(*l.discount_amount) || *l.discount_amount < 0))
            throw AppError::bad_request(fmt::format("Dòng {}: tiền chiết khấu không được âm", n));
    }
}

void validate_purchase_fees(const std::optional<double>& fee_1, const std::optional<double>& fee_2,
                            const std::optional<double>& fee_3) {
    // The loop holds pointers to the optionals: *f asks whether a fee was given and **f is its
    // value.
    for (const auto* f : {&fee_1, &fee_2, &fee_3})
        if (*f && (!std::isfinite(**f) || **f < 0)) throw AppError::bad_request("Phí khác không được âm");
}

void normalize_purchase_lines(std::vector<CreatePurchaseItemRequest>& lines) {
    for (auto& l : lines) {
        l.lot_serial = core::normalize_lot(l.lot_serial);
        // A blank warehouse becomes absent, so the line falls back to the order's warehouse.
        if (l.warehouse_id) {
            auto w = core::trimmed(*l.warehouse_id);
            if (w.empty())
                l.warehouse_id.reset();
            else
                l.warehouse_id = std::move(w);
        }
    }
}

// Picks the warehouse shown on the order from those its lines really use. If B is requested but
// all lines name A, the result is A; if some lines use B, it stays B.
std::optional<std::string> resolve_purchase_header_warehouse(const std::optional<std::string>& request_warehouse,
                                                             const std::vector<CreatePurchaseItemRequest>& lines,
                                                             const std::optional<std::string>& fallback) {
    auto clean = [](const std::optional<std::string>& v) -> std::optional<std::string> {
        if (!v) return std::nullopt;
        auto t = core::trimmed(*v);
        if (t.empty()) return std::nullopt;
        return t;
    };
    const auto requested = clean(request_warehouse);
    const auto def = requested ? requested : clean(fallback);
    // A line with no warehouse of its own and no default adds nothing here.
    std::vector<std::string> effective;
    for (const auto& l : lines) {
        if (auto own = clean(l.warehouse_id))
            effective.push_back(*own);
        else if (def)
            effective.push_back(*def);
    }
    if (effective.empty()) return def;
    bool all_equal = true;
    for (const auto& w : effective) all_equal = all_equal && w == effective.front();
    if (all_equal) return effective.front();
    // With mixed lines only the requested warehouse gets this preference; a fallback doesn't, and
    // the first line decides.
    if (requested)
        for (const auto& w : effective)
            if (w == *requested) return requested;
    return effective.front();
}

// Rounds gross and VAT to whole units, with VAT taken after the discount: 2 × 240,000 at 10 %
// gives 480,000 + 48,000 = 528,000.
PurchaseLineAmounts purchase_line_discount(const CreatePurchaseItemRequest& line) {
    const double gross = std::round(line.quantity * line.unit_price);
    std::optional<double> pct = line.discount_pct;
    if (pct) pct = std::clamp(*pct, 0.0, 100.0);
    const double discount = line_discount::normalize_discount(gross, pct, line.discount_amount).amount;
    PurchaseLineAmounts a;
    a.net = gross - discount;
    a.vat_amount = std::round(a.net * line.vat_pct.value_or(0) / 100);
    a.line_total = a.net + a.vat_amount;
    return a;
}

std::string normalize_fee_labels(const std::vector<std::string>& labels) {
    boost::json::array out;
    // Always writes three entries: missing ones are empty and extra ones are dropped. Trimming
    // comes first, so padding doesn't use up the 100 characters.
    for (std::size_t i = 0; i < 3; ++i)
        out.emplace_back(i < labels.size() ? core::take_chars(core::trimmed(labels[i]), 100) : std::string());
    return boost::json::serialize(out);
}

AppError lot_required_error(bool tracks_lots, std::string_view code, std::string_view name) {
    if (tracks_lots)
        return AppError::bad_request(
            fmt::format("Mặt hàng {} – {} theo dõi lô — bắt buộc nhập Lô/Serial khi nhập kho.", code, name));
    return AppError::bad_request(fmt::format("Mặt hàng {} – {} chưa nhập Lô/Serial — cách tính giá vốn đang chọn "
                                             "(theo từng lô hàng) bắt buộc nhập Lô/Serial khi nhập kho.",
                                             code, name));
}

// Spreads the fees over the lines by weight, then divides once per key, so lines of the same lot
// share one cost. A pool of 300 over weights 300 and 200 gives 180 and 120.
std::map<checks::LotKey, double> landed_unit_costs(const std::vector<CostedPurchaseLine>& lines, double fee_pool) {
    double total_weight = 0, total_base = 0;
    for (const auto& l : lines) {
        total_weight += l.fee_weight;
        total_base += std::max(l.base_qty, 0.0);
    }
    struct Group {
        double cost = 0, base = 0;
    };
    std::map<checks::LotKey, Group> groups;
    for (const auto& l : lines) {
        double share = 0;
        if (fee_pool > 0) {
            if (total_weight > 1e-9)
                share = fee_pool * l.fee_weight / total_weight;
            else if (total_base > 1e-9)
                share = fee_pool * std::max(l.base_qty, 0.0) / total_base;
        }
        auto& g = groups[l.key];
        g.cost += l.line_cost + share;
        g.base += l.base_qty;
    }
    std::map<checks::LotKey, double> out;
    // A group with practically no quantity costs 0, which avoids dividing by zero.
    for (const auto& [key, g] : groups)
        out[key] = purchase_cost_round(g.base > 0 || std::fabs(g.base) > 1e-12 ? g.cost / g.base : 0);
    return out;
}

// Takes b units at cost u out of q units at average a. For 15 at 120 less 10 at 100, the remaining
// 5 cost (1800 - 1000) / 5 = 160. Nothing left gives zeros, and a negative result keeps the old
// average.
std::pair<double, double> reverse_purchase_stock(double q, double a, double b, double u) noexcept {
    const double n = q - b > 0 ? q - b : 0;
    if (!(n > 0)) return {0, 0};
    const double c = (q * a - u * b) / n;
    return {n, c < 0 ? a : c};
}

// Works the discount back from stored totals: gross 480,000, line total 475,200 and VAT 43,200
// leave net 432,000, so 48,000 or 10 %.
DerivedDiscount derive_purchase_discount(double quantity, double unit_price, double line_total,
                                         double vat_amount) noexcept {
    const double gross = std::round(quantity * unit_price);
    const double net = line_total - vat_amount;
    DerivedDiscount d;
    d.amount = gross - net;
    // Written as a negation so that NaN becomes 0 along with negative amounts.
    if (!(d.amount >= 0)) d.amount = 0;
    d.pct = gross > 0 ? std::round(d.amount / gross * 10000) / 100 : 0;
    return d;
}

// Locks cover a product in a warehouse, so the lot is ignored. No keys gives false.
bool any_key_outside_locks(const std::unordered_map<checks::LotKey, double>& keys,
                           const std::set<core::StockKey>& locked) {
    for (const auto& [k, _] : keys)
        if (!locked.contains(core::StockKey{k.product_id, k.warehouse_id})) return true;
    return false;
}

}  // namespace mervane::handlers::purchases_api
