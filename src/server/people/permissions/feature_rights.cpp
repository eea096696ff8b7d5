/*
 * Decides whether a user holds the view or edit right on a feature picked by the caller, and words
 * the refusal when not. require_role_feature reads the account first, lets owner and admin
 * through, then looks up the role's grant; its refusal text takes the feature's label from the
 * catalogue. strip_cost_fields is independent of this and works on JSON rows already in memory.
 */
#include "people/permissions/feature_rights.hpp"

#include <boost/json/value.hpp>

#include "people/permissions/feature_catalog.hpp"
#include "platform/core/app_error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"

namespace mervane::permissions {

namespace {

constexpr db::NamedStatement kPermissionsRoleFeatureUser{"permissions.role_feature_user",
                                                         "SELECT role, is_active FROM local_users WHERE id = $1"};

}  // namespace

std::string_view action_word(Right right) noexcept { return right == Right::edit ? "sửa" : "xem"; }

std::string_view feature_name(std::string_view feature) noexcept {
    // The label views constant catalogue text, so it outlives this local; the fallback views the
    // caller's own string and lives only as long as that does.
    const auto known = find_feature(feature);
    return known ? known->label : feature;
}

std::string missing_right_message(std::string_view role, std::string_view verb, std::string_view feature) {
    std::string m = "Vai trò '";
    m.append(role).append("' không có quyền ").append(verb).append(" '").append(feature_name(feature));
    m.append("'. Liên hệ admin để được cấp.");
    return m;
}

std::string missing_right_message(std::string_view role, Right right, std::string_view feature) {
    return missing_right_message(role, action_word(right), feature);
}

std::string require_role_feature(db::Pool& pool, std::string_view user_id, std::string_view feature, Right right) {
    // The grant column is one of two fixed statements, never caller text.
    static constexpr db::NamedStatement kView{"permissions.role_feature_view",
                                              "SELECT allowed FROM role_permissions WHERE role = $1 AND feature = $2"};
    static constexpr db::NamedStatement kEdit{"permissions.role_feature_edit",
                                              "SELECT can_edit FROM role_permissions WHERE role = $1 AND feature = $2"};
    // The pool handle is a temporary that ends with the statement, so the grant lookup below does
    // not acquire a second connection while holding this one.
    auto account = pool.acquire().query_opt(kPermissionsRoleFeatureUser, user_id);
    if (!account) throw core::AppError::unauthorized("Không tìm thấy tài khoản");
    // Before the owner/admin exemption: a deactivated owner is refused too.
    if (!account->get<bool>(1)) throw core::AppError::unauthorized("Tài khoản đã bị vô hiệu hoá");
    const auto role = account->get<std::string>(0);
    // Compared exactly: "Admin" does not pass here and needs a grant row like an ordinary role.
    if (role == "owner" || role == "admin") return role;
    auto grant = pool.acquire().query_opt(right == Right::edit ? kEdit : kView, role, feature);
    // A missing row and a stored false both fall through to the same refusal.
    if (grant && grant->get<bool>(0)) return role;
    throw core::AppError::forbidden(missing_right_message(role, right, feature));
}

void strip_cost_fields(std::span<boost::json::value> rows, std::span<const std::string_view> keys) {
    for (auto& row : rows) {
        auto* object = row.if_object();
        if (!object) continue;
        for (auto key : keys) {
            // Assigning through the pointer replaces the value only when the key exists;
            // operator[] would insert absent keys.
            if (auto* v = object->if_contains(key)) *v = nullptr;
        }
    }
}

}  // namespace mervane::permissions
