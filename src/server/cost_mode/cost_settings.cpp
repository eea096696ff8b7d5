/*
 * Turns two stored settings into the cost scope and the cost method. Each value goes through
 * read_app_config_value and then a parser that trims it and compares it exactly, so a missing or
 * unknown value ends as warehouse scope or moving average.
 */
#include "cost_mode/cost_settings.hpp"

#include "app_settings/readers.hpp"
#include "core/unicode_space.hpp"
#include "db/session.hpp"

namespace mervane::cost_mode {

std::string read_app_config_value(db::Session& db, std::string_view key) noexcept {
    // A settings table we cannot read must not stop a sale: the defaults
    // (per-warehouse, moving average) are the safe reading.
    return app_settings::stored_setting(db, key).value_or(std::string());
}

// Case matters: " company " selects company scope, "Company" does not.
bool is_company_scope_text(std::string_view text) noexcept { return core::trim_unicode_space(text) == "company"; }

// Unknown text is not reported; "Monthly" with a capital also gives Moving.
CostMethod parse_cost_method(std::string_view text) noexcept {
    auto t = core::trim_unicode_space(text);
    if (t == "monthly") return CostMethod::Monthly;
    if (t == "specific") return CostMethod::Specific;
    return CostMethod::Moving;
}

bool company_cost_scope(db::Session& db) noexcept {
    return is_company_scope_text(read_app_config_value(db, "cost_scope"));
}

CostScope configured_cost_scope(db::Session& db) noexcept {
    return company_cost_scope(db) ? CostScope::Company : CostScope::Warehouse;
}

CostMethod configured_cost_method(db::Session& db) noexcept {
    return parse_cost_method(read_app_config_value(db, "cost_method"));
}

}  // namespace mervane::cost_mode
