#pragma once
// SQL of the alert routes, each statement named (db::NamedStatement).
#include <cstdint>
#include <optional>
#include <string>

#include "platform/db/result.hpp"

namespace mervane::db {
class Pool;
class Session;
}  // namespace mervane::db

namespace mervane::handlers::alerts_api::queries {

// Active products below their minimum stock, the largest shortage first.
db::Result low_stock_products(db::Pool& pool);
// Lots holding stock that expire by `until`, with their days left from `now`.
db::Result expiring_lots(db::Pool& pool, std::int64_t now, std::int64_t until);
// Active customers (of `own_id` only, when given) whose latest order is
// before `cut_off`, the longest silent first, at most 200.
db::Result inactive_customers(db::Pool& pool, std::int64_t cut_off, const std::optional<std::string>& own_id);

}  // namespace mervane::handlers::alerts_api::queries
