// Repairs of deposits recorded before deposits held prices and quantities.
// The steps carry their own reading of the shop's rules (the hold setting, a
// unit's factor) as they shipped: a later change of those rules must not
// change what an old database gets when it is migrated.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "migrations/step_bodies.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/pool.hpp"
#include "platform/shop_settings/shop_settings.hpp"

namespace mervane::migrations {
namespace {

constexpr double kQtyEpsilon = 1e-9;
constexpr double kPriceTolerance = 0.5;
constexpr std::int64_t kDefaultHoldDays = 60;
constexpr std::int64_t kMaxHoldDays = 3650;

// The setting deposit_price_hold_days: the trimmed text as a whole number
// with an optional sign, at most 3650; 60 when absent, not a whole number,
// or below 1 (and when the settings cannot be read).
std::int64_t price_hold_days(db::Pool& pool) noexcept {
    const auto shop = shop_settings::ShopSettings::read(pool);
    const auto& stored = shop.stored(shop_settings::Text::deposit_price_hold_days);
    if (!stored) return kDefaultHoldDays;
    std::string_view text = core::trim_unicode_space(*stored);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return kDefaultHoldDays;
    std::int64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return kDefaultHoldDays;
        if (n <= kMaxHoldDays) n = n * 10 + (c - '0');
    }
    if (negative || n < 1) return kDefaultHoldDays;
    return n > kMaxHoldDays ? kMaxHoldDays : n;
}

// Factor of `unit` (trimmed) to the product's base unit: 1 for a blank unit
// or the base unit itself, else the positive conversion_factor of that unit
// in product_units; nothing when the unit is unknown or its factor is not
// positive.
std::optional<double> deposit_unit_factor(db::Session& db, std::string_view product_id, std::string_view unit) {
    const std::string_view name = core::trim_unicode_space(unit);
    if (name.empty()) return 1.0;
    auto product = db.query_opt("SELECT unit FROM products WHERE id = $1", product_id);
    if (product) {
        auto base = product->get<std::optional<std::string>>(0);
        if (base && core::trim_unicode_space(*base) == name) return 1.0;
    }
    auto row =
        db.query_opt("SELECT conversion_factor FROM product_units WHERE product_id = $1 AND unit_name = $2 LIMIT 1",
                     product_id, name);
    if (!row) return std::nullopt;
    auto factor = row->get<std::optional<double>>(0);
    if (!factor || !(*factor > 0)) return std::nullopt;
    return *factor;
}

struct DepositItem {
    std::string id;
    std::string product_id;
    double unit_price;
    double quantity;
    std::optional<std::string> unit;
    std::string customer_id;
    std::int64_t created_at;
    double used;
};

std::vector<DepositItem> customer_deposit_items(db::Tx& tx) {
    // The unit is read through the row's JSON form so the statement also runs
    // where the column does not exist.
    std::vector<DepositItem> items;
    for (auto row :
         tx.query("SELECT di.id, di.product_id, di.unit_price, di.quantity, to_jsonb(di) ->> 'unit' AS unit, "
                  "d.entity_id, d.created_at, "
                  "COALESCE((SELECT SUM(i.deposit_base_qty) FROM sale_order_items i WHERE i.deposit_item_id = di.id), "
                  "0)::float8 AS used "
                  "FROM deposit_items di JOIN deposits d ON d.id = di.deposit_id "
                  "WHERE d.direction = 'received' "
                  "ORDER BY d.deposit_date ASC, d.created_at ASC, d.id ASC, di.id ASC"))
        items.push_back({row.get<std::string>(0), row.get<std::string>(1), row.get<double>(2), row.get<double>(3),
                         row.get<std::optional<std::string>>(4), row.get<std::string>(5), row.get<std::int64_t>(6),
                         row.get<double>(7)});
    return items;
}

void link_item(db::Tx& tx, const DepositItem& item) {
    const auto deposit_factor = deposit_unit_factor(tx, item.product_id, item.unit.value_or(""));
    if (!deposit_factor) return;
    double remaining = item.quantity * *deposit_factor - item.used;
    if (!(remaining > kQtyEpsilon)) return;
    const bool has_unit = item.unit && !core::is_blank(*item.unit);

    // Older sales of this customer and product after the deposit, oldest
    // first; a line already linked to an earlier deposit is not offered again.
    auto lines = tx.query("SELECT i.id, i.quantity, COALESCE(i.unit, '') AS unit, i.unit_price "
                          "FROM sale_order_items i JOIN sale_orders so ON so.id = i.sale_order_id "
                          "WHERE so.customer_id = $1 AND i.product_id = $2 AND i.deposit_item_id IS NULL "
                          "AND so.created_at >= $3 AND i.quantity > 0 "
                          "ORDER BY so.order_date ASC, so.created_at ASC, i.id ASC",
                          item.customer_id, item.product_id, item.created_at);
    for (auto line : lines) {
        if (!(remaining > kQtyEpsilon)) break;
        const auto line_factor = deposit_unit_factor(tx, item.product_id, line.get<std::string>(2));
        if (!line_factor) continue;
        double expected;
        if (has_unit) {
            expected = item.unit_price / *deposit_factor * *line_factor;
        } else {
            // A price agreed for the base unit only matches a line sold in it.
            if (!(std::fabs(*line_factor - 1.0) < 1e-12)) continue;
            expected = item.unit_price;
        }
        // Only a line sold at the held price used the deposit.
        if (!(std::fabs(line.get<double>(3) - expected) <= kPriceTolerance)) continue;
        const double taken = std::min(remaining, *line_factor * line.get<double>(1));
        tx.exec("UPDATE sale_order_items SET deposit_item_id = $1, deposit_base_qty = $2 WHERE id = $3", item.id, taken,
                line.get<std::string>(0));
        remaining -= taken;
    }
}

}  // namespace

void hold_prices_of_old_deposits(db::Pool& pool) {
    // Held from the later of the deposit's own date and the upgrade, so a
    // deposit of long ago does not arrive already expired.
    // Read before borrowing the connection for the update: the run may hold
    // all but one of the pool's connections.
    const std::int64_t days = price_hold_days(pool);
    pool.acquire().exec(
        "UPDATE deposits SET price_hold_until = GREATEST(deposit_date, EXTRACT(EPOCH FROM NOW())::BIGINT) + $1 * 86400 "
        "WHERE price_hold_until IS NULL",
        days);
}

void link_deposit_quantities(db::Tx& tx) {
    for (const auto& item : customer_deposit_items(tx)) link_item(tx, item);
}

}  // namespace mervane::migrations
