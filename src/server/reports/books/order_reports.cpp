// The per-order and per-line sales listings: profit per order (finance
// only) and the sales detail (sales staff too, limited to their own orders
// and without costs when their rights say so).
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <array>

#include "auth/current_user.hpp"
#include "people/permissions/feature_rights.hpp"
#include "people/permissions/permission_checks.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/report_values.hpp"
#include "platform/db/params.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "reports/books/handlers.hpp"
#include "reports/books/queries.hpp"
#include "reports/books/report_sql.hpp"
#include "reports/report_queries.hpp"

namespace mervane::handlers::reports_api {

namespace rv = mervane::reports;

namespace {

// A limit above the route's cap is cut to it; a negative one lists nothing
// (the database would refuse it).
std::int64_t order_report_limit(std::optional<std::int64_t> given, std::int64_t fallback, std::int64_t cap) {
    // With a fallback of 200 and a cap of 1000, no limit gives 200, 5000 gives 1000 and -3 gives
    // 0. The fallback itself is not held to the cap.
    if (!given) return fallback;
    return std::clamp<std::int64_t>(*given, 0, cap);
}

// Keeps a missing text apart from an empty one: no value becomes JSON null, an empty string stays
// an empty string.
boost::json::value nullable_text(const std::optional<std::string>& t) {
    return t ? boost::json::value(*t) : boost::json::value(nullptr);
}

}  // namespace

http::Response pnl_by_order_report(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto q = http::query_params<rv::DateRangeLimitQuery>(req);
    // Costs and profit are in every row here, so the right is checked before anything is read, and
    // there is no reduced form as in the sales detail.
    permissions::require_finance_view(*st.pool, user.id());
    const std::int64_t from = q.from_date.value_or(0);
    const std::int64_t to = q.to_date.value_or(kOpenEnd);
    const std::int64_t limit = order_report_limit(q.limit, 200, 1000);
    boost::json::array data;
    auto c = st.pool->acquire();
    for (const auto& r : queries::pnl_by_order(c, from, to, limit)) {
        // The query has already added back the cut of returns booked at their own date, and taken
        // the goods of the other returns off the cost. An order stored at 900 after such a cut of
        // 100, with line costs of 600, reads as revenue 1000, profit 400 and margin 40.
        double revenue = core::row_f64(r, "revenue");
        double cogs = core::row_f64(r, "total_cogs");
        double profit = revenue - cogs;
        boost::json::object o;
        o["cogs"] = cogs;
        o["customer_name"] = core::row_string(r, "customer_name");
        o["employee_name"] = core::row_string(r, "employee_name");
        o["gross_profit"] = profit;
        // Zero or negative revenue gives a margin of 0: the first would divide by zero, the second
        // would turn a loss into a positive percentage (-50 on -100 would read as 50).
        o["margin_pct"] = revenue > 0 ? profit / revenue * 100 : 0.0;
        o["order_date"] = core::row_i64(r, "order_date");
        o["order_id"] = core::row_string(r, "id");
        o["order_no"] = core::row_string(r, "order_no");
        o["revenue"] = revenue;
        data.push_back(std::move(o));
    }
    boost::json::object answer;
    answer["data"] = std::move(data);
    answer["from"] = from;
    answer["to"] = to;
    // Rounding comes last, over the whole answer, so profit and margin are worked out from
    // unrounded figures.
    return http::json_value_response(core::round_report_values(std::move(answer)));
}

http::Response sales_detail_report(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto q = http::query_params<rv::SalesReportQuery>(req);
    const bool finance = permissions::can_view_finance(*st.pool, user.id());
    // Finance rights imply sight of every sale, so the second right is looked up only for users
    // without them.
    const bool own_only = !finance && !permissions::can_view_all_sales(*st.pool, user.id());
    const std::int64_t from = q.from_date.value_or(0);
    const std::int64_t to = q.to_date.value_or(kOpenEnd);
    const std::int64_t limit = order_report_limit(q.limit, 500, 2000);

    // The user's own id and the employee asked for are separate conditions joined by AND. A seller
    // limited to their own sales who asks for a colleague gets an empty list, not the colleague's
    // lines.
    queries::SalesDetailFilter filter{own_only ? std::optional<std::string>(user.id()) : std::nullopt, q.customer_id,
                                      q.employee_id, q.product_id};

    boost::json::array data;
    auto c = st.pool->acquire();
    for (const auto& r : queries::sales_detail(c, filter, from, to, limit)) {
        boost::json::object o;
        o["cost_price"] = core::row_f64(r, "cost_price");
        o["customer_code"] = core::row_string(r, "customer_code");
        o["customer_name"] = core::row_string(r, "customer_name");
        o["discount_amount"] = core::row_f64(r, "discount_amount");
        o["discount_pct"] = core::row_f64(r, "discount_pct");
        // The seller is joined with a LEFT JOIN, so an order without one still lists its lines,
        // with null here.
        o["employee_name"] = nullable_text(core::row_opt_string(r, "employee_name"));
        // Worked out in the query as line total less VAT less cost times quantity times unit
        // factor. A line of 110 with VAT 10, cost 4 and 2 cartons of 10 gives 110 - 10 - 80 = 20.
        o["gross_profit"] = core::row_f64(r, "gross_profit");
        o["line_total"] = core::row_f64(r, "line_total");
        o["lot_serial"] = nullable_text(core::row_opt_string(r, "lot_serial"));
        o["note"] = nullable_text(core::row_opt_string(r, "note"));
        o["order_date"] = core::row_i64(r, "order_date");
        o["order_id"] = core::row_string(r, "order_id");
        o["order_no"] = core::row_string(r, "order_no");
        o["product_code"] = core::row_string(r, "product_code");
        o["product_name"] = core::row_string(r, "product_name");
        o["quantity"] = core::row_f64(r, "quantity");
        o["unit"] = core::row_string(r, "unit");
        o["unit_price"] = core::row_f64(r, "unit_price");
        o["vat_amount"] = core::row_f64(r, "vat_amount");
        o["vat_pct"] = core::row_f64(r, "vat_pct");
        o["warehouse_name"] = core::row_string(r, "warehouse_name");
        data.push_back(std::move(o));
    }
    if (!finance) {
        // The profit has to go along with the cost: with line total, VAT and quantity in the same
        // row, the cost could be worked back from it.
        static constexpr std::array<std::string_view, 2> cost_keys = {"cost_price", "gross_profit"};
        // The span covers the array's own elements, so this has to run before the array is moved
        // into the answer.
        permissions::strip_cost_fields(std::span<boost::json::value>(data.data(), data.size()), cost_keys);
    }
    boost::json::object answer;
    answer["data"] = std::move(data);
    answer["from"] = from;
    answer["to"] = to;
    return http::json_value_response(core::round_report_values(std::move(answer)));
}

}  // namespace mervane::handlers::reports_api
