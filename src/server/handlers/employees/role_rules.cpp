/*
 * Ranks roles and builds the assignment and editing rules on those ranks, while the feature check
 * reads the account and then its role's grant from the database.
 */
#include "handlers/employees/role_rules.hpp"

#include "db/pool.hpp"
#include "db/result.hpp"
#include "db/session.hpp"

namespace mervane::handlers::employees {

int role_rank(std::string_view role) noexcept {
    if (role == "owner") return 4;
    if (role == "admin") return 3;
    if (role == "chief_accountant" || role == "deputy_manager") return 2;
    return 1;
}

bool is_owner_or_admin_role(std::string_view role) noexcept { return role == "owner" || role == "admin"; }

bool is_peer_or_higher_role(std::string_view acting, std::string_view target) noexcept {
    const int a = role_rank(acting);
    const int t = role_rank(target);
    // The equal-rank test starts at 2, so a chief_accountant and a deputy_manager are peers, while
    // two different custom roles at rank 1 are not.
    return t > a || acting == target || (t == a && a >= 2);
}

bool may_assign_role(std::string_view caller_role, std::string_view role) noexcept {
    if (caller_role == "owner") return true;
    if (is_owner_or_admin_role(role)) return false;
    // An admin (3) may hand out deputy_manager (2), but a deputy_manager may not.
    return role_rank(role) < role_rank(caller_role);
}

bool has_feature(db::Pool& pool, std::string_view user_id, std::string_view feature) {
    auto user = pool.acquire().query_opt("SELECT role, is_active FROM local_users WHERE id = $1", user_id);
    if (!user || !user->get<bool>(1)) return false;
    auto role = user->get<std::string>(0);
    if (is_owner_or_admin_role(role)) return true;
    auto grant = pool.acquire().query_opt("SELECT allowed FROM role_permissions WHERE role = $1 AND feature = $2", role,
                                          feature);
    // No row for the role and feature means no right.
    return grant && grant->get<bool>(0);
}

}  // namespace mervane::handlers::employees
