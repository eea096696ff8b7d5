/*
 * Ranks role keys and derives from the ranks who counts as a peer or superior and which roles a
 * caller may hand out.
 */
#include "people/permissions/role_keys.hpp"

namespace mervane::permissions {

bool is_owner_or_admin_role(std::string_view role) noexcept { return role == kOwnerRole || role == kAdminRole; }

int role_rank(std::string_view role) noexcept {
    if (role == kOwnerRole) return 4;
    if (role == kAdminRole) return 3;
    if (role == "chief_accountant" || role == "deputy_manager") return 2;
    return 1;
}

bool is_peer_or_higher_role(std::string_view actor_role, std::string_view target_role) noexcept {
    const int actor = role_rank(actor_role);
    const int target = role_rank(target_role);
    // chief_accountant and deputy_manager tie at 2, so each is the other's peer; two different
    // custom roles tie at 1 and are not.
    return target > actor || actor_role == target_role || (target == actor && actor >= 2);
}

bool may_assign_role(std::string_view caller_role, std::string_view role) noexcept {
    if (caller_role == kOwnerRole) return true;
    if (is_owner_or_admin_role(role)) return false;
    return role_rank(role) < role_rank(caller_role);
}

}  // namespace mervane::permissions
