#pragma once
// Pricing a sale line in any unit of a product: a unit's conversion factor,
// and the price the product was last sold at, converted into the unit asked.
// A price in unit U becomes a price in unit V as price ÷ factor(U) × factor(V).
#include <optional>
#include <string_view>

namespace mervane::db {
class Pool;
}

namespace mervane::sale_prices {

// Base units in one `unit_name` of the product (exact name); 1 when the
// product has no such line with a factor above 0. A failed read throws
// db::Error.
double unit_conversion_factor(db::Pool& pool, std::string_view product_id, std::string_view unit_name);

// The latest sale of the product (to `customer_id` when given; latest by
// document date, then by when the row was written), as a price in the unit
// whose factor is `unit_factor`: a sale recorded in exactly `unit` wins and
// is answered as recorded; otherwise the latest sale in any unit, converted.
// Nothing when there is no sale. A failed read throws db::Error.
std::optional<double> last_sale_price(db::Pool& pool, std::string_view product_id,
                                      std::optional<std::string_view> customer_id, std::optional<std::string_view> unit,
                                      double unit_factor);

// The latest sale of the product (to `customer_id` when given) recorded in
// exactly `unit`, as recorded; nothing when none was. A failed read throws
// db::Error.
std::optional<double> last_sale_price_in_unit(db::Pool& pool, std::string_view product_id,
                                              std::optional<std::string_view> customer_id, std::string_view unit);

}  // namespace mervane::sale_prices
