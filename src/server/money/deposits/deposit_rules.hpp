#pragma once
// Rules of customer deposits shared by the sale code and the migrations: how
// long a deposit holds its prices, and how a unit of a product converts to its
// base unit for deposit quantities.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mervane::shop_settings {
class ShopSettings;
}
namespace mervane::db {
class Pool;
class Session;
}  // namespace mervane::db

namespace mervane::deposits {

// Days of the setting deposit_price_hold_days from its stored text: the
// trimmed text as a whole number with an optional sign, at most 3650; 60 when
// absent, not a whole number, or below 1.
std::int64_t price_hold_days_from(std::optional<std::string_view> stored);

// The same from the settings the caller read for its request.
std::int64_t deposit_price_hold_days(const shop_settings::ShopSettings& shop) noexcept;
// The same read from app_config, for the start-up backfill; a failed read
// also gives 60. Never throws.
std::int64_t deposit_price_hold_days(db::Pool& pool) noexcept;

// Factor of `unit` (trimmed) to the product's base unit: 1 for a blank unit or
// the base unit itself, else the positive conversion_factor of that unit in
// product_units; nothing when the unit is unknown or its factor is not
// positive. Throws db::Error.
std::optional<double> deposit_unit_factor(db::Session& db, std::string_view product_id, std::string_view unit);
// The same factor for many (product, unit) pairs in one read, in their order.
std::vector<std::optional<double>>
deposit_unit_factors(db::Session& db, const std::vector<std::pair<std::string, std::string>>& product_units);

}  // namespace mervane::deposits
