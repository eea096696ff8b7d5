/*
 * Turns the lines of a sale into priced parts with running totals, or throws a refusal, working
 * only on figures handed in. The checks run first over the whole list: demand is summed per stock
 * key, then each line is tested for product, lot, stock and expiry. Only after that does the
 * pricing split a line over the customer's deposits and work out the money of each part. Expiries
 * and costs are looked up by line index, so the inputs must come from the same lines in the same
 * order.
 */
#include "orders/sales/sale_pricing.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "platform/core/app_error.hpp"
#include "platform/core/unicode_space.hpp"

namespace mervane::handlers::sales_api {

using core::AppError;

namespace {

// Quantities within this of the stock on hand still pass: base quantities of
// several lines add up with float dust (0.1 + 0.2 against 0.3).
constexpr double kSaleStockTolerance = 1e-9;

// Ordered member by member so that it can key a std::map. A key without a lot and a key with an
// empty lot are two different entries.
struct SalePricingKey {
    std::string product_id, warehouse_id;
    std::optional<std::string> lot;  // set for a key counted by lot ("" under specific costing without a lot)
    friend auto operator<=>(const SalePricingKey&, const SalePricingKey&) = default;
};

}  // namespace

// A missing, zero or negative factor counts as one to one, so a unit without a row still gives a
// quantity. With a factor of 12, 3 becomes 36; without one it stays 3.
double SaleMasters::base_qty(const std::string& product_id, const std::string& unit, double quantity) const {
    auto it = unit_factors.find({product_id, unit});
    if (it != unit_factors.end() && it->second > 0) return it->second * quantity;
    return quantity;
}

// The placeholder lets a refusal be worded even when the product it is about is the one that was
// not found.
std::string SaleMasters::label(const std::string& product_id) const {
    auto it = products.find(product_id);
    if (it == products.end()) return "(hàng hoá không còn tồn tại)";
    return fmt::format("{} - {}", it->second.code, it->second.name);
}

// Pure mapping of a record already read; nothing is queried here.
SaleSettings sale_settings_of(const shop_settings::ShopSettings& shop) {
    using shop_settings::Flag;
    using shop_settings::Text;
    SaleSettings s;
    s.allow_negative_stock = shop.on(Flag::allow_negative_stock);
    s.cost_method = shop.text(Text::cost_method);
    s.expired_lot_confirm = shop.on(Flag::sale_expired_lot_confirm);
    s.owner_override = shop.on(Flag::credit_limit_owner_override);
    s.fee_labels = parse_fee_label_config(shop.on(Flag::sale_fee_in_pnl), shop.text(Text::bh_fee_collect_labels),
                                          shop.text(Text::bh_extra_fee_labels));
    // The commission switches compare the stored text exactly.
    s.commissions.revenue_tier = shop.stored(Text::commission_mode) == "revenue_tier";
    s.commissions.group_priority = shop.stored(Text::commission_priority) == "group";
    s.shop = shop;
    return s;
}

// An entry whose name is null gets the same text as a missing entry, so the optional is
// dereferenced only when it holds a name.
std::string warehouse_display_name(const SaleWarehouses& warehouses, const std::string& warehouse_id) {
    if (auto it = warehouses.find(warehouse_id); it != warehouses.end() && it->second.name) return *it->second.name;
    return "(kho không còn tồn tại)";
}

// The stored keys hold trimmed lots while the line's lot is compared as it stands, so lines must
// be normalised before this call. The key includes the line's effective warehouse: an expired lot
// the order already had is looked at again once the line moves to another warehouse.
bool sale_lot_needs_expiry_check(const CreateSaleItemRequest& line, std::string_view order_warehouse,
                                 const SaleSettings& settings, const StoredLineKeys* stored) {
    if (!settings.expired_lot_confirm || !line.lot_serial) return false;
    return !(stored && stored->lot_keys.contains(db::StockPositionKey{
                           line.product_id, line_warehouse(line, order_warehouse), *line.lot_serial}));
}

// price_sale_lines does not run this check; a caller that needs it has to call it as well.
void check_rounding_units(const SaleMasters& m, const std::vector<CreateSaleItemRequest>& lines) {
    for (const auto& l : lines) {
        auto p = m.products.find(l.product_id);
        // The product's base unit decides, not the unit the line is sold in.
        const std::string unit = p == m.products.end() ? std::string() : p->second.unit;
        if (!m.rounding_units.contains(unit)) continue;
        const double b = m.base_qty(l.product_id, l.unit, l.quantity);
        // Written as a negated comparison so that a NaN is refused too. With a factor of 5, 0.4
        // gives 2 and passes, while 0.5 gives 2.5 and is refused.
        if (!(std::fabs(b - std::round(b)) < 1e-9))
            throw AppError::bad_request(fmt::format(
                "Số lượng quy về đơn vị cơ sở '{}' bị lẻ ({:.4f}) — đơn vị này bắt buộc làm tròn", unit, b));
    }
}

namespace {

// Demand per stock key, and per (product, warehouse) pair: lines with and
// without a lot of one pair draw on the same goods, so their sum must fit
// the pair's stock as well as each lot fitting its own.
struct SalePricingDemand {
    std::map<SalePricingKey, double> need;
    std::map<core::StockKey, double> pair_need;
    std::map<core::StockKey, std::pair<bool, bool>> pair_kinds;  // (a line with a lot, a line without)
    // Same length and order as the lines, so the check finds the key of line i at keys[i].
    std::vector<SalePricingKey> keys;                            // per line
};

SalePricingDemand sale_pricing_demand(const std::vector<CreateSaleItemRequest>& lines, std::string_view order_warehouse,
                                      const SaleMasters& masters, bool specific) {
    SalePricingDemand d;
    for (const auto& l : lines) {
        const std::string w = line_warehouse(l, order_warehouse);
        SalePricingKey k{l.product_id, w, std::nullopt};
        // Under specific costing each key carries a lot. Otherwise a line that names no lot keeps
        // a key without one, which the stock lookup reads as all lots of the warehouse together.
        if (specific || l.lot_serial) k.lot = l.lot_serial.value_or("");
        const double b = masters.base_qty(l.product_id, l.unit, l.quantity);
        // A new entry starts at zero, so lines sharing a key add up: base quantities of 3 and 4
        // give a need of 7.
        d.need[k] += b;
        core::StockKey pk{l.product_id, w};
        d.pair_need[pk] += b;
        (l.lot_serial ? d.pair_kinds[pk].first : d.pair_kinds[pk].second) = true;
        d.keys.push_back(std::move(k));
    }
    return d;
}

// Every line checked against the masters and the stock, in line order;
// the lines' expired lots, named once each, refused together after them.
void sale_pricing_check_lines(const std::vector<CreateSaleItemRequest>& lines, std::string_view order_warehouse,
                              const SaleMasters& masters, const SaleSettings& settings, const SalePricingInputs& inputs,
                              const SaleConfirmFlags& flags, std::int64_t now, const StoredLineKeys* stored) {
    const bool specific = settings.cost_method == "specific";
    auto [need, pair_need, pair_kinds, keys] = sale_pricing_demand(lines, order_warehouse, masters, specific);
    // A scan rather than a lookup, because a key without a lot has to gather several positions. A
    // key that matches no position gives 0.
    auto stock_of = [&](const SalePricingKey& k) {
        double sum = 0;
        for (const auto& [pos, q] : inputs.on_hand)
            if (pos.product_id == k.product_id && pos.warehouse_id == k.warehouse_id && (!k.lot || pos.lot == *k.lot))
                sum += q;
        return sum;
    };
    std::vector<std::string> expired;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& l = lines[i];
        const SalePricingKey& k = keys[i];
        const core::StockKey pair{l.product_id, k.warehouse_id};
        // In a rewrite, an inactive product is accepted only in a warehouse where the order
        // already held it; in a new order it is refused outright.
        const bool old_pair = stored && stored->stock_keys.contains(pair);
        auto p = masters.products.find(l.product_id);
        if (!stored) {
            if (p == masters.products.end() || !p->second.is_active)
                throw AppError::not_found(
                    fmt::format("Hàng hoá '{}' không tồn tại hoặc đã ngừng kinh doanh", masters.label(l.product_id)));
        } else {
            if (p == masters.products.end()) throw AppError::not_found("Hàng hoá của dòng không còn tồn tại");
            if (!p->second.is_active && !old_pair)
                throw AppError::not_found(
                    fmt::format("Hàng hoá '{}' đã ngừng kinh doanh", masters.label(l.product_id)));
        }
        // Both branches above throw when the product is missing, so the iterator can be
        // dereferenced from here on.
        const SaleProduct& product = p->second;
        if ((product.track_lot_serial || specific) && !l.lot_serial)
            throw AppError::bad_request(
                fmt::format("Hàng '{}' {} — phải chọn lô/serial cho dòng này.", masters.label(l.product_id),
                            product.track_lot_serial ? "theo dõi theo lô/serial" : "đang dùng giá vốn đích danh"));
        const bool by_lot = k.lot.has_value();
        const double available = stock_of(k);
        if (!settings.allow_negative_stock) {
            auto refuse = [&](double have, double want, const std::string& lot_part) {
                std::string text =
                    fmt::format("Tồn kho không đủ: '{}'{} tại kho '{}'. Hiện có {:.2f}, cần {:.2f} {}.",
                                masters.label(l.product_id), lot_part,
                                warehouse_display_name(inputs.warehouses, k.warehouse_id), have, want, product.unit);
                if (!stored) text += " (Bật \"Cho phép xuất âm\" trong Cài đặt nếu muốn cho phép.)";
                throw AppError::bad_request(std::move(text));
            };
            // The total over all lines of the key, not this line's share. With 6 in stock and
            // lines of 3 and 4, the first line is already refused and the message shows 7.
            const double want = need[k];
            if (want > available + kSaleStockTolerance) {
                const std::string lot_shown = l.lot_serial ? *l.lot_serial : (stored ? "" : "trống");
                refuse(available, want, by_lot ? fmt::format(" (lô {})", lot_shown) : "");
            }
            // Needed only when both kinds of line meet. Say lot A holds 5 and the warehouse 8 in
            // all: a line of 5 from A and a line of 4 without a lot each pass alone, but together
            // they want 9.
            const auto kinds = pair_kinds[pair];
            if (kinds.first && kinds.second) {
                const double pair_have = stock_of(SalePricingKey{l.product_id, k.warehouse_id, std::nullopt});
                if (pair_need[pair] > pair_have + kSaleStockTolerance) refuse(pair_have, pair_need[pair], "");
            }
        }
        // A lot past its expiry, named once, in the order of the lines.
        if (!sale_lot_needs_expiry_check(l, order_warehouse, settings, stored)) continue;
        // Filled by read_sale_pricing_inputs under the same test as the one above. A lot whose
        // expiry is not known passes as not expired.
        const auto& expires = inputs.lot_expiry.at(i);
        if (!expires || !lot_expired(*expires, now)) continue;
        auto detail = expired_lot_detail(core::trimmed(*l.lot_serial), *expires, masters.label(l.product_id));
        if (std::find(expired.begin(), expired.end(), detail) == expired.end()) expired.push_back(std::move(detail));
    }
    // Thrown after the loop, so a product, lot or stock refusal of any line comes before the
    // request to confirm, and one confirmation covers all the lots listed.
    if (!expired.empty() && !flags.confirm_expired_lot) throw expired_lot_error(expired);
}

}  // namespace

