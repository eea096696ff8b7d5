/*
 * Finds the latest sale price of a product in price_history and converts it between units by way
 * of the base unit. Both public price lookups go through latest_in_unit for a sale in the exact
 * unit; last_sale_price then falls back to a sale in any unit and divides by that unit's factor.
 * The SQL pieces are shared, so both queries agree on which rows count as sales and which one is
 * the latest.
 */
#include "masters/sale_prices/sale_prices.hpp"

#include <string>

#include "platform/core/unicode_space.hpp"
#include "platform/db/inventory_ledger.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"

namespace mervane::sale_prices {

// Takes a connection of its own, so a caller that still holds one uses two from the pool during
// this call.
double unit_conversion_factor(db::Pool& pool, std::string_view product_id, std::string_view unit_name) {
    auto c = pool.acquire();
    return db::unit_factor(c, product_id, unit_name);
}

namespace {

// The later created_at decides between sales of the same date. The leading space matters, since
// the text is appended directly to a condition.
constexpr std::string_view kLatestSale = " ORDER BY txn_date DESC, created_at DESC LIMIT 1";

// Fixes the placeholder numbers for its callers: $1 is the product and $2 the customer when there
// is one. Without a customer the condition is left out, so sales to anyone count.
std::string sales_of(std::optional<std::string_view> customer_id) {
    return std::string("FROM price_history WHERE product_id = $1 AND txn_type = 'sale'") +
           (customer_id ? " AND customer_id = $2" : "");
}

std::optional<double> latest_in_unit(db::Session& c, std::string_view product_id,
                                     std::optional<std::string_view> customer_id, std::string_view unit) {
    // The unit takes the next free number, $3 after a customer and $2 without one.
    const std::string sql = "SELECT unit_price " + sales_of(customer_id) +
                            (customer_id ? " AND unit = $3" : " AND unit = $2") + std::string(kLatestSale);
    // The number of arguments has to match the placeholders in the text, hence one call for each
    // shape.
    auto row =
        customer_id
            ? c.query_opt(db::NamedStatement::shaped("sale_prices.latest_in_unit", sql), product_id, *customer_id, unit)
            : c.query_opt(db::NamedStatement::shaped("sale_prices.latest_in_unit", sql), product_id, unit);
    if (!row) return std::nullopt;
    return row->get<double>(0);
}

}  // namespace

std::optional<double> last_sale_price_in_unit(db::Pool& pool, std::string_view product_id,
                                              std::optional<std::string_view> customer_id, std::string_view unit) {
    auto c = pool.acquire();
    return latest_in_unit(c, product_id, customer_id, unit);
}

std::optional<double> last_sale_price(db::Pool& pool, std::string_view product_id,
                                      std::optional<std::string_view> customer_id, std::optional<std::string_view> unit,
                                      double unit_factor) {
    // Declared outside the block so that the price and its unit outlive the connection; the unit
    // is held as a string of its own.
    std::optional<std::pair<double, std::string>> latest;
    {
        // Given back before the factor is read on a connection of its own.
        auto c = pool.acquire();
        const std::string base = sales_of(customer_id);
        // A sale in the very unit asked for needs no conversion at all.
        if (unit)
            if (auto p = latest_in_unit(c, product_id, customer_id, *unit)) return p;
        // Reached when no unit was asked for or none of the sales carries it. The unit is read
        // along with the price because the conversion starts from it.
        const std::string sql = "SELECT unit_price, unit " + base + std::string(kLatestSale);
        auto row = customer_id ? c.query_opt(db::NamedStatement::shaped("sale_prices.latest_sale", sql), product_id,
                                             *customer_id)
                               : c.query_opt(db::NamedStatement::shaped("sale_prices.latest_sale", sql), product_id);
        if (!row) return std::nullopt;
        latest.emplace(row->get<double>(0), row->get<std::string>(1));
    }
    // The stored unit is trimmed only here; the exact match above compares it as written. A sale
    // in " Thùng " therefore misses a request for "Thùng" but still gets that unit's factor.
    const double factor = unit_conversion_factor(pool, product_id, core::trim_unicode_space(latest->second));
    // 120000 per Thùng of 24, asked per Hộp with factor 1, gives 120000 / 24 × 1 = 5000. The
    // divisor is not 0, because a unit without a factor above 0 counts as 1.
    return latest->first / factor * unit_factor;
}

}  // namespace mervane::sale_prices
