/*
 * Turns the stored cost_scope and cost_method texts into enums. The text is read on the caller's
 * session, and a missing one is parsed as empty, which gives the default.
 */
#include "platform/shop_settings/cost_settings.hpp"

#include "platform/core/unicode_space.hpp"
#include "platform/db/session.hpp"
#include "platform/shop_settings/shop_settings.hpp"

namespace mervane::shop_settings {

bool is_company_scope_text(std::string_view text) noexcept { return core::trim_unicode_space(text) == "company"; }

CostMethod parse_cost_method(std::string_view text) noexcept {
    auto t = core::trim_unicode_space(text);
    if (t == "monthly") return CostMethod::Monthly;
    if (t == "specific") return CostMethod::Specific;
    return CostMethod::Moving;
}

bool company_cost_scope(db::Session& db) noexcept {
    return is_company_scope_text(
        shop_settings::stored_text(db, shop_settings::Text::cost_scope).value_or(std::string()));
}

CostScope configured_cost_scope(db::Session& db) noexcept {
    return company_cost_scope(db) ? CostScope::Company : CostScope::Warehouse;
}

// The settings table's default "average" is not applied here; it would parse to Moving just as the
// empty text does.
CostMethod configured_cost_method(db::Session& db) noexcept {
    return parse_cost_method(shop_settings::stored_text(db, shop_settings::Text::cost_method).value_or(std::string()));
}

}  // namespace mervane::shop_settings
