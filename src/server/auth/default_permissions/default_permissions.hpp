#pragma once
// The built-in roles and the default grants the permission steps seed and
// move databases to, kept with those steps. The first defaults are what older
// releases seeded; the current defaults are what the one-shot permission
// migrations move databases to, and what the rights check
// (people/permissions) reads as a built-in role's defaults. Lists keep the
// order of the feature catalogue.
#include <span>
#include <string_view>

namespace mervane::default_permissions {

struct BuiltinRole {
    std::string_view key;
    std::string_view label;
};

// All seven, in creation order: the first five come from the roles script at
// every start, the last two once from the perm_roles_v4 migration.
std::span<const BuiltinRole> builtin_roles();
// The two roles perm_roles_v4 adds: chief_accountant, deputy_manager.
std::span<const BuiltinRole> added_builtin_roles();

struct RoleFeatures {
    std::string_view role;
    std::span<const std::string_view> features;
};

// First defaults: accountant, sales, warehouse.
std::span<const RoleFeatures> seed_role_features();
// Current defaults: accountant, sales, warehouse, chief_accountant, deputy_manager.
std::span<const RoleFeatures> default_role_features();

// The current default list of exactly this role key (byte for byte); empty
// for any other key, owner and admin included.
std::span<const std::string_view> default_features_for_role(std::string_view role);

}  // namespace mervane::default_permissions
