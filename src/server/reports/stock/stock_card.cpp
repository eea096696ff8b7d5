// The stock card: movements one by one, newest first.
#include <boost/json/value.hpp>

#include <cmath>
#include <cstdint>
#include <string>
#include <span>

#include "auth/current_user.hpp"
#include "people/permissions/feature_rights.hpp"
#include "people/permissions/permission_checks.hpp"
#include "platform/core/report_values.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "reports/report_queries.hpp"
#include "reports/stock/handlers.hpp"
#include "reports/stock/queries.hpp"
#include "reports/stock/report_limits.hpp"

namespace mervane::handlers::stock_reports_api {

using core::row_f64;
using core::row_i64;
using core::row_opt_i64;
using core::row_opt_string;
using core::row_string;

namespace {

boost::json::value stock_card_number(double x) {
    if (!std::isfinite(x)) return nullptr;
    return x;
}

boost::json::value stock_card_opt(const std::optional<std::string>& t) {
    if (!t) return nullptr;
    return boost::json::value(*t);
}

void stock_card_strip(boost::json::array& rows, std::span<const std::string_view> keys) {
    permissions::strip_cost_fields(std::span<boost::json::value>(rows.data(), rows.size()), keys);
}

}  // namespace

// GET /api/reports/inventory-detail
http::Response stock_card_report(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto q = http::query_params<reports::ProductWarehouseReportQuery>(req);
    const std::int64_t from = q.from_date.value_or(0), to = q.to_date.value_or(kReportRangeOpenEnd);
    const auto result = queries::stock_card_rows(*st.pool, from, to, q.product_id, q.warehouse_id,
                                                 report_row_limit(q.limit, 500, 2000));
    boost::json::array rows;
    for (const auto& r : result) {
        const double qty = row_f64(r, "quantity"), cost = row_f64(r, "unit_cost");
        auto lot = row_opt_string(r, "lot_serial");
        if (lot && core::is_blank(*lot)) lot.reset();
        boost::json::object o;
        o["created_at"] = row_i64(r, "created_at");
        o["doc_date"] = row_i64(r, "doc_date");
        if (auto e = row_opt_i64(r, "expires_at"))
            o["expires_at"] = *e;
        else
            o["expires_at"] = nullptr;
        o["id"] = row_string(r, "id");
        o["lot_serial"] = stock_card_opt(lot);
        o["movement_type"] = row_string(r, "movement_type");
        o["product_code"] = row_string(r, "product_code");
        o["product_name"] = row_string(r, "product_name");
        o["quantity"] = stock_card_number(qty);
        o["reference_id"] = stock_card_opt(row_opt_string(r, "ref_id"));
        o["reference_no"] = stock_card_opt(row_opt_string(r, "reference_no"));
        o["reference_type"] = stock_card_opt(row_opt_string(r, "ref_type"));
        o["total_value"] = stock_card_number(qty * cost);
        o["unit"] = row_string(r, "unit");
        o["unit_cost"] = stock_card_number(cost);
        o["warehouse_name"] = row_string(r, "warehouse_name");
        rows.push_back(std::move(o));
    }
    if (!permissions::can_view_finance(*st.pool, user.id())) {
        static constexpr std::string_view cost_keys[] = {"unit_cost", "total_value"};
        stock_card_strip(rows, cost_keys);
    }
    boost::json::object o;
    o["data"] = std::move(rows);
    o["from"] = from;
    o["to"] = to;
    return http::json_value_response(core::round_report_values(std::move(o)));
}

}  // namespace mervane::handlers::stock_reports_api
