/*
 * Reads and writes the roles and role_permissions tables, and counts the accounts that hold a
 * role, through named statements run on the caller's session. None of the functions begins or
 * commits a transaction, so a caller that needs several of them to stand or fall together must
 * pass a session already inside one. Rows are read by column position, which ties each reader to
 * the column order of its SELECT. A missing role comes back from relabel_role and lock_role as an
 * empty optional, not as an error.
 */
#include "people/roles/queries.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "platform/db/named_statement.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::permissions_api::queries {

namespace {

constexpr db::NamedStatement kRolesAllGrants{
    "roles.all_grants", "SELECT role, feature, allowed, can_add, can_edit, can_delete FROM role_permissions"};
constexpr db::NamedStatement kRolesAllRoles{"roles.all_roles",
                                            "SELECT key, label, is_system FROM roles ORDER BY is_system DESC, label"};
// $1 to $6 are parallel arrays with one element per grant, which unnest turns back into rows; $7
// is a single time stamped on all of them. The arrays must be equally long, since unnest fills a
// shorter one with NULL.
constexpr db::NamedStatement kRolesUpsertGrants{
    "roles.upsert_grants",
    "INSERT INTO role_permissions(role, feature, allowed, can_add, can_edit, can_delete, updated_at) "
    "SELECT r, f, v::boolean, a::boolean, e::boolean, d::boolean, $7 "
    "FROM unnest($1::text[], $2::text[], $3::text[], $4::text[], $5::text[], $6::text[]) AS t(r, f, v, a, e, d) "
    "ON CONFLICT (role, feature) DO UPDATE SET allowed = EXCLUDED.allowed, can_add = EXCLUDED.can_add, "
    "can_edit = EXCLUDED.can_edit, can_delete = EXCLUDED.can_delete, updated_at = EXCLUDED.updated_at"};
// is_system is fixed to FALSE, so a system role cannot be made this way. No grant rows are written
// with the role.
constexpr db::NamedStatement kRolesInsertRole{
    "roles.insert_role", "INSERT INTO roles(key, label, is_system, created_at) VALUES ($1, $2, FALSE, $3)"};
constexpr db::NamedStatement kRolesRelabelRole{"roles.relabel_role",
                                               "UPDATE roles SET label = $1 WHERE key = $2 RETURNING is_system"};
constexpr db::NamedStatement kRolesLockRole{"roles.lock_role", "SELECT is_system FROM roles WHERE key = $1 FOR UPDATE"};
constexpr db::NamedStatement kRolesCountRoleUsers{"roles.count_role_users",
                                                  "SELECT COUNT(*) FROM local_users WHERE role = $1"};
constexpr db::NamedStatement kRolesDeleteRole{"roles.delete_role", "DELETE FROM role_permissions WHERE role = $1"};
constexpr db::NamedStatement kRolesDeleteRole2{"roles.delete_role_2", "DELETE FROM roles WHERE key = $1"};

}  // namespace
namespace {

// Booleans travel as text arrays ("t"/"f") and are cast back in SQL.
std::string flag(bool b) { return b ? "t" : "f"; }

// A stored value that is not a readable boolean shows as false.
bool flag_at(const db::Row& row, int col) { return row.get<std::optional<bool>>(col).value_or(false); }

}  // namespace

std::vector<GrantRow> all_grants(db::Session& s) {
    std::vector<GrantRow> out;
    for (auto row : s.query(kRolesAllGrants)) {
        GrantRow g;
        g.role = row.get<std::string>(0);
        g.feature = row.get<std::string>(1);
        // The one stored column fills both fields; on the way back, upsert_grants writes it from
        // can_view alone.
        g.allowed = g.can_view = flag_at(row, 2);
        g.can_add = flag_at(row, 3);
        g.can_edit = flag_at(row, 4);
        g.can_delete = flag_at(row, 5);
        out.push_back(std::move(g));
    }
    return out;
}

std::vector<RoleRow> all_roles(db::Session& s) {
    std::vector<RoleRow> out;
    // RoleRow starts with the flag, so column 2 is read ahead of the key and the label.
    for (auto row : s.query(kRolesAllRoles))
        out.push_back(RoleRow{row.get<bool>(2), row.get<std::string>(0), row.get<std::string>(1)});
    return out;
}

void upsert_grants(db::Session& s, const std::vector<PermissionEntry>& entries, std::int64_t now) {
    // One statement cannot touch a row twice, so the last entry per pair is
    // kept; the pairs go in key order, so two saves lock their rows in the
    // same order and queue instead of deadlocking.
    std::map<std::pair<std::string, std::string>, const PermissionEntry*> last;
    // The map holds pointers into entries, which outlives it. If clerk/sales comes first with
    // can_edit true and again with false, the second entry replaces the first pointer and a single
    // row with "f" is sent.
    for (const auto& e : entries) last.insert_or_assign({e.role, e.feature}, &e);
    if (last.empty()) return;
    std::vector<std::string> roles, features, view, add, edit, del;
    for (const auto& [key, e] : last) {
        roles.push_back(key.first);
        features.push_back(key.second);
        view.push_back(flag(e->can_view));
        add.push_back(flag(e->can_add));
        edit.push_back(flag(e->can_edit));
        del.push_back(flag(e->can_delete));
    }
    s.exec(kRolesUpsertGrants, roles, features, view, add, edit, del, now);
}

void insert_role(db::Session& s, const std::string& key, const std::string& label, std::int64_t now) {
    s.exec(kRolesInsertRole, key, label, now);
}

// RETURNING lets one statement write the label and show whether a row matched. A system role is
// relabelled too; its flag is only reported.
std::optional<bool> relabel_role(db::Session& s, const std::string& key, const std::string& label) {
    auto row = s.query_opt(kRolesRelabelRole, label, key);
    if (!row) return std::nullopt;
    return row->get<bool>(0);
}

std::optional<bool> lock_role(db::Session& s, const std::string& key) {
    auto row = s.query_opt(kRolesLockRole, key);
    if (!row) return std::nullopt;
    return row->get<bool>(0);
}

// COUNT yields one row even for an unknown key, so query_one has its row and the answer is 0.
std::int64_t count_role_users(db::Session& s, const std::string& key) {
    return s.query_one(kRolesCountRoleUsers, key).get<std::int64_t>(0);
}

// Looks at neither is_system nor the accounts holding the role. lock_role and count_role_users
// give those answers, and asking them in the same transaction keeps the role's row locked until it
// is deleted.
void delete_role(db::Session& s, const std::string& key) {
    s.exec(kRolesDeleteRole, key);
    s.exec(kRolesDeleteRole2, key);
}

}  // namespace mervane::handlers::permissions_api::queries
