#pragma once
// The add-on module routes, bound by name in routes.cpp.
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::module_ops_api {

http::Response install_module(const state::AppState& st, http::Request& req);
http::Response uninstall_module(const state::AppState& st, http::Request& req);

}  // namespace mervane::handlers::module_ops_api
