#pragma once
// The one request body of every group write: product, customer and supplier
// groups, created and updated alike. A group has a name and a short code; the
// code may be left out, and then creation generates one and an update keeps
// the stored one.
#include <optional>
#include <string>

#include "platform/core/json_codec.hpp"
#include "platform/core/record.hpp"

namespace mervane::http {
struct Request;
}

namespace mervane::groups {

// Fields in declaration order, as the array form of the body lists them.
struct CreateGroupRequest {
    std::string name;
    std::optional<std::string> code;  // null, empty or blank: no code given
};
MERVANE_RECORD(CreateGroupRequest, (name, code))
// ["Bánh"] is a group without a code, like {"name": "Bánh"}.
constexpr core::MemberRule mervane_member_rule(const CreateGroupRequest*, std::string_view member) {
    return member == "code" ? core::MemberRule{.may_end_array = true} : core::MemberRule{};
}

// The body after its own checks: texts trimmed by the Unicode white-space rule.
struct GroupInput {
    std::string name;                 // never empty
    std::optional<std::string> code;  // engaged only when a code was given
};

inline constexpr std::string_view kGroupNameRequired = "Vui lòng nhập tên";

// Reads the body with the JSON extractor: 415 without a JSON content type,
// 400 for malformed JSON, 422 for JSON that does not fit (no `name`, an empty
// array, a wrong type, a key given twice), as http::Rejection.
CreateGroupRequest read_group_request(const http::Request& req);

// Trims both texts; an empty name refuses with BadRequest "Vui lòng nhập tên".
GroupInput validate_group_request(const CreateGroupRequest& body);

}  // namespace mervane::groups
