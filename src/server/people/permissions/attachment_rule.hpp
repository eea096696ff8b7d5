#pragma once
// Who may attach a file to a record: the edit right of the feature that owns
// the record's kind (owner and admin always; kinds without a feature are
// theirs alone). The upload names its record in the query string, so the
// permission layer reads the kind from there and refuses an upload the
// caller may not make before its body is read; the upload handler applies the
// same rule again.
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/message.hpp"

namespace mervane::permissions {

// Exact, case-sensitive: "sale" -> "ops.sales", "stock_transfer" -> "ops.transfers", ...
std::optional<std::string_view> attachment_feature(std::string_view entity_type) noexcept;

inline constexpr std::string_view kAttachmentKindRefusal = "Không có quyền với loại chứng từ này";
// "Vai trò 'sales' không có quyền sửa 'master.products'"
std::string attachment_edit_refusal(std::string_view role, std::string_view feature);

// The upload route, as the declaration the router matched says.
bool is_attachment_upload(const http::Request& req);

// The record kind the upload's query names, decoded as the route's query
// reader decodes it; nothing when the query names none, a blank one, one with
// a NUL or two of them (the route refuses those itself).
std::optional<std::string> attachment_upload_kind(std::string_view raw_query);

}  // namespace mervane::permissions
