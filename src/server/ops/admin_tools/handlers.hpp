/*
 * Declares the functions that answer the administration requests, with one shared signature so
 * that a single route table can hold them all. State is passed as const, and the request is
 * mutable.
 */
#pragma once
// The route functions of the administration tools, bound by name in routes.cpp.
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::admin_tools_api {

http::Response confirm_warehouse_issue(const state::AppState& st, http::Request& req);
http::Response unconfirm_warehouse_issue(const state::AppState& st, http::Request& req);

http::Response create_backup(const state::AppState& st, http::Request& req);
http::Response list_backups(const state::AppState& st, http::Request& req);
http::Response export_data(const state::AppState& st, http::Request& req);
http::Response get_backup_config(const state::AppState& st, http::Request& req);
http::Response update_backup_config(const state::AppState& st, http::Request& req);

// Both refuse by throwing and not by returning an error response. A successful restore can also
// replace the key that signs sessions.
http::Response restore_upload(const state::AppState& st, http::Request& req);
http::Response restore_named_backup(const state::AppState& st, http::Request& req);

// These four check the recalculation right themselves; only the preview rolls its work back.
http::Response cost_recalc_preview(const state::AppState& st, http::Request& req);
http::Response recalculate_cost(const state::AppState& st, http::Request& req);
http::Response recompute_inventory_cost(const state::AppState& st, http::Request& req);
http::Response recompute_cost_vat_flag(const state::AppState& st, http::Request& req);

http::Response cogs_worksheet(const state::AppState& st, http::Request& req);

}  // namespace mervane::handlers::admin_tools_api
