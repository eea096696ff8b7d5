// The unit price proposed for a product on a sale line.
#include <cmath>

#include "auth/current_user.hpp"
#include "masters/products/dto.hpp"
#include "masters/products/handlers.hpp"
#include "masters/sale_prices/sale_prices.hpp"
#include "people/permissions/sales_scope.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/json_number.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "platform/shop_settings/shop_settings.hpp"

namespace mervane::handlers::products_api {

using core::AppError;

namespace {

constexpr db::NamedStatement kProductsUnitLinePrice{
    "products.unit_line_price",
    "SELECT unit_price FROM product_units WHERE product_id = $1 AND unit_name = $2 AND unit_price > 0 LIMIT 1"};
constexpr db::NamedStatement kProductsDefaultPrice{"products.default_price",
                                                   "SELECT default_price FROM products WHERE id = $1"};

std::optional<std::string> suggested_price_input(const std::optional<std::string>& v) {
    if (!v) return std::nullopt;
    auto t = core::trimmed(*v);
    if (t.empty()) return std::nullopt;
    return t;
}

http::Response suggested_price_answer(double price, std::string source) {
    return http::json_response(SuggestedPriceAnswer{SuggestedPrice{core::finite_or_none(price), std::move(source)}});
}

}  // namespace

// GET /api/products/:id/suggested-price. Tried in order: the last price sold
// to this customer, the last sold to anyone (only when prices are not kept
// per customer), the unit's own price, the default price scaled to the unit.
// A unit with a price of its own (a carton of 48 at 1.450.000) is never
// priced from a sale in another unit: 48 boxes at the box price is not what
// the carton sells for. Only the customer's sales in that very unit come
// before its own price.
http::Response get_suggested_price(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    auto q = http::query_params<SuggestedPriceQuery>(req);
    const bool by_customer =
        shop_settings::ShopSettings::read(*st.pool).on(shop_settings::Flag::price_suggest_by_customer);
    auto customer = suggested_price_input(q.customer_id);
    // A colleague's customer counts as no customer: what they were sold at is
    // the colleague's to know.
    if (customer) {
        auto c = st.pool->acquire();
        if (!permissions::SalesScope::of(*st.pool, user.id())
                 .may_name(c, permissions::SalesRecord::customer, *customer))
            customer.reset();
    }
    const auto unit = suggested_price_input(q.unit);
    std::optional<std::string_view> unit_view;
    if (unit) unit_view = *unit;
    const double factor = unit ? sale_prices::unit_conversion_factor(*st.pool, id, *unit) : 1.0;
    std::optional<double> own_price;
    if (unit) {
        auto c = st.pool->acquire();
        auto row = c.query_opt(kProductsUnitLinePrice, id, *unit);
        if (row) own_price = row->get<double>(0);
    }
    auto last_price = [&](std::optional<std::string_view> who) {
        return own_price ? sale_prices::last_sale_price_in_unit(*st.pool, id, who, *unit)
                         : sale_prices::last_sale_price(*st.pool, id, who, unit_view, factor);
    };

    if (customer)
        if (auto p = last_price(std::string_view(*customer))) return suggested_price_answer(*p, "this_customer");
    if (!by_customer)
        if (auto p = last_price(std::nullopt)) return suggested_price_answer(*p, "any_customer");
    if (own_price) return suggested_price_answer(*own_price, "product_unit");
    auto c = st.pool->acquire();
    auto row = c.query_opt(kProductsDefaultPrice, id);
    const double base = row ? row->get<std::optional<double>>(0).value_or(0.0) : 0.0;
    return suggested_price_answer(base * factor, "default");
}

}  // namespace mervane::handlers::products_api
