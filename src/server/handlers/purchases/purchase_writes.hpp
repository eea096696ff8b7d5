#pragma once
// The four writes of a purchase order, each one transaction that either
// completes or leaves nothing behind. Each answers the JSON the route sends.
#include <string>
#include <string_view>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "handlers/purchases/dto.hpp"

namespace mervane::db {
class Pool;
class Session;
}  // namespace mervane::db

namespace mervane::handlers::purchases_api {

boost::json::object create_purchase_order_tx(db::Pool& pool, const std::string& user_id,
                                             CreatePurchaseOrderRequest req);
boost::json::object update_purchase_order_tx(db::Pool& pool, const std::string& user_id, const std::string& id,
                                             const boost::json::value& body);
boost::json::object delete_purchase_order_tx(db::Pool& pool, const std::string& user_id, const std::string& id);
boost::json::object change_purchase_vat_method(db::Pool& pool, const std::string& user_id, const std::string& id,
                                               const boost::json::value& body);

// Shared by create and the full rewrite.
struct PricedPurchaseLine {
    CreatePurchaseItemRequest line;  // normalised
    std::string warehouse_id;        // the line warehouse
    double net = 0;
    double vat_amount = 0;
    double line_total = 0;
    std::int32_t sort_order = 0;
    double unit_cost = 0;  // purchase unit cost per line unit
    double base_qty = 0;
};

}  // namespace mervane::handlers::purchases_api
