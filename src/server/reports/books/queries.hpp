#pragma once
// SQL of the per-order and per-line sales listings, each statement named
// (db::NamedStatement).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/result.hpp"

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

}  // namespace mervane::handlers::reports_api::queries
