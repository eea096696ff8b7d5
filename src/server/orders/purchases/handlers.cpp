// Purchase orders: the list, one order, the lot consumption view, the price
// suggestion, and the route entries of the four writes.
#include "orders/purchases/handlers.hpp"

#include <cmath>

#include <boost/json/value.hpp>

#include "auth/current_user.hpp"
#include "orders/purchases/purchase_reads.hpp"
#include "orders/purchases/purchase_writes.hpp"
#include "orders/purchases/queries.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/json_codec.hpp"
#include "platform/core/json_number.hpp"
#include "platform/core/list_query.hpp"
#include "platform/core/page.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/inventory_ledger.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "engines/checks/stock_consumption.hpp"

namespace mervane::handlers::purchases_api {

using core::AppError;

namespace {

// Turns an optional query parameter into either real text or nothing, so "?unit=" and a unit of
// only spaces act as if it had not been sent, and " kg " becomes "kg".
std::optional<std::string> purchase_query_text(const std::optional<std::string>& v) {
    if (!v) return std::nullopt;
    auto t = core::trimmed(*v);
    if (t.empty()) return std::nullopt;
    return t;
}

}  // namespace

// GET /api/purchases
http::Response list_purchases(const state::AppState& st, http::Request& req) {
    // Called for its refusal alone: the returned user is not needed, but the call must stay ahead
    // of the parsing and the database read.
    auth::require_user(st, req);
    auto q = http::query_params<PurchaseListQuery>(req);
    const auto paging = core::paging_from_zero(q.page, q.limit, 20, 1000);
    auto c = st.pool->acquire();
    return http::page_response(queries::list_purchases(c, q, paging));
}

// GET /api/purchases/:id
http::Response get_purchase(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const std::string id(req.param("id"));
    auto c = st.pool->acquire();
    auto order = queries::find_purchase(c, id);
    // An unknown id ends as not found here, so the dereference below has an order to move from.
    if (!order) throw AppError::not_found(std::string(kPurchaseGone));
    boost::json::object answer;
    answer["data"] = std::move(*order);
    return http::json_value_response(answer);
}

// POST /api/purchases
http::Response create_purchase(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto body = http::json_body<CreatePurchaseOrderRequest>(req);
    // The body is moved because create_purchase_order_tx takes it by value and normalizes its
    // lines in place. The route call goes along for the audit entry.
    return http::json_value_response(
        create_purchase_order_tx(*st.pool, user.id(), std::move(body), route_table::route_call(req)));
}

// PUT /api/purchases/:id
http::Response update_purchase(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    // The JSON value is passed on as it came instead of being decoded into a record here, so
    // errors about single members arise in update_purchase_order_tx.
    const auto body = http::json_value_body(req);
    return http::json_value_response(
        update_purchase_order_tx(*st.pool, user.id(), id, body, route_table::route_call(req, {id})));
}

// DELETE /api/purchases/:id
http::Response delete_purchase(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    return http::json_value_response(delete_purchase_order_tx(*st.pool, user.id(), id));
}

// PUT /api/purchases/:id/vat-method
http::Response change_purchase_vat_method_route(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    const auto body = http::json_value_body(req);
    return http::json_value_response(
        change_purchase_vat_method(*st.pool, user.id(), id, body, route_table::route_call(req, {id})));
}

// GET /api/purchases/:id/consumption
http::Response get_purchase_consumption(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const std::string id(req.param("id"));
    auto c = st.pool->acquire();
    // Does two jobs: an empty result means the order does not exist, and the value itself is
    // handed to the line query as the order's warehouse.
    const auto order_warehouse = queries::order_warehouse(c, id);
    if (!order_warehouse) throw AppError::not_found(std::string(kPurchaseGone));
    // Lots and lines come from separate reads on one connection, and consumption_json joins them
    // into the answer.
    const auto lots = checks::document_stock_consumption(c, "purchase", id);
    const auto lines = queries::consumption_lines(c, id, *order_warehouse);
    boost::json::object answer;
    answer["data"] = checks::consumption_json(lots, lines);
    return http::json_value_response(answer);
}

// GET /api/purchases/suggest-price
http::Response suggest_purchase_price(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    auto q = http::query_params<PurchaseSuggestPriceQuery>(req);
    const auto supplier = purchase_query_text(q.supplier_id);
    const auto unit = purchase_query_text(q.unit);
    const auto exclude = purchase_query_text(q.exclude_order_id);
    auto c = st.pool->acquire();
    const auto row = queries::last_purchase_price(c, q.product_id, supplier, exclude);
    boost::json::object answer;
    // Having no earlier purchase is a normal outcome, so the client gets data set to null and not
    // an error.
    if (!row) {
        answer["data"] = nullptr;
        return http::json_value_response(answer);
    }
    const double source_price = row->unit_price;
    const std::string source_unit = row->unit;
    // Without a requested unit the target equals the source unit, the conversion below is skipped
    // and the stored price goes out unrounded.
    const std::string target = unit.value_or(source_unit);
    double price = source_price;
    if (target != source_unit) {
        const double from = db::unit_factor_or_one(c, q.product_id, source_unit, 1);
        const double to = db::unit_factor_or_one(c, q.product_id, target, 1);
        // Dividing by the source factor gives the price of one base unit, and multiplying by the
        // target factor scales it up again. A box of 24 at 100000 asked for per piece gives 100000
        // / 24 * 1 = 4166.67, rounded to 4167; a piece at 5000 asked for per box gives 5000 / 1 *
        // 24 = 120000.
        price = std::round(source_price / from * to);
    }
    using core::finite_or_null;
    boost::json::object data;
    // JSON has no form for infinity or NaN, so both prices pass through finite_or_null before they
    // enter the answer.
    data["price"] = finite_or_null(price);
    data["unit"] = target;
    // The original price and unit go out beside the converted ones, so a client can show where the
    // suggestion came from.
    data["source_price"] = finite_or_null(source_price);
    data["source_unit"] = source_unit;
    data["source_supplier"] = row->supplier_name;
    data["source_supplier_id"] = row->supplier_id;
    data["same_supplier"] = row->same_supplier;
    data["date"] = row->order_date;
    data["order_no"] = row->order_no;
    answer["data"] = std::move(data);
    return http::json_value_response(answer);
}

}  // namespace mervane::handlers::purchases_api
