/*
 * Checks the lines of a sale and turns them into priced parts. One pass adds up the demand per
 * stock key, the next refuses bad lines while gathering cost keys and lots to check for expiry,
 * and the last splits each line over the deposits and sums the money. The stock keys and costs are
 * held by line index, so no pass may skip or reorder a line. The rounding check is a separate call
 * that the pricing does not make itself.
 */
#include "handlers/sales/sale_pricing.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "core/app_error.hpp"
#include "cost_mode/on_hand_cost.hpp"
#include "db/session.hpp"
#include "deposits/deposit_rules.hpp"

namespace mervane::handlers::sales_api {

using core::AppError;

namespace {

// Quantities within this of the stock on hand still pass: base quantities of
// several lines add up with float dust (0.1 + 0.2 against 0.3).
constexpr double kSaleStockTolerance = 1e-9;

// An unset lot means the whole product and warehouse pair, while "" is a lot value of its own, so
// the two are different map keys.
struct SalePricingKey {
    std::string product_id, warehouse_id;
    std::optional<std::string> lot;  // set for a key counted by lot ("" under specific costing without a lot)
    friend auto operator<=>(const SalePricingKey&, const SalePricingKey&) = default;
};

}  // namespace

// A unit without a factor, or with one of 0 or less, counts as the base unit: with a factor of 12,
// 2 gives 24, and without one it stays 2.
double SaleMasters::base_qty(const std::string& product_id, const std::string& unit, double quantity) const {
    auto it = unit_factors.find({product_id, unit});
    if (it != unit_factors.end() && it->second > 0) return it->second * quantity;
    return quantity;
}

std::string SaleMasters::label(const std::string& product_id) const {
    auto it = products.find(product_id);
    if (it == products.end()) return "(hàng hoá không còn tồn tại)";
    return fmt::format("{} - {}", it->second.code, it->second.name);
}

void check_rounding_units(const SaleMasters& m, const std::vector<CreateSaleItemRequest>& lines) {
    for (const auto& l : lines) {
        auto p = m.products.find(l.product_id);
        const std::string unit = p == m.products.end() ? std::string() : p->second.unit;
        if (!m.rounding_units.contains(unit)) continue;
        const double b = m.base_qty(l.product_id, l.unit, l.quantity);
        // The comparison is negated so that a NaN quantity is refused as well. With a factor of 3,
        // 1.5 gives 4.5 and is refused, while 3.0000000001 passes as float dust.
        if (!(std::fabs(b - std::round(b)) < 1e-9))
            throw AppError::bad_request(fmt::format(
                "Số lượng quy về đơn vị cơ sở '{}' bị lẻ ({:.4f}) — đơn vị này bắt buộc làm tròn", unit, b));
    }
}

PricedOrder price_sale_lines(db::Session& tx, const std::vector<CreateSaleItemRequest>& lines,
                             std::string_view order_warehouse, const SaleMasters& masters,
                             const SaleSettings& settings, std::vector<UsableDepositItem>& deposit_items,
                             const SaleConfirmFlags& flags, std::int64_t now, const StoredLineKeys* stored) {
    const bool specific = settings.cost_method == "specific";
    std::vector<std::string> product_ids;
    for (const auto& l : lines) product_ids.push_back(l.product_id);
    // One read serves all lines; the stock checks below sum over this result instead of querying
    // again.
    const OnHand on_hand = read_on_hand(tx, product_ids);

    // Demand per stock key, and per (product, warehouse) pair: lines with and
    // without a lot of one pair draw on the same goods, so their sum must fit
    // the pair's stock as well as each lot fitting its own.
    std::map<SalePricingKey, double> need;
    std::map<core::StockKey, double> pair_need;
    std::map<core::StockKey, std::pair<bool, bool>> pair_kinds;  // (a line with a lot, a line without)
    std::vector<SalePricingKey> keys;
    std::vector<double> base;
    for (const auto& l : lines) {
        const std::string w = line_warehouse(l, order_warehouse);
        SalePricingKey k{l.product_id, w, std::nullopt};
        // Specific costing counts by lot even when the line names none. Otherwise only a line with
        // a lot is counted by lot, and one without draws on the pair as a whole.
        if (specific || l.lot_serial) k.lot = l.lot_serial.value_or("");
        const double b = masters.base_qty(l.product_id, l.unit, l.quantity);
        need[k] += b;
        core::StockKey pk{l.product_id, w};
        pair_need[pk] += b;
        (l.lot_serial ? pair_kinds[pk].first : pair_kinds[pk].second) = true;
        keys.push_back(std::move(k));
        base.push_back(b);
    }
    // With 3 in lot A and 4 in lot B, a key for A finds 3 and a key without a lot finds 7. No
    // matching position gives 0.
    auto stock_of = [&](const SalePricingKey& k) {
        double sum = 0;
        for (const auto& [pos, q] : on_hand)
            if (pos.product_id == k.product_id && pos.warehouse_id == k.warehouse_id && (!k.lot || pos.lot == *k.lot))
                sum += q;
        return sum;
    };

    // Each line's cost is the average of the stock it leaves, read for all
    // lines at once after the checks (the reads change nothing, and the keys
    // are locked, so every line sees the figures it would have read alone).
    std::vector<cost_mode::OnHandCostKey> cost_keys;
    std::vector<SoldLot> sold_lots;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& l = lines[i];
        const SalePricingKey& k = keys[i];
        const core::StockKey pair{l.product_id, k.warehouse_id};
        // On a rewrite, a product made inactive passes only in a warehouse where the order already
        // held it; moving it to another warehouse is refused.
        const bool old_pair = stored && stored->stock_keys.contains(pair);
        auto p = masters.products.find(l.product_id);
        if (!stored) {
            if (p == masters.products.end() || !p->second.is_active)
                throw AppError::not_found(fmt::format("Hàng hoá '{}' không tồn tại hoặc đã ngừng kinh doanh",
                                                      masters.label(l.product_id)));
        } else {
            if (p == masters.products.end()) throw AppError::not_found("Hàng hoá của dòng không còn tồn tại");
            if (!p->second.is_active && !old_pair)
                throw AppError::not_found(
                    fmt::format("Hàng hoá '{}' đã ngừng kinh doanh", masters.label(l.product_id)));
        }
        const SaleProduct& product = p->second;
        if ((product.track_lot_serial || specific) && !l.lot_serial)
            throw AppError::bad_request(fmt::format("Hàng '{}' {} — phải chọn lô/serial cho dòng này.",
                                                    masters.label(l.product_id),
                                                    product.track_lot_serial ? "theo dõi theo lô/serial"
                                                                             : "đang dùng giá vốn đích danh"));
        const bool by_lot = k.lot.has_value();
        // Narrower than by_lot: a lot named on a product that is not tracked still limits the
        // stock, but under other costing methods the cost is averaged over the whole pair.
        const bool cost_by_lot = l.lot_serial && (product.track_lot_serial || specific);
        const double available = stock_of(k);
        // Each line that gets this far adds exactly one key, which is what lets costs[i] belong to
        // lines[i] later.
        cost_keys.push_back({l.product_id, k.warehouse_id,
                             cost_by_lot ? l.lot_serial : std::optional<std::string>()});
        if (!settings.allow_negative_stock) {
            auto refuse = [&](double have, double want, const std::string& lot_part) {
                std::string text = fmt::format("Tồn kho không đủ: '{}'{} tại kho '{}'. Hiện có {:.2f}, cần {:.2f} {}.",
                                               masters.label(l.product_id), lot_part,
                                               warehouse_display_name(tx, k.warehouse_id), have, want, product.unit);
                if (!stored) text += " (Bật \"Cho phép xuất âm\" trong Cài đặt nếu muốn cho phép.)";
                throw AppError::bad_request(std::move(text));
            };
            // This is the demand of all lines sharing the key, not of this line alone. Two lines
            // of 6 against a stock of 10 are refused at the first one, with 12 shown as needed.
            const double want = need[k];
            if (want > available + kSaleStockTolerance) {
                const std::string lot_shown = l.lot_serial ? *l.lot_serial : (stored ? "" : "trống");
                refuse(available, want, by_lot ? fmt::format(" (lô {})", lot_shown) : "");
            }
            // Say lots A and B hold 5 each, one line takes 5 of A and another takes 6 without a
            // lot. Each fits alone (5 of 5, 6 of 10), but together they need 11 of 10, which only
            // this check finds.
            const auto kinds = pair_kinds[pair];
            if (kinds.first && kinds.second) {
                const double pair_have = stock_of(SalePricingKey{l.product_id, k.warehouse_id, std::nullopt});
                if (pair_need[pair] > pair_have + kSaleStockTolerance) refuse(pair_have, pair_need[pair], "");
            }
        }
        // On a rewrite, a lot the order already held in the same warehouse is left out, so it
        // raises no new question.
        if (settings.expired_lot_confirm && l.lot_serial) {
            const bool was_there = stored && stored->lot_keys.contains(
                                                 db::StockPositionKey{l.product_id, k.warehouse_id, *l.lot_serial});
            if (!was_there) sold_lots.push_back({l.product_id, k.warehouse_id, *l.lot_serial});
        }
    }
    // Lots past their expiry, named once each, in the order of the lines.
    std::vector<std::string> expired;
    for (auto& d : expired_lot_details(tx, sold_lots, now))
        if (d && std::find(expired.begin(), expired.end(), *d) == expired.end()) expired.push_back(std::move(*d));
    // Asked after the whole loop, so a clerk is not asked to confirm a lot on an order that a
    // missing product or short stock refuses anyway.
    if (!expired.empty() && !flags.confirm_expired_lot) throw expired_lot_error(expired);
    const std::vector<double> costs = cost_mode::on_hand_avg_costs(tx, cost_keys);

