#pragma once
// SQL of the per-order and per-line sales listings, each statement named
// (db::NamedStatement), and the start page's reads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/result.hpp"
#include "platform/db/side_read.hpp"

namespace mervane::db {
class Pool;
class Session;
}  // namespace mervane::db

namespace mervane::handlers::reports_api::queries {

// The cash book's balance before `from`, of one account or of all of them; 0
// for an account that does not exist. A failed read throws.
double cash_opening_balance(db::Pool& pool, const std::optional<std::string>& account, std::int64_t from);

// The P&L's cost of the lines sold dated $1..$2.
const std::string& pnl_line_cost_sql();
// The P&L's sum of `value` over the movements of the `kinds` ("('a', 'b')")
// whose document is dated $1..$2.
std::string pnl_movement_sum_sql(std::string_view kinds, std::string_view value);

// Profit per order dated from..to, the latest first, at most `limit`.
db::Result pnl_by_order(db::Session& db, std::int64_t from, std::int64_t to, std::int64_t limit);

// Which sale lines the sales detail lists: each given field must match.
struct SalesDetailFilter {
    std::optional<std::string> own_employee_id;  // the user's own orders only
    std::optional<std::string> customer_id;
    std::optional<std::string> employee_id;
    std::optional<std::string> product_id;
};
// The sale lines dated from..to under `filter`, the latest first, at most `limit`.
db::Result sales_detail(db::Session& db, const SalesDetailFilter& filter, std::int64_t from, std::int64_t to,
                        std::int64_t limit);

// The start page's reads, each a text with its bound values, to be run
// together in one snapshot (db::run_in_one_snapshot). Every figure is summed
// in numeric and clamped to the largest double. With `own_employee_id`, of
// that seller's own orders and customers only.
//
// What the customers owe, each customer's debt counted above zero only.
db::Statement dashboard_receivable(const std::optional<std::string>& own_employee_id);
// What is owed to the suppliers, likewise.
db::Statement dashboard_payable();
// The money in every cash and bank account.
db::Statement dashboard_cash_on_hand();
// The stock at its average cost.
db::Statement dashboard_inventory_value();
// The revenue of [from, to]: the orders of the range, the ky_tra cuts moved
// to the returns' own dates.
db::Statement dashboard_revenue(std::int64_t from, std::int64_t to, const std::optional<std::string>& own_employee_id);
// The number of orders dated [from, to].
db::Statement dashboard_order_count(std::int64_t from, std::int64_t to,
                                    const std::optional<std::string>& own_employee_id);
// The five customers of the most revenue since `from`, equal ones by id.
db::Statement dashboard_top_customers(std::int64_t from, const std::optional<std::string>& own_employee_id);
// The five products of the most revenue since `from`, their quantities in
// base units, equal ones by id.
db::Statement dashboard_top_products(std::int64_t from, const std::optional<std::string>& own_employee_id);

}  // namespace mervane::handlers::reports_api::queries
