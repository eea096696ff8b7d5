/*
 * Decides whether a user may see, change or link the files of a record, and throws when not. The
 * view and edit checks turn the record's kind into a feature and look up the role's right to it.
 * The scope and link checks ask about the single record, for users limited to their own sales.
 * They do not repeat the feature check, so a caller needs both. Nothing is kept between calls:
 * roles and rights are read from the database through the pool.
 */
#include "documents/attachments/attachment_rights.hpp"

#include <string>
#include <utility>

#include "people/permissions/attachment_rule.hpp"
#include "people/permissions/feature_rights.hpp"
#include "people/permissions/sales_scope.hpp"
#include "platform/core/app_error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::attachments_api {
namespace {

constexpr db::NamedStatement kAttachmentsRoleOf{"attachments.role_of", "SELECT role FROM local_users WHERE id = $1"};
constexpr db::NamedStatement kAttachmentsRequireAttachmentEdit{
    "attachments.require_attachment_edit", "SELECT can_edit FROM role_permissions WHERE role = $1 AND feature = $2"};

constexpr std::string_view kUnknownKind = permissions::kAttachmentKindRefusal;

// The stored role; "" when the account is gone.
std::string role_of(db::Pool& pool, std::string_view user_id) {
    auto row = pool.acquire().query_opt(kAttachmentsRoleOf, user_id);
    return row ? row->get<std::string>(0) : std::string();
}

// The empty role of a missing account fails both comparisons.
bool is_owner_or_admin(std::string_view role) { return role == "owner" || role == "admin"; }

}  // namespace

std::optional<std::string_view> attachment_feature_key(std::string_view entity_type) noexcept {
    return permissions::attachment_feature(entity_type);
}

void require_attachment_view(db::Pool& pool, std::string_view user_id, std::string_view entity_type) {
    // Kinds with a feature are settled by the shared role check; the role is read here just for
    // kinds without one.
    if (auto feature = attachment_feature_key(entity_type)) {
        permissions::require_role_feature(pool, user_id, *feature, permissions::Right::view);
        return;
    }
    if (!is_owner_or_admin(role_of(pool, user_id))) throw core::AppError::forbidden(std::string(kUnknownKind));
}

void require_attachment_edit(db::Pool& pool, std::string_view user_id, std::string_view entity_type) {
    const std::string role = role_of(pool, user_id);
    // Comes before the feature lookup, so owner and admin may edit kinds that have no feature.
    if (is_owner_or_admin(role)) return;
    auto feature = attachment_feature_key(entity_type);
    if (!feature) throw core::AppError::forbidden(std::string(kUnknownKind));
    auto row = pool.acquire().query_opt(kAttachmentsRequireAttachmentEdit, role, *feature);
    // A role with no row for the feature is refused like one whose can_edit is off.
    if (!row || !row->get<bool>(0))
        throw core::AppError::forbidden(permissions::attachment_edit_refusal(role, *feature));
}

void require_attachment_scope(db::Pool& pool, std::string_view user_id, std::string_view entity_type,
                              std::string_view entity_id, std::string_view not_found) {
    if (const auto record = permissions::sales_record_of_attachment(entity_type))
        permissions::require_in_sales_scope(pool, user_id, *record, entity_id, not_found);
}

void require_attachment_link(db::Pool& pool, std::string_view user_id, std::string_view entity_type,
                             std::string_view entity_id, std::string_view not_found) {
    const auto record = permissions::sales_record_of_attachment(entity_type);
    if (!record) return;
    const auto scope = permissions::SalesScope::of(pool, user_id);
    // An unlimited user leaves before the record is looked up, so a missing record is not reported
    // to them here.
    if (!scope.limited()) return;
    auto c = pool.acquire();
    const auto in = scope.holds(c, *record, entity_id);
    // The answer has three states: empty for a missing record, false for one outside the scope,
    // true for one inside. The empty state must be tested first, as it has no value to read.
    if (!in) throw core::AppError::not_found(std::string(not_found));
    if (!*in) throw core::AppError::forbidden(std::string(permissions::sales_link_refusal(*record)));
}

}  // namespace mervane::handlers::attachments_api
