/*
 * Runs the role lookup, the flag updates and the session removal behind the active switch.
 * Statements that never vary are constants; the updates are built on each call because their table
 * or condition differs, with values still bound as parameters. Rights are not checked here:
 * callers do that first.
 */
#include "masters/active_toggle/queries.hpp"

#include <fmt/format.h>

#include "people/permissions/sales_scope.hpp"
#include "platform/db/named_statement.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::active_toggle_api::queries {

namespace {

constexpr db::NamedStatement kToggleUserRole{"active_toggle.user_role", "SELECT role FROM local_users WHERE id = $1"};
constexpr db::NamedStatement kEndUserSessions{"active_toggle.end_user_sessions",
                                              "DELETE FROM local_sessions WHERE user_id = $1"};

}  // namespace

std::optional<db::Row> user_role(db::Session& s, std::string_view user_id) {
    return s.query_opt(kToggleUserRole, user_id);
}

std::int64_t set_own_customer_active(db::Session& s, bool is_active, std::int64_t now, const std::string& id,
                                     const std::string& own_id) {
    // The inner format fills the slot of the scope condition with 4, the position of own_id among
    // the bound values. The table carries the alias c for that condition.
    const std::string sql = fmt::format(
        "UPDATE customers c SET is_active = $1, updated_at = $2 WHERE c.id = $3 AND {}",
        fmt::format(fmt::runtime(permissions::sales_scope_condition(permissions::SalesRecord::customer)), 4));
    return s.exec(db::NamedStatement::shaped("active_toggle.set_own_customer_active", sql), is_active, now, id, own_id);
}

std::int64_t set_active(db::Session& s, std::string_view table, bool has_updated_at, bool is_active, std::int64_t now,
                        const std::string& id) {
    // Without the stamp the id moves from $3 to $2 and `now` goes unused, so each form has its own
    // statement name and its own list of values.
    if (has_updated_at) {
        const std::string sql = fmt::format("UPDATE {} SET is_active = $1, updated_at = $2 WHERE id = $3", table);
        return s.exec(db::NamedStatement::shaped("active_toggle.set_active_stamped", sql), is_active, now, id);
    }
    const std::string sql = fmt::format("UPDATE {} SET is_active = $1 WHERE id = $2", table);
    return s.exec(db::NamedStatement::shaped("active_toggle.set_active", sql), is_active, id);
}

void end_user_sessions(db::Session& s, const std::string& user_id) { s.exec(kEndUserSessions, user_id); }

}  // namespace mervane::handlers::active_toggle_api::queries
