#pragma once
// SQL of the code rename routes, each statement named (db::NamedStatement).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/result.hpp"

namespace mervane::db {
class Pool;
class Session;
}  // namespace mervane::db

namespace mervane::handlers::rename_codes_api::queries {

// The user's role (null when the row has none); nothing for an unknown user.
std::optional<db::Row> user_role(db::Pool& pool, const std::string& user_id);
// Gives the row the new code, by the route's handler name
// ("rename_customer_code", ...), stamping updated_at where the table keeps
// one; the rows changed.
std::int64_t set_code(db::Pool& pool, std::string_view handler, const std::string& code, std::int64_t now,
                      const std::string& id);

}  // namespace mervane::handlers::rename_codes_api::queries
