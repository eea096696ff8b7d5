#pragma once
// How the shop costs its stock: one average per warehouse or one per product
// company-wide, and by which method. Both are read afresh on every call, on
// the caller's connection (inside its transaction), so a scope saved a moment
// ago decides the very next lock and recompute. Reading never fails: any
// problem reads as the defaults, per-warehouse and moving average.
#include <string>
#include <string_view>

namespace mervane::db {
class Session;
}

namespace mervane::shop_settings {

enum class CostScope { Warehouse, Company };
enum class CostMethod { Moving, Monthly, Specific };

// Exactly "company" once white space is trimmed at both ends (case-sensitive).
bool is_company_scope_text(std::string_view text) noexcept;
// Trimmed "monthly" or "specific"; anything else, "average" included, is Moving.
CostMethod parse_cost_method(std::string_view text) noexcept;

// True under company-wide costing (setting cost_scope).
bool company_cost_scope(db::Session& db) noexcept;
CostScope configured_cost_scope(db::Session& db) noexcept;
// Setting cost_method.
CostMethod configured_cost_method(db::Session& db) noexcept;

}  // namespace mervane::shop_settings
