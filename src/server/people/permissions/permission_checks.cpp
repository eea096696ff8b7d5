/*
 * Answers yes-or-no questions about a user's view rights and turns a no into a Forbidden error for
 * callers that want one. has_feature does the lookup; require_feature, can_view_finance and
 * can_view_all_sales build on it, and require_finance_view builds on can_view_finance.
 * require_owner_or_admin stands apart with its own query, since it asks about the role and not
 * about a grant.
 */
#include "people/permissions/permission_checks.hpp"

#include <string>

#include "people/permissions/feature_catalog.hpp"
#include "people/permissions/role_keys.hpp"
#include "platform/core/app_error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"

namespace mervane::permissions {

namespace {

constexpr db::NamedStatement kPermissionsFeatureUser{"permissions.feature_user",
                                                     "SELECT role, is_active FROM local_users WHERE id = $1"};
constexpr db::NamedStatement kPermissionsFeatureAllowed{
    "permissions.feature_allowed", "SELECT allowed FROM role_permissions WHERE role = $1 AND feature = $2"};
constexpr db::NamedStatement kPermissionsOwnerOrAdminRole{"permissions.owner_or_admin_role",
                                                          "SELECT role FROM local_users WHERE id = $1"};

}  // namespace

bool has_feature(db::Pool& pool, std::string_view user_id, std::string_view feature) {
    // One connection serves both queries and is held until the function returns.
    auto conn = pool.acquire();
    auto user = conn.query_opt(kPermissionsFeatureUser, user_id);
    // Inactive before the owner/admin pass: a deactivated owner holds nothing.
    if (!user || !user->get<bool>(1)) return false;
    auto role = user->get<std::string>(0);
    if (is_owner_or_admin_role(role)) return true;
    auto grant = conn.query_opt(kPermissionsFeatureAllowed, role, feature);
    // No row counts as no right, the same as a stored false.
    return grant && grant->get<bool>(0);
}

void require_feature(db::Pool& pool, std::string_view user_id, std::string_view feature, std::string_view refusal) {
    if (!has_feature(pool, user_id, feature)) throw core::AppError::forbidden(std::string(refusal));
}

void require_owner_or_admin(db::Pool& pool, std::string_view user_id) {
    auto user = pool.acquire().query_opt(kPermissionsOwnerOrAdminRole, user_id);
    // An unknown user gets the same Forbidden as an ordinary role, not an Unauthorized.
    if (!user || !is_owner_or_admin_role(user->get<std::string>(0)))
        throw core::AppError::forbidden("Chỉ chủ doanh nghiệp/admin mới có quyền thao tác này");
}

bool can_view_finance(db::Pool& pool, std::string_view user_id) { return has_feature(pool, user_id, kFinanceReports); }

void require_finance_view(db::Pool& pool, std::string_view user_id) {
    if (can_view_finance(pool, user_id)) return;
    std::string m = "Bạn chưa được cấp quyền \"";
    // The dereference relies on the catalogue containing reports.finance; removing that entry
    // means changing this message too.
    m.append(find_feature(kFinanceReports)->label);
    m.append("\" nên không xem được giá vốn / lãi lỗ. Liên hệ chủ cửa hàng nếu cần.");
    throw core::AppError::forbidden(std::move(m));
}

bool can_view_all_sales(db::Pool& pool, std::string_view user_id) {
    // A finance holder is settled by the first check; for others the user row is read again by the
    // second.
    return can_view_finance(pool, user_id) || has_feature(pool, user_id, kAllSalesReports);
}

}  // namespace mervane::permissions
