#pragma once
// SQL of the permissions and roles routes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "people/roles/dto.hpp"

namespace mervane::db {
class Session;
}

namespace mervane::handlers::permissions_api::queries {

// Every grant row, in no promised order.
std::vector<GrantRow> all_grants(db::Session& s);
// System roles first, each group by label.
std::vector<RoleRow> all_roles(db::Session& s);

// One batched upsert; when the entries name a (role, feature) pair twice the
// later entry wins, as if they were written one after another.
void upsert_grants(db::Session& s, const std::vector<PermissionEntry>& entries, std::int64_t now);

// Throws db::Error (unique violation when the key exists).
void insert_role(db::Session& s, const std::string& key, const std::string& label, std::int64_t now);
// The role's is_system flag after relabelling, or none when no role has the key.
std::optional<bool> relabel_role(db::Session& s, const std::string& key, const std::string& label);

// The role's is_system flag, its row locked until the transaction ends; none
// when no role has the key.
std::optional<bool> lock_role(db::Session& s, const std::string& key);
// Accounts holding the role, deactivated ones included.
std::int64_t count_role_users(db::Session& s, const std::string& key);
// The role and its grant rows.
void delete_role(db::Session& s, const std::string& key);

}  // namespace mervane::handlers::permissions_api::queries
