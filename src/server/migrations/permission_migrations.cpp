// The default grants of the built-in roles (every start) and the one-shot
// migrations that move older databases from the first defaults to the current
// ones. The one-shot runner (step_forms) takes the lock, checks and writes the
// marker; these functions do only the work inside its transaction.
#include <algorithm>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/default_permissions/default_permissions.hpp"
#include "migrations/migration_error.hpp"
#include "migrations/step_bodies.hpp"
#include "migrations/step_forms.hpp"
#include "platform/db/pool.hpp"

namespace mervane::migrations {
namespace {

constexpr std::string_view kGrantAll =
    "INSERT INTO role_permissions(role, feature, allowed, can_add, can_edit, can_delete, updated_at) "
    "VALUES ($1, $2, TRUE, TRUE, TRUE, TRUE, $3) "
    "ON CONFLICT (role, feature) DO UPDATE SET allowed = TRUE, can_add = TRUE, can_edit = TRUE, "
    "can_delete = TRUE, updated_at = EXCLUDED.updated_at";

constexpr std::string_view kGrantAllIfMissing =
    "INSERT INTO role_permissions(role, feature, allowed, can_add, can_edit, can_delete, updated_at) "
    "VALUES ($1, $2, TRUE, TRUE, TRUE, TRUE, $3) ON CONFLICT (role, feature) DO NOTHING";

// Report-scope keys widen what a role sees in reports; whether a role's rights
// still are the defaults is judged without them. The steps keep their own
// reading of the keys, as they shipped.
using GrantSet = std::set<std::pair<std::string, int>>;  // (feature, action index 0..3)

bool is_report_scope_feature(std::string_view key) noexcept {
    return key == "reports.finance" || key == "reports.all_sales";
}

GrantSet non_report_scope_features(std::span<const std::string_view> keys) {
    GrantSet set;
    for (auto key : keys)
        if (!is_report_scope_feature(key))
            for (int action = 0; action < 4; ++action) set.emplace(std::string(key), action);
    return set;
}

bool contains(std::span<const std::string_view> list, std::string_view key) {
    return std::find(list.begin(), list.end(), key) != list.end();
}

GrantSet grant_set_of(db::Tx& tx, std::string_view role) {
    GrantSet set;
    for (auto row : tx.query("SELECT feature, allowed, can_add, can_edit, can_delete FROM role_permissions "
                             "WHERE role = $1",
                             role)) {
        auto feature = row.get<std::string>(0);
        if (is_report_scope_feature(feature)) continue;
        for (int action = 0; action < 4; ++action)
            if (row.get<bool>(1 + action)) set.emplace(feature, action);
    }
    return set;
}

}  // namespace

void seed_default_permissions(db::Pool& pool) {
    // Counted once, before any insert: a new installation gets the first
    // defaults with every action; on any other database a missing pair comes
    // back with the right to see only, so a role whose actions were narrowed
    // is not widened again.
    const auto count = labelled("Failed to count role_permissions", [&] {
        return pool.acquire().query_one("SELECT COUNT(*) FROM role_permissions").get<std::int64_t>(0);
    });
    const bool full_rights = count == 0;
    const std::int64_t now = unix_now();
    for (const auto& entry : default_permissions::seed_role_features())
        for (auto feature : entry.features)
            labelled("Failed to seed default permission", [&] {
                pool.acquire().exec(
                    "INSERT INTO role_permissions(role, feature, allowed, can_add, can_edit, can_delete, updated_at) "
                    "VALUES ($1, $2, TRUE, $3, $3, $3, $4) ON CONFLICT (role, feature) DO NOTHING",
                    entry.role, feature, full_rights, now);
            });
}

std::vector<std::string> repair_viewonly_permissions(db::Tx& tx, std::int64_t now) {
    // Roles seeded into a non-empty table got the right to see only and could
    // not work at all; give them the full first defaults.
    std::vector<std::string> repaired;
    for (const auto& entry : default_permissions::seed_role_features()) {
        auto row = tx.query_one(
            "SELECT COUNT(*), COALESCE(BOOL_OR(can_add OR can_edit OR can_delete), FALSE) FROM role_permissions "
            "WHERE role = $1",
            entry.role);
        if (row.get<std::int64_t>(0) == 0 || row.get<bool>(1)) continue;
        for (auto feature : entry.features) tx.exec(kGrantAll, entry.role, feature, now);
        repaired.emplace_back(entry.role);
    }
    return repaired;
}

std::vector<std::string> grant_missing_default_permissions(db::Tx& tx, std::int64_t now) {
    std::vector<std::string> changed;
    for (const auto& entry : default_permissions::seed_role_features()) {
        std::int64_t touched = 0;
        for (auto feature : entry.features)
            touched += tx.exec(
                "INSERT INTO role_permissions(role, feature, allowed, can_add, can_edit, can_delete, updated_at) "
                "VALUES ($1, $2, TRUE, TRUE, TRUE, TRUE, $3) "
                "ON CONFLICT (role, feature) DO UPDATE SET allowed = TRUE, can_add = TRUE, can_edit = TRUE, "
                "can_delete = TRUE, updated_at = EXCLUDED.updated_at "
                "WHERE NOT (role_permissions.allowed AND role_permissions.can_add AND role_permissions.can_edit "
                "AND role_permissions.can_delete)",
                entry.role, feature, now);
        if (touched > 0) changed.emplace_back(entry.role);
    }
    return changed;
}

std::vector<std::string> migrate_default_permissions_v3(db::Tx& tx, std::int64_t now) {
    // Only a role whose rights are still exactly a default set is moved; a
    // role a user edited is left as it is.
    std::vector<std::string> migrated;
    std::vector<std::string> already_current;
    for (const auto& entry : default_permissions::seed_role_features()) {
        const auto old_list = entry.features;
        const auto new_list = default_permissions::default_features_for_role(entry.role);
        const GrantSet granted = grant_set_of(tx, entry.role);
        const GrantSet full_old = non_report_scope_features(old_list);
        const GrantSet full_new = non_report_scope_features(new_list);
        if (granted == full_new && granted != full_old) {
            already_current.emplace_back(entry.role);
            for (auto key : new_list)
                if (is_report_scope_feature(key)) tx.exec(kGrantAllIfMissing, entry.role, key, now);
            continue;
        }
        if (granted != full_old) continue;
        for (auto key : old_list)
            if (!contains(new_list, key))
                tx.exec("UPDATE role_permissions SET allowed = FALSE, can_add = FALSE, can_edit = FALSE, "
                        "can_delete = FALSE, updated_at = $3 WHERE role = $1 AND feature = $2",
                        entry.role, key, now);
        bool same_keys = old_list.size() == new_list.size();
        for (auto key : new_list)
            if (!contains(old_list, key)) {
                tx.exec(kGrantAll, entry.role, key, now);
                same_keys = false;
            }
        (same_keys ? already_current : migrated).emplace_back(entry.role);
    }

    // Every other reader of reports may now see the finance reports.
    std::vector<std::string> handled = migrated;
    handled.insert(handled.end(), already_current.begin(), already_current.end());
    tx.exec("INSERT INTO role_permissions(role, feature, allowed, can_add, can_edit, can_delete, updated_at) "
            "SELECT rp.role, 'reports.finance', TRUE, FALSE, FALSE, FALSE, $2 FROM role_permissions rp "
            "WHERE rp.feature = 'reports.read' AND rp.allowed AND rp.role NOT IN ('sales', 'admin', 'owner') "
            "AND NOT (rp.role = ANY($1)) "
            "ON CONFLICT (role, feature) DO NOTHING",
            handled, now);
    return migrated;
}

std::vector<std::string> grant_all_sales_report(db::Tx& tx, std::int64_t now) {
    // Every role known anywhere, also one that only a user account names.
    tx.exec("INSERT INTO role_permissions(role, feature, allowed, can_add, can_edit, can_delete, updated_at) "
            "SELECT r, 'reports.all_sales', TRUE, FALSE, FALSE, FALSE, $1 FROM ("
            "SELECT key AS r FROM roles UNION SELECT role FROM role_permissions UNION SELECT role FROM local_users"
            ") known WHERE r IS NOT NULL AND r NOT IN ('sales', 'owner', 'admin') "
            "ON CONFLICT (role, feature) DO NOTHING",
            now);
    return {};
}

std::vector<std::string> add_builtin_roles_v4(db::Tx& tx, std::int64_t now) {
    std::vector<std::string> added;
    for (const auto& role : default_permissions::added_builtin_roles()) {
        // A role of that key made by a user stays as it is and gets no rights.
        if (tx.exec("INSERT INTO roles(key, label, is_system, created_at) VALUES ($1, $2, TRUE, $3) "
                    "ON CONFLICT (key) DO NOTHING",
                    role.key, role.label, now) == 0)
            continue;
        for (auto feature : default_permissions::default_features_for_role(role.key))
            tx.exec(kGrantAllIfMissing, role.key, feature, now);
        added.emplace_back(role.key);
    }
    tx.exec("UPDATE roles SET label = 'Kế toán viên' WHERE key = 'accountant' AND label = 'Kế toán'");
    return added;
}

}  // namespace mervane::migrations
