#pragma once
// The sales analyses, their CSV export and the KPI reports, bound by name in
// routes.cpp.
#include "platform/http/message.hpp"
#include "platform/state/app_state.hpp"

namespace mervane::handlers::sales_reports_api {

http::Response sales_ranking_report(const state::AppState& st, http::Request& req);
http::Response revenue_by_employee_report(const state::AppState& st, http::Request& req);
http::Response revenue_by_product_group_report(const state::AppState& st, http::Request& req);
http::Response sales_by_employee_csv(const state::AppState& st, http::Request& req);
http::Response kpi_report(const state::AppState& st, http::Request& req);
http::Response kpi_paid_only_report(const state::AppState& st, http::Request& req);

}  // namespace mervane::handlers::sales_reports_api
