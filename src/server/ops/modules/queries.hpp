#pragma once
// SQL of the module routes.
#include <optional>
#include <string>

namespace mervane::db {
class Pool;
}

namespace mervane::handlers::module_ops_api::queries {

// The user's role and whether the account is active, as stored now; either
// may be null; nothing for a user gone.
struct StoredUserRole {
    std::optional<std::string> role;
    std::optional<bool> is_active;
};
std::optional<StoredUserRole> read_user_role(db::Pool& pool, const std::string& user_id);

}  // namespace mervane::handlers::module_ops_api::queries
