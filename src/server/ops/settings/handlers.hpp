/*
 * Declares handlers of one shared signature, so a single route table can bind them all.
 */
#pragma once
// The route functions of the settings module, bound by name in routes.cpp.
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::settings_api {

http::Response get_settings(const state::AppState& st, http::Request& req);
// With no member present it answers early and writes neither rows nor the settings backup.
http::Response update_settings(const state::AppState& st, http::Request& req);
http::Response get_system_settings(const state::AppState& st, http::Request& req);
// Null, array and object values and keys outside the system page are skipped and not counted in
// the answer.
http::Response update_system_settings(const state::AppState& st, http::Request& req);

http::Response start_tunnel(const state::AppState& st, http::Request& req);
http::Response stop_tunnel(const state::AppState& st, http::Request& req);
http::Response tunnel_status(const state::AppState& st, http::Request& req);
http::Response local_ip(const state::AppState& st, http::Request& req);

}  // namespace mervane::handlers::settings_api
