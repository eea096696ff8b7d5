#pragma once
// SQL of the active-switch routes, each statement named (db::NamedStatement).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/result.hpp"

namespace mervane::db {
class Pool;
class Session;
}  // namespace mervane::db

namespace mervane::handlers::active_toggle_api::queries {

// The user's role; nothing for an unknown user.
std::optional<db::Row> user_role(db::Session& s, std::string_view user_id);
// Switches a customer in `own_id`'s charge; the rows changed (0: none such
// in that charge).
std::int64_t set_own_customer_active(db::Session& s, bool is_active, std::int64_t now, const std::string& id,
                                     const std::string& own_id);
// Switches a row of `table` (a name from the fixed list of toggled tables),
// stamping updated_at when the table has one; the rows changed.
std::int64_t set_active(db::Session& s, std::string_view table, bool has_updated_at, bool is_active, std::int64_t now,
                        const std::string& id);
// Signs the user out everywhere.
void end_user_sessions(db::Session& s, const std::string& user_id);

}  // namespace mervane::handlers::active_toggle_api::queries
