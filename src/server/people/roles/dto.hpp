#pragma once
// Request and answer records of the permissions and roles routes. Answers are
// wrapped in {"data": …}; their members are declared in ascending name order,
// the order the client reads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/json_codec.hpp"
#include "platform/core/record.hpp"

namespace mervane::handlers::permissions_api {

struct CreateRoleBody {
    std::string key;
    std::string label;
};
MERVANE_RECORD(CreateRoleBody, (key, label))

struct UpdateRoleBody {
    std::string label;
};
MERVANE_RECORD(UpdateRoleBody, (label))

// One role's rights on one feature. The view right also comes as `allowed`
// (the stored column's name); the other rights may be left out, but null is
// refused like any value that is not a boolean.
struct PermissionEntry {
    std::string role;
    std::string feature;
    bool can_view = false;
    bool can_add = false;
    bool can_edit = false;
    bool can_delete = false;
};
MERVANE_RECORD(PermissionEntry, (role, feature, can_view, can_add, can_edit, can_delete))
constexpr core::MemberRule mervane_member_rule(const PermissionEntry*, std::string_view member) {
    if (member == "can_view") return core::MemberRule{.alias = "allowed"};
    if (member == "can_add" || member == "can_edit" || member == "can_delete")
        return core::MemberRule{.alias = {}, .defaulted = true};
    return {};
}

struct UpdatePermissionsBody {
    std::vector<PermissionEntry> entries;
};
MERVANE_RECORD(UpdatePermissionsBody, (entries))

// A stored grant; `can_view` repeats `allowed` for clients that use the API's name.
struct GrantRow {
    bool allowed = false;
    bool can_add = false;
    bool can_delete = false;
    bool can_edit = false;
    bool can_view = false;
    std::string feature;
    std::string role;
};
MERVANE_RECORD(GrantRow, (allowed, can_add, can_delete, can_edit, can_view, feature, role))

struct FeatureRow {
    std::string group;
    std::optional<std::string> hint;  // null for most features
    std::string key;
    std::string label;
};
MERVANE_RECORD(FeatureRow, (group, hint, key, label))

struct RoleRow {
    bool is_system = false;
    std::string key;
    std::string label;
};
MERVANE_RECORD(RoleRow, (is_system, key, label))

struct PermissionListing {
    std::vector<GrantRow> entries;
    std::vector<FeatureRow> features;
    std::vector<RoleRow> roles;
};
MERVANE_RECORD(PermissionListing, (entries, features, roles))
struct PermissionListingAnswer {
    PermissionListing data;
};
MERVANE_RECORD(PermissionListingAnswer, (data))

struct SavedCount {
    std::uint64_t saved = 0;
};
MERVANE_RECORD(SavedCount, (saved))
struct SavedAnswer {
    SavedCount data;
};
MERVANE_RECORD(SavedAnswer, (data))

struct RoleAnswer {
    RoleRow data;
};
MERVANE_RECORD(RoleAnswer, (data))

struct DeletedKey {
    std::string deleted;
};
MERVANE_RECORD(DeletedKey, (deleted))
struct DeletedAnswer {
    DeletedKey data;
};
MERVANE_RECORD(DeletedAnswer, (data))

}  // namespace mervane::handlers::permissions_api
