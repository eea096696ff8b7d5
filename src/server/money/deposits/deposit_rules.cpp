/*
 * Turns the stored hold setting into a number of days within fixed bounds, and finds what
 * multiplies a quantity in some unit of a product into base units. The day count goes through one
 * parser whether the settings were passed in or read through the pool. The factor lookup exists
 * for one pair and for a batch, and both apply the same order: blank unit, base unit, then the
 * stored factor. An empty optional means no usable factor was found, which callers must keep apart
 * from 1.
 */
#include "money/deposits/deposit_rules.hpp"

#include <string>

#include "platform/core/unicode_space.hpp"
#include "platform/db/pool.hpp"
#include "platform/shop_settings/shop_settings.hpp"

namespace mervane::deposits {
namespace {

constexpr db::NamedStatement kDepositsProductUnit{"deposits.product_unit", "SELECT unit FROM products WHERE id = $1"};
constexpr db::NamedStatement kDepositsUnitFactor{
    "deposits.unit_factor",
    "SELECT conversion_factor FROM product_units WHERE product_id = $1 AND unit_name = $2 LIMIT 1"};
// k.i carries each pair's position in the caller's list, because SQL promises no row order here.
// The left join keeps a pair whose product is missing, so its unit factor can still be looked up.
constexpr db::NamedStatement kDepositsUnitFactors{
    "deposits.unit_factors", "SELECT k.i, p.unit, (SELECT pu.conversion_factor FROM product_units pu"
                             "                      WHERE pu.product_id = k.p AND pu.unit_name = k.u LIMIT 1)"
                             " FROM unnest($1::text[], $2::text[], $3::bigint[]) AS k(p, u, i)"
                             " LEFT JOIN products p ON p.id = k.p"};

constexpr std::int64_t kDefaultHoldDays = 60;
constexpr std::int64_t kMaxHoldDays = 3650;

}  // namespace

std::int64_t price_hold_days_from(std::optional<std::string_view> stored) {
    if (!stored) return kDefaultHoldDays;
    std::string_view text = core::trim_unicode_space(*stored);
    bool negative = false;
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
        // Once n passes the cap it stops growing, so it never exceeds 36509 and cannot overflow,
        // while later characters are still checked. "99999" stops at 9999 and returns 3650, but
        // "99999x" returns 60.
        if (n <= kMaxHoldDays) n = n * 10 + (c - '0');
    }
    if (negative || n < 1) return kDefaultHoldDays;
    return n > kMaxHoldDays ? kMaxHoldDays : n;
}

std::int64_t deposit_price_hold_days(const shop_settings::ShopSettings& shop) noexcept {
    const auto& stored = shop.stored(shop_settings::Text::deposit_price_hold_days);
    return price_hold_days_from(stored ? std::optional<std::string_view>(*stored) : std::nullopt);
}

std::int64_t deposit_price_hold_days(db::Pool& pool) noexcept {
    return deposit_price_hold_days(shop_settings::ShopSettings::read(pool));
}

std::optional<double> deposit_unit_factor(db::Session& db, std::string_view product_id, std::string_view unit) {
    const std::string_view name = core::trim_unicode_space(unit);
    if (name.empty()) return 1.0;
    // A missing product is not an error: the lookup goes on to product_units.
    auto product = db.query_opt(kDepositsProductUnit, product_id);
    if (product) {
        auto base = product->get<std::optional<std::string>>(0);
        if (base && core::trim_unicode_space(*base) == name) return 1.0;
    }
    auto row = db.query_opt(kDepositsUnitFactor, product_id, name);
    if (!row) return std::nullopt;
    auto factor = row->get<std::optional<double>>(0);
    // The negated test also rejects NaN, which a plain <= 0 would let through.
    if (!factor || !(*factor > 0)) return std::nullopt;
    return *factor;
}

std::vector<std::optional<double>>
deposit_unit_factors(db::Session& db, const std::vector<std::pair<std::string, std::string>>& product_units) {
    // Slots start empty, so a pair with no positive factor stays that way without further
    // handling.
    std::vector<std::optional<double>> out(product_units.size());
    std::vector<std::string> products, units;
    std::vector<std::int64_t> at;
    for (std::size_t i = 0; i < product_units.size(); ++i) {
        const std::string_view name = core::trim_unicode_space(product_units[i].second);
        if (name.empty()) {
            out[i] = 1.0;
            continue;
        }
        products.push_back(product_units[i].first);
        units.push_back(std::string(name));
        // Blank units are left out of the query, so positions in the arrays differ from those in
        // the input. For units "", "box", the single row sent carries index 1.
        at.push_back(static_cast<std::int64_t>(i));
    }
    if (products.empty()) return out;
    // The base unit first, else the first stored factor of that unit name,
    // exactly as the one-pair read decides.
    for (const auto& r : db.query(kDepositsUnitFactors, products, units, at)) {
        const auto i = static_cast<std::size_t>(r.get<std::int64_t>(0));
        const auto base = r.get<std::optional<std::string>>(1);
        if (base && core::trim_unicode_space(*base) == core::trim_unicode_space(product_units[i].second)) {
            out[i] = 1.0;
            continue;
        }
        const auto factor = r.get<std::optional<double>>(2);
        if (factor && *factor > 0) out[i] = *factor;
    }
    return out;
}

}  // namespace mervane::deposits
