#pragma once
#include <boost/json/value.hpp>
// The one way a sale order comes into being, with all its effects in one
// transaction: the sale route calls it, and so does the conversion of a
// quotation (with its id, and without spending the customer's deposits).
#include <optional>
#include <string>
#include <string_view>

#include "orders/sales/dto.hpp"
#include "orders/sales/sale_rules.hpp"
#include "platform/shop_settings/shop_settings.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::sales_api {

// The sale route's method and path: its declaration (routes.cpp) is spelt
// from them, and a new order is recorded in the audit log as made through it,
// also when a quotation's conversion makes it.
inline constexpr std::string_view kCreateSaleMethod = "POST";
inline constexpr std::string_view kCreateSalePath = "/api/sales";

struct CreatedSaleOrder {
    std::string id;
    std::string order_no;
    boost::json::value answer;  // the route's answer, read before the commit
};

// Commits the order or throws its AppError with nothing written. `shop`: the
// settings the request read once; every rule of the save takes them from it.
CreatedSaleOrder create_sale_order_tx(const state::AppState& st, const shop_settings::ShopSettings& shop,
                                      const std::string& user_id, CreateSaleOrderRequest req,
                                      const SaleConfirmFlags& flags, const std::optional<std::string>& quotation_id,
                                      bool apply_deposits);

}  // namespace mervane::handlers::sales_api
