#pragma once
// The stock on hand of one warehouse at a cut-off instant, per product with
// its lots: the ledger of that warehouse replayed up to the cut-off (from its
// month set on), products named in one more statement.
#include <boost/json/array.hpp>

#include <cstdint>
#include <string_view>

namespace mervane::db {
class Pool;
}

namespace mervane::handlers::stock_adjustments_api {

// Products whose total is above 1e-9, in product-code order; each with
// avg_cost, lots (avg_cost, lot_serial, quantity), product_code, product_id,
// product_name, quantity and unit. `now` bounds the month sets it makes.
// Failures are internal errors.
boost::json::array on_hand_as_of(db::Pool& pool, std::string_view warehouse_id, std::int64_t cutoff, std::int64_t now);

// Every avg_cost, of the products and of their lots, becomes null.
void strip_on_hand_costs(boost::json::array& products);

}  // namespace mervane::handlers::stock_adjustments_api