PricedOrder price_sale_lines(const std::vector<CreateSaleItemRequest>& lines, std::string_view order_warehouse,
                             const SaleMasters& masters, const SaleSettings& settings, const SalePricingInputs& inputs,
                             std::vector<UsableDepositItem> deposit_items, const SaleConfirmFlags& flags,
                             std::int64_t now, const StoredLineKeys* stored) {
    // Runs before any deposit is drawn or money computed, so a refused order yields no partial
    // result.
    sale_pricing_check_lines(lines, order_warehouse, masters, settings, inputs, flags, now, stored);
    PricedOrder out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& l = lines[i];
        // The deposit unit factors were read before any line drew on the
        // deposits: a line can use up what a later line of the product would
        // have drawn.
        std::optional<double> line_factor = 1.0;
        // The lookup throws if the pair is absent, so the factors must have been read with the
        // same deposit items. A product without a usable item keeps the factor 1.
        if (has_usable_item(deposit_items, l.product_id))
            line_factor = inputs.deposit_factor.at({l.product_id, l.unit});
        auto segments = deposit_line_qty(deposit_items, l.product_id, line_factor, l.quantity, l.unit_price);
        // A fixed discount amount was given for the whole line at its own price. Once the line is
        // split, or its single part takes another price, the amount is left out and only the
        // percentage is handed on; otherwise a line cut in two would take the amount twice.
        const bool whole = segments.size() == 1 && std::fabs(segments.front().unit_price - l.unit_price) < 1e-9;
        const double vat_pct = l.vat_pct.value_or(0);
        for (const auto& s : segments) {
            PreparedLine p;
            p.line = l;
            p.line.quantity = s.quantity;
            p.line.unit_price = s.unit_price;
            p.warehouse_id = line_warehouse(l, order_warehouse);
            p.deposit_item_id = s.deposit_item_id;
            p.deposit_base_qty = s.deposit_base_qty;
            p.base_qty = masters.base_qty(l.product_id, l.unit, s.quantity);
            p.money =
                line_money(s.quantity, s.unit_price, l.discount_pct, whole ? l.discount_amount : std::nullopt, vat_pct);
            p.vat_pct = vat_pct;
            // Cost and sort order belong to the original line, so parts split from one line share
            // both. Without a given sort order, the line's index is used.
            p.cost_price = inputs.costs.at(i);
            p.sort_order = l.sort_order.value_or(static_cast<std::int32_t>(i));
            // The order's totals are sums of the parts' own figures, so they agree with the lines
            // that will be stored.
            out.subtotal += p.money.gross;
            out.discount_total += p.money.discount.amount;
            out.vat_total += p.money.vat_amount;
            out.parts.push_back(std::move(p));
        }
    }
    return out;
}

}  // namespace mervane::handlers::sales_api
