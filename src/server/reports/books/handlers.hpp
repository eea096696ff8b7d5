#pragma once
// The financial reports: inventory value, profit and loss, profit per order,
// sales detail, the cash book and the start-page figures. They only read;
// every answer goes through the report rounding last.
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::reports_api {

http::Response inventory_value_report(const state::AppState& st,
                                      http::Request& req);                          // GET /api/reports/inventory-value
http::Response pnl_report(const state::AppState& st, http::Request& req);           // GET /api/reports/pnl
http::Response pnl_by_order_report(const state::AppState& st, http::Request& req);  // GET /api/reports/pnl-by-order
http::Response sales_detail_report(const state::AppState& st, http::Request& req);  // GET /api/reports/sales-detail
http::Response cash_book_report(const state::AppState& st, http::Request& req);     // GET /api/reports/cash-book
http::Response dashboard_stats(const state::AppState& st, http::Request& req);      // GET /api/dashboard/stats

}  // namespace mervane::handlers::reports_api
