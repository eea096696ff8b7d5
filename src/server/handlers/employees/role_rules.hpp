#pragma once
// Role ranks and the one feature check the employee routes need. Ranks keep
// employees from acting on, or handing out, roles at or above their own; the
// feature check decides what the employee list and view may show.
#include <string_view>

namespace mervane::db {
class Pool;
}

namespace mervane::handlers::employees {

// "owner" 4, "admin" 3, "chief_accountant" and "deputy_manager" 2, every other
// key 1. Keys compare byte for byte: "Owner" is an ordinary role.
int role_rank(std::string_view role) noexcept;

// Exactly "owner" or "admin".
bool is_owner_or_admin_role(std::string_view role) noexcept;

// True when the target role ranks above the acting role, is the same key, or
// ranks equally at 2 or above: the accounts a manager may not edit.
bool is_peer_or_higher_role(std::string_view acting, std::string_view target) noexcept;

// Whether a caller of this role may give an account the role: the owner any
// role; owner and admin roles nobody else; everyone else only roles ranked
// strictly below their own. Custom roles all rank 1, so a rank-1 caller hands
// out none: a custom role may carry more rights than the caller's own.
bool may_assign_role(std::string_view caller_role, std::string_view role) noexcept;

// The view right of the feature: false for a missing or inactive account
// (owners included); true for an active owner or admin without reading rights;
// otherwise the role's `allowed` flag. Reads on the pool, outside any
// transaction of the caller. Throws the database failure.
bool has_feature(db::Pool& pool, std::string_view user_id, std::string_view feature);

}  // namespace mervane::handlers::employees
