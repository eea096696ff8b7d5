#pragma once
// Who may see and change the files of a record: the rights of the feature that
// owns the record's kind. Kinds without a feature are for owner and admin only.
#include <optional>
#include <string_view>

namespace mervane::db {
class Pool;
}

namespace mervane::handlers::attachments_api {

// Exact, case-sensitive: "sale" -> "ops.sales", "stock_transfer" -> "ops.transfers", ...
std::optional<std::string_view> attachment_feature_key(std::string_view entity_type) noexcept;

// Throw AppError (Unauthorized, Forbidden) or db::Error unless the user may
// list and download, or upload and delete, the attachments of that kind.
void require_attachment_view(db::Pool& pool, std::string_view user_id, std::string_view entity_type);
void require_attachment_edit(db::Pool& pool, std::string_view user_id, std::string_view entity_type);

// The files of a sales record (sale order, customer, quotation, deposit,
// customer return, receipt) go with their record: a caller limited to their
// own sales reaches only those of their own records, and gets NotFound with
// `not_found` for any other. Other kinds pass.
void require_attachment_scope(db::Pool& pool, std::string_view user_id, std::string_view entity_type,
                              std::string_view entity_id, std::string_view not_found);
// Attaching a file is a write naming the record: for a limited caller a
// missing record is NotFound with `not_found`, a colleague's is Forbidden with
// the scope's refusal for its kind.
void require_attachment_link(db::Pool& pool, std::string_view user_id, std::string_view entity_type,
                             std::string_view entity_id, std::string_view not_found);

}  // namespace mervane::handlers::attachments_api
