#pragma once
// Role keys as every permission decision reads them: compared exactly and
// case-sensitively ("Admin" is an ordinary role), never taken from a token.
#include <string_view>

namespace mervane::permissions {

inline constexpr std::string_view kOwnerRole = "owner";
inline constexpr std::string_view kAdminRole = "admin";

// True exactly for "owner" and "admin", the two roles that hold every right
// without any row in role_permissions.
bool is_owner_or_admin_role(std::string_view role) noexcept;

// 4 owner, 3 admin, 2 chief_accountant and deputy_manager, 1 every other key
// (the other built-in roles and every custom role).
int role_rank(std::string_view role) noexcept;

// True when the target role ranks above the acting role, when both are the
// same key, or when both rank equally at 2 or above: an actor below owner and
// admin may not act on such an account or hand out such a role.
bool is_peer_or_higher_role(std::string_view actor_role, std::string_view target_role) noexcept;

// Whether a caller of this role may give an account the role: the owner any
// role; owner and admin roles nobody else; everyone else only roles ranked
// strictly below their own. Custom roles all rank 1, so a rank-1 caller hands
// out none: a custom role may carry more rights than the caller's own.
bool may_assign_role(std::string_view caller_role, std::string_view role) noexcept;

}  // namespace mervane::permissions
