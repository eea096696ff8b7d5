/*
 * Decodes the JSON body of a group write, then trims and checks it in a separate step that needs
 * no request.
 */
#include "masters/groups/group_request.hpp"

#include "platform/core/app_error.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/http/json_io.hpp"

namespace mervane::groups {

CreateGroupRequest read_group_request(const http::Request& req) { return http::json_body<CreateGroupRequest>(req); }

GroupInput validate_group_request(const CreateGroupRequest& body) {
    GroupInput in;
    in.name = core::trimmed(body.name);
    if (in.name.empty()) throw core::AppError::bad_request(std::string(kGroupNameRequired));
    if (body.code) {
        auto code = core::trimmed(*body.code);
        // A code of white space only leaves in.code disengaged, so callers meet a single form of
        // "no code".
        if (!code.empty()) in.code = std::move(code);
    }
    return in;
}

}  // namespace mervane::groups
