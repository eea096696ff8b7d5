#pragma once
// The stock routes of the document forms and the stock reports, bound by
// name in routes.cpp.
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::stock_reports_api {

http::Response list_inventory_lots(const state::AppState& st, http::Request& req);
http::Response inventory_on_hand(const state::AppState& st, http::Request& req);
http::Response stock_card_report(const state::AppState& st, http::Request& req);
http::Response inventory_summary_report(const state::AppState& st, http::Request& req);
http::Response purchase_detail_report(const state::AppState& st, http::Request& req);
http::Response price_history_report(const state::AppState& st, http::Request& req);
http::Response negative_stock_entries_report(const state::AppState& st, http::Request& req);

}  // namespace mervane::handlers::stock_reports_api
