/*
 * Settles two deposit questions: how many days a price is held, and how many base units one sold
 * unit stands for. The hold period comes from a stored text that price_hold_days_from turns into 1
 * to 3650 days, with 60 for anything unusable. The unit factor is looked up in the database and
 * can be absent.
 */
#include "deposits/deposit_rules.hpp"

#include <string>

#include "app_settings/shop_settings.hpp"
#include "core/unicode_space.hpp"
#include "db/pool.hpp"

namespace mervane::deposits {
namespace {

constexpr std::int64_t kDefaultHoldDays = 60;
constexpr std::int64_t kMaxHoldDays = 3650;

}  // namespace

std::int64_t price_hold_days_from(std::optional<std::string_view> stored) {
    if (!stored) return kDefaultHoldDays;
    std::string_view text = core::trim_unicode_space(*stored);
    bool negative = false;
    // One sign is accepted: "+30" gives 30, "-5" and "+" alone give the default.
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return kDefaultHoldDays;
    // Read digit by digit and stop counting past the cap: a long run of digits
    // is still a whole number above the cap, not garbage.
    std::int64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return kDefaultHoldDays;
        // "99999" stops growing at 9999 and is capped to 3650, so n cannot overflow. Later
        // characters are still checked, so "99999x" gives 60.
        if (n <= kMaxHoldDays) n = n * 10 + (c - '0');
    }
    if (negative || n < 1) return kDefaultHoldDays;
    return n > kMaxHoldDays ? kMaxHoldDays : n;
}

std::int64_t deposit_price_hold_days(const app_settings::ShopSettings& shop) noexcept {
    const auto& stored = shop.stored(app_settings::Text::deposit_price_hold_days);
    return price_hold_days_from(stored ? std::optional<std::string_view>(*stored) : std::nullopt);
}

std::int64_t deposit_price_hold_days(db::Pool& pool) noexcept {
    return deposit_price_hold_days(app_settings::ShopSettings::read(pool));
}

std::optional<double> deposit_unit_factor(db::Session& db, std::string_view product_id, std::string_view unit) {
    const std::string_view name = core::trim_unicode_space(unit);
    // No unit named means the base unit, factor 1.
    if (name.empty()) return 1.0;
    auto product = db.query_opt("SELECT unit FROM products WHERE id = $1", product_id);
    if (product) {
        auto base = product->get<std::optional<std::string>>(0);
        // The base unit wins before product_units is read, so a row there with the same name has
        // no effect.
        if (base && core::trim_unicode_space(*base) == name) return 1.0;
    }
    auto row = db.query_opt("SELECT conversion_factor FROM product_units WHERE product_id = $1 AND unit_name = $2 LIMIT 1",
                            product_id, name);
    if (!row) return std::nullopt;
    auto factor = row->get<std::optional<double>>(0);
    // Written as a negated test so that NaN is refused along with zero and negative factors.
    if (!factor || !(*factor > 0)) return std::nullopt;
    return *factor;
}

}  // namespace mervane::deposits