    // The deposit unit factor of every unit whose product a usable deposit
    // holds, read at once before the lines draw on the deposits (a line can
    // use up what a later line of the product would have drawn).
    std::vector<std::pair<std::string, std::string>> deposit_units;
    for (const auto& l : lines)
        if (has_usable_item(deposit_items, l.product_id)) deposit_units.emplace_back(l.product_id, l.unit);
    std::map<std::pair<std::string, std::string>, std::optional<double>> deposit_factor;
    {
        const auto factors = deposits::deposit_unit_factors(tx, deposit_units);
        // The factors are matched to the units by position; a unit repeated on several lines
        // simply writes the same map entry again.
        for (std::size_t i = 0; i < deposit_units.size(); ++i) deposit_factor[deposit_units[i]] = factors[i];
    }

    PricedOrder out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& l = lines[i];
        std::optional<double> line_factor = 1.0;
        // The lookup throws on a missing key. It relies on the deposits only shrinking while lines
        // draw on them: a product with a usable item now had one when the units were gathered.
        if (has_usable_item(deposit_items, l.product_id)) line_factor = deposit_factor.at({l.product_id, l.unit});
        auto segments = deposit_line_qty(deposit_items, l.product_id, line_factor, l.quantity, l.unit_price);
        // A fixed discount belongs to the line as entered, so it is kept only when one segment at
        // the line's own price remains. If a line of 10 split into 4 and 6, passing a discount of
        // 50 to both would count it twice, as 100. The percentage goes to every segment.
        const bool whole = segments.size() == 1 && std::fabs(segments.front().unit_price - l.unit_price) < 1e-9;
        const double vat_pct = l.vat_pct.value_or(0);
        for (const auto& s : segments) {
            PreparedLine p;
            p.line = l;
            p.line.quantity = s.quantity;
            p.line.unit_price = s.unit_price;
            p.warehouse_id = keys[i].warehouse_id;
            p.deposit_item_id = s.deposit_item_id;
            p.deposit_base_qty = s.deposit_base_qty;
            p.base_qty = masters.base_qty(l.product_id, l.unit, s.quantity);
            p.money = line_money(s.quantity, s.unit_price, l.discount_pct, whole ? l.discount_amount : std::nullopt,
                                 vat_pct);
            p.vat_pct = vat_pct;
            p.cost_price = costs[i];
            // Segments of one line share its sort order, and a line without one takes its index.
            p.sort_order = l.sort_order.value_or(static_cast<std::int32_t>(i));
            out.subtotal += p.money.gross;
            out.discount_total += p.money.discount.amount;
            out.vat_total += p.money.vat_amount;
            out.parts.push_back(std::move(p));
        }
    }
    return out;
}

}  // namespace mervane::handlers::sales_api
