/*
 * Reads one user's role and active flag by id with a single named statement, on a session acquired
 * from the pool just for that query.
 */
#include "ops/modules/queries.hpp"

#include <string_view>

#include "platform/db/pool.hpp"
#include "platform/db/named_statement.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::module_ops_api::queries {

namespace {

constexpr db::NamedStatement kReadUserRole{"modules.read_user_role",
                                           "SELECT role, is_active FROM local_users WHERE id = $1"};

}  // namespace

std::optional<StoredUserRole> read_user_role(db::Pool& pool, const std::string& user_id) {
    const auto row = pool.acquire().query_opt(kReadUserRole, user_id);
    if (!row) return std::nullopt;
    // Indexes 0 and 1 follow the SELECT list's order, so change both together; a NULL column
    // becomes an empty member, distinct from the missing row above.
    return StoredUserRole{row->get<std::optional<std::string>>(0), row->get<std::optional<bool>>(1)};
}

}  // namespace mervane::handlers::module_ops_api::queries
