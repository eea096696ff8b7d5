// What a warehouse holds, for the document forms: the lots of one product to
// pick from, and every product in stock with its quantity. Costs only for
// callers with the finance right; the key stays, its value is null.
#include <boost/json/value.hpp>

#include "auth/current_user.hpp"
#include "people/permissions/permission_checks.hpp"
#include "platform/core/report_values.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "reports/report_queries.hpp"
#include "reports/stock/handlers.hpp"

namespace mervane::handlers::stock_reports_api {

namespace {

constexpr db::NamedStatement kOnHandListInventoryLots{
    "on_hand.list_inventory_lots",
    "SELECT lot_serial, quantity::float8 AS quantity, expires_at::int8 AS expires_at, avg_cost::float8 AS avg_cost"
    " FROM inventory WHERE product_id = $1 AND warehouse_id = $2 AND quantity > 0"
    " ORDER BY expires_at ASC NULLS LAST, lot_serial ASC NULLS LAST"};
constexpr db::NamedStatement kOnHandInventoryOnHand{
    "on_hand.inventory_on_hand",
    "SELECT p.id AS product_id, p.code AS product_code, p.name AS product_name, p.unit AS unit,"
    " SUM(i.quantity)::float8 AS quantity,"
    " (CASE WHEN SUM(i.quantity) = 0 THEN 0"
    "  ELSE SUM(i.quantity * i.avg_cost) / SUM(i.quantity) END)::float8 AS avg_cost"
    " FROM inventory i JOIN products p ON p.id = i.product_id WHERE i.warehouse_id = $1"
    " GROUP BY p.id, p.code, p.name, p.unit HAVING SUM(i.quantity) > 0 ORDER BY p.code ASC"};

http::Response on_hand_answer(boost::json::array rows) {
    boost::json::object o;
    o["data"] = std::move(rows);
    return http::json_value_response(core::round_report_values(std::move(o)));
}

boost::json::value on_hand_cost(bool finance, double cost) {
    if (!finance) return nullptr;
    return cost;
}

}  // namespace

// GET /api/inventory/lots?product_id=&warehouse_id=
http::Response list_inventory_lots(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto q = http::query_params<reports::ProductWarehouseQuery>(req);
    const std::string product = q.product_id.value_or("");
    const std::string warehouse = q.warehouse_id.value_or("");
    // A form asks before the line has both: no lots, and no database work.
    if (product.empty() || warehouse.empty()) return on_hand_answer({});
    auto result = st.pool->acquire().query(kOnHandListInventoryLots, product, warehouse);
    const bool finance = permissions::can_view_finance(*st.pool, user.id());
    boost::json::array rows;
    for (const auto& r : result) {
        boost::json::object o;
        if (auto lot = core::row_opt_string(r, "lot_serial"))
            o["lot_serial"] = *lot;
        else
            o["lot_serial"] = nullptr;
        o["quantity"] = core::row_f64(r, "quantity");
        if (auto exp = core::row_opt_i64(r, "expires_at"))
            o["expires_at"] = *exp;
        else
            o["expires_at"] = nullptr;
        o["avg_cost"] = on_hand_cost(finance, core::row_f64(r, "avg_cost"));
        rows.push_back(std::move(o));
    }
    return on_hand_answer(std::move(rows));
}

// GET /api/inventory/on-hand?warehouse_id=
http::Response inventory_on_hand(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto q = http::query_params<reports::WarehouseQuery>(req);
    const std::string warehouse = q.warehouse_id.value_or("");
    if (warehouse.empty()) return on_hand_answer({});
    // Negative rows take part in both sums: the average is that of the
    // stock the warehouse really holds after its oversold lots.
    auto result = st.pool->acquire().query(kOnHandInventoryOnHand, warehouse);
    const bool finance = permissions::can_view_finance(*st.pool, user.id());
    boost::json::array rows;
    for (const auto& r : result) {
        boost::json::object o;
        o["product_id"] = core::row_string(r, "product_id");
        o["product_code"] = core::row_string(r, "product_code");
        o["product_name"] = core::row_string(r, "product_name");
        o["unit"] = core::row_string(r, "unit");
        o["quantity"] = core::row_f64(r, "quantity");
        o["avg_cost"] = on_hand_cost(finance, core::row_f64(r, "avg_cost"));
        rows.push_back(std::move(o));
    }
    return on_hand_answer(std::move(rows));
}

}  // namespace mervane::handlers::stock_reports_api
