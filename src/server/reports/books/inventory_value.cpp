// The value of the stock per product and warehouse over a range, replayed
// from the movement ledger in the configured cost scope.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <cmath>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "people/permissions/permission_checks.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/report_values.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "platform/shop_settings/cost_settings.hpp"
#include "reports/books/handlers.hpp"
#include "reports/books/report_sql.hpp"
#include "reports/report_queries.hpp"
#include "stock/checkpoints/stock_checkpoint_store.hpp"
#include "stock/valuation/stock_valuation.hpp"
#include "stock/valuation/valuation_ledger.hpp"

namespace mervane::handlers::reports_api {

namespace rv = mervane::reports;

namespace {

bool inventory_value_row_shows(const rv::StockPeriodSummary& s) {
    return s.closing_qty > 1e-9 || std::fabs(s.opening_value) > 0.01 || std::fabs(s.in_value) > 0.01 ||
           std::fabs(s.out_value) > 0.01 || std::fabs(s.in_qty) > 1e-9 || std::fabs(s.out_qty) > 1e-9;
}

struct InventoryValueRow {
    std::string product_code, warehouse_name;
    boost::json::object row;
};

}  // namespace

http::Response inventory_value_report(const app::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto q = http::query_params<rv::WarehouseDateRangeQuery>(req);
    permissions::require_finance_view(*st.pool, user.id());
    const std::int64_t from = q.from_date.value_or(0);
    const std::int64_t to = q.to_date.value_or(kOpenEnd);

    bool company = false;
    rv::ValuationLedger ledger;
    rv::ReportNameMaps names;
    {
        auto conn = st.pool->acquire();
        company = cost_mode::company_cost_scope(conn);
    }
    rv::ValuationLedgerFilter filter;
    // A company-wide average needs every warehouse's movements.
    if (!company) filter.warehouse_id = q.warehouse_id;
    ledger = rv::load_report_ledger(*st.pool, filter, from, to, company, auth::unix_now());
    {
        auto conn = st.pool->acquire();
        names = rv::load_product_warehouse_names(conn);
    }

    std::vector<InventoryValueRow> rows;
    for (const auto& s : rv::value_stock_from_ledger(ledger, from, to, company)) {
        if (q.warehouse_id && s.warehouse_id != *q.warehouse_id) continue;
        if (!inventory_value_row_shows(s)) continue;
        auto product = names.products.find(s.product_id);
        auto info = rv::clone_product_info(product == names.products.end() ? nullptr : &product->second);
        auto warehouse = names.warehouses.find(s.warehouse_id);
        std::string warehouse_name = warehouse == names.warehouses.end() ? std::string() : warehouse->second;
        boost::json::object o;
        o["avg_cost"] = std::fabs(s.closing_qty) > 1e-9 ? s.closing_value / s.closing_qty : 0.0;
        o["closing_qty"] = s.closing_qty;
        o["closing_value"] = s.closing_value;
        o["in_qty"] = s.in_qty;
        o["in_value"] = s.in_value;
        o["opening_qty"] = s.opening_qty;
        o["opening_value"] = s.opening_value;
        o["out_qty"] = s.out_qty;
        o["out_value"] = s.out_value;
        o["product_code"] = info ? info->code : std::string();
        o["product_id"] = s.product_id;
        o["product_name"] = info ? info->name : std::string();
        o["unit"] = info ? info->unit : std::string();
        o["warehouse_id"] = s.warehouse_id;
        o["warehouse_name"] = warehouse_name;
        rows.push_back({info ? info->code : std::string(), warehouse_name, std::move(o)});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const InventoryValueRow& a, const InventoryValueRow& b) {
        if (a.product_code != b.product_code) return a.product_code < b.product_code;
        return a.warehouse_name < b.warehouse_name;
    });
    boost::json::array data;
    data.reserve(rows.size());
    for (auto& r : rows) data.push_back(std::move(r.row));
    boost::json::object answer;
    answer["data"] = std::move(data);
    answer["from"] = from;
    answer["to"] = to;
    boost::json::value v = std::move(answer);
    rv::clear_negative_zero(v);
    return http::json_value_response(rv::round_report_values(std::move(v)));
}

}  // namespace mervane::handlers::reports_api
