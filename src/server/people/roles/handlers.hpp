#pragma once
// The role list and the rights of every role: read by every signed-in user,
// changed only by owners and administrators.
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::permissions_api {

http::Response list_permissions(const state::AppState& st, http::Request& req);    // GET /api/permissions
http::Response update_permissions(const state::AppState& st, http::Request& req);  // PUT /api/permissions
http::Response create_role(const state::AppState& st, http::Request& req);         // POST /api/roles
http::Response update_role(const state::AppState& st, http::Request& req);         // PUT /api/roles/:key
http::Response delete_role(const state::AppState& st, http::Request& req);         // DELETE /api/roles/:key

}  // namespace mervane::handlers::permissions_api
