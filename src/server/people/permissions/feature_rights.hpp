#pragma once
// Rights checked inside a handler, for a feature chosen at run time (the list
// being toggled, the document type owning an attachment), and the hiding of
// cost figures from users who may not see them.
#include <boost/json/fwd.hpp>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mervane::db {
class Pool;
}

namespace mervane::permissions {

enum class Right { view, edit };

// The action word of a right in refusals: "xem" or "sửa".
std::string_view action_word(Right right) noexcept;

// The name a user reads for a feature key: its label in the catalogue (the
// permissions page shows the same), else the key as it is.
std::string_view feature_name(std::string_view feature) noexcept;

// The refusal sentence shared with the route-level permission layer, which
// names any action verb ("xem", "thêm", "sửa", "xoá", "dùng").
std::string missing_right_message(std::string_view role, std::string_view verb, std::string_view feature);
std::string missing_right_message(std::string_view role, Right right, std::string_view feature);

// The user's role key when the account exists, is active and holds the right
// (owner and admin hold every right). Throws AppError: Unauthorized "Không tìm
// thấy tài khoản" / "Tài khoản đã bị vô hiệu hoá", Forbidden with
// missing_right_message, or db::Error. Reads on the pool, outside any
// transaction the caller holds, so a grant changed a moment ago counts.
std::string require_role_feature(db::Pool& pool, std::string_view user_id, std::string_view feature, Right right);

// Every listed key of every object row becomes null in place (the key keeps
// its place; absent keys are not added; non-object rows and nested values are
// left alone).
void strip_cost_fields(std::span<boost::json::value> rows, std::span<const std::string_view> keys);

}  // namespace mervane::permissions
