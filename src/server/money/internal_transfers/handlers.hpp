/*
 * Declares the five handlers with one shared signature, application state and request in, response
 * out, so that a route table can hold them alike; the two that act on a stored transfer's money
 * reread it under locks.
 */
#pragma once
// The route functions under /api/internal-transfers, bound by name in routes.cpp.
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::internal_transfers_api {

http::Response list_internal_transfers(const state::AppState& st, http::Request& req);
http::Response get_internal_transfer(const state::AppState& st, http::Request& req);
http::Response create_internal_transfer(const state::AppState& st, http::Request& req);
http::Response update_internal_transfer(const state::AppState& st, http::Request& req);
http::Response delete_internal_transfer(const state::AppState& st, http::Request& req);

}  // namespace mervane::handlers::internal_transfers_api
