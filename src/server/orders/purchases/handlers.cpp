// Purchase orders: the list, one order, the lot consumption view, the price
// suggestion, and the route entries of the four writes.
#include "orders/purchases/handlers.hpp"

#include <cmath>

#include <boost/json/value.hpp>
#include <fmt/format.h>

#include "auth/current_user.hpp"
#include "orders/purchases/purchase_reads.hpp"
#include "orders/purchases/purchase_writes.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/json_codec.hpp"
#include "platform/core/json_number.hpp"
#include "platform/core/list_query.hpp"
#include "platform/core/page.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/doc_list_query.hpp"
#include "platform/db/inventory_ledger.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "stock/checks/stock_consumption.hpp"

namespace mervane::handlers::purchases_api {

using core::AppError;

namespace {

constexpr std::pair<std::string_view, std::string_view> kPurchaseSortColumns[] = {
    {"order_no", "po.order_no"},
    {"supplier_name", "s.name"},
    {"supplier_code", "s.code"},
    {"order_date", "po.order_date"},
    {"total", "po.total"},
    {"remaining", "po.remaining"},
    {"status", "po.status"},
    {"warehouse_name", "w.name"},
    {"supplier_invoice_no", "po.supplier_invoice_no"},
    {"paid", "po.paid"},
    {"subtotal", "po.subtotal"},
    {"vat_total", "po.vat_total"},
    {"note", "po.note"},
};

std::optional<std::string> purchase_query_text(const std::optional<std::string>& v) {
    if (!v) return std::nullopt;
    auto t = core::trimmed(*v);
    if (t.empty()) return std::nullopt;
    return t;
}

// The number or note, the supplier's name or code, or the code of a product
// on its lines.
const core::SearchPlace kPurchaseSearch[] = {
    {{"po.order_no", "po.note"}},
    {{"ss.name", "ss.code"}, "SELECT ss.id FROM suppliers ss WHERE {}", "po.supplier_id = ANY({})"},
    {{"ps.code"},
     "SELECT li.purchase_order_id FROM purchase_order_items li JOIN products ps ON ps.id = li.product_id WHERE {}",
     "po.id = ANY({})",
     true},
};

}  // namespace

// GET /api/purchases
http::Response list_purchases(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    auto q = http::query_params<PurchaseListQuery>(req);
    const auto paging = core::paging_from_zero(q.page, q.limit, 20, 1000);

    db::DocListQuery list(" FROM purchase_orders po JOIN suppliers s ON po.supplier_id = s.id");
    list.search(core::TextSearch(q.search, core::SearchMode::phrase, kPurchaseSearch));
    if (q.supplier_id) list.where("po.supplier_id = ${}", *q.supplier_id);
    if (q.warehouse_id)
        list.where("(po.warehouse_id = ${0} OR EXISTS (SELECT 1 FROM purchase_order_items wi"
                   " WHERE wi.purchase_order_id = po.id AND wi.warehouse_id = ${0}))",
                   *q.warehouse_id);
    if (q.status) list.where("po.status = ${}", *q.status);
    if (q.from_date) list.where("po.order_date >= ${}", *q.from_date);
    if (q.to_date) list.where("po.order_date <= ${}", *q.to_date);

    auto c = st.pool->acquire();
    const auto total = list.count(c);
    const std::string order = core::build_order_by(q.sort_by, q.sort_dir, kPurchaseSortColumns,
                                                   "ORDER BY po.order_date DESC, po.order_no DESC");
    auto rows = list.page(c, kPurchaseOrderSelectSql, order, paging.limit, paging.offset);
    std::vector<boost::json::value> data;
    for (const auto& r : rows) data.push_back(purchase_order_to_json(r, purchase_order_from_row(r)));
    return http::page_response(core::Page<boost::json::value>{std::move(data), paging.limit, paging.page, total});
}

// GET /api/purchases/:id
http::Response get_purchase(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const std::string id(req.param("id"));
    auto c = st.pool->acquire();
    auto row = c.query_opt(std::string(kPurchaseOrderSelectSql) + " WHERE po.id = $1", id);
    if (!row) throw AppError::not_found(std::string(kPurchaseGone));
    auto order = purchase_order_from_row(*row);
    order.items = load_purchase_order_items(c, id);
    boost::json::object answer;
    answer["data"] = purchase_order_to_json(*row, order);
    return http::json_value_response(answer);
}

// POST /api/purchases
http::Response create_purchase(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto body = http::json_body<CreatePurchaseOrderRequest>(req);
    return http::json_value_response(
        create_purchase_order_tx(*st.pool, user.id(), std::move(body), route_table::route_call(req)));
}

// PUT /api/purchases/:id
http::Response update_purchase(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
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
    auto head = c.query_opt("SELECT warehouse_id FROM purchase_orders WHERE id = $1", id);
    if (!head) throw AppError::not_found(std::string(kPurchaseGone));
    const std::string order_warehouse = head->get<std::string>(0);
    const auto lots = checks::document_stock_consumption(c, "purchase", id);
    std::vector<checks::ConsumptionLine> lines;
    for (const auto& r : c.query("SELECT id, product_id, unit, quantity, lot_serial,"
                                 " COALESCE(NULLIF(TRIM(warehouse_id), ''), $2) FROM purchase_order_items"
                                 " WHERE purchase_order_id = $1 ORDER BY sort_order, id",
                                 id, order_warehouse)) {
        checks::ConsumptionLine l;
        l.item_id = r.get<std::string>(0);
        l.product_id = r.get<std::string>(1);
        const std::string unit = r.get<std::string>(2);
        const double qty = r.get<double>(3);
        l.lot_serial = stored_purchase_lot(r.get<std::optional<std::string>>(4));
        l.warehouse_id = r.get<std::string>(5);
        l.base_qty = db::unit_factor_or_one(c, l.product_id, unit, qty);
        l.unit_factor = std::fabs(qty) > 1e-12 ? l.base_qty / qty : db::unit_factor_or_one(c, l.product_id, unit, 1);
        lines.push_back(std::move(l));
    }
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
    auto row = c.query_opt(
        "SELECT i.unit_price, i.unit, s.name, po.supplier_id, COALESCE(po.supplier_id = $2, FALSE) AS same_sup,"
        " po.order_date, po.order_no FROM purchase_order_items i"
        " JOIN purchase_orders po ON po.id = i.purchase_order_id JOIN suppliers s ON s.id = po.supplier_id"
        " WHERE i.product_id = $1 AND i.unit_price > 0 AND COALESCE(po.status, '') NOT IN ('cancelled', 'deleted')"
        " AND ($3::text IS NULL OR po.id <> $3)"
        " ORDER BY same_sup DESC, po.order_date DESC, po.created_at DESC, po.order_no DESC, i.sort_order ASC LIMIT 1",
        q.product_id, supplier, exclude);
    boost::json::object answer;
    if (!row) {
        answer["data"] = nullptr;
        return http::json_value_response(answer);
    }
    const double source_price = row->get<double>(0);
    const std::string source_unit = row->get<std::string>(1);
    const std::string target = unit.value_or(source_unit);
    double price = source_price;
    if (target != source_unit) {
        const double from = db::unit_factor_or_one(c, q.product_id, source_unit, 1);
        const double to = db::unit_factor_or_one(c, q.product_id, target, 1);
        price = std::round(source_price / from * to);
    }
    using core::finite_or_null;
    boost::json::object data;
    data["price"] = finite_or_null(price);
    data["unit"] = target;
    data["source_price"] = finite_or_null(source_price);
    data["source_unit"] = source_unit;
    data["source_supplier"] = row->get<std::string>(2);
    data["source_supplier_id"] = row->get<std::string>(3);
    data["same_supplier"] = row->get<bool>(4);
    data["date"] = row->get<std::int64_t>(5);
    data["order_no"] = row->get<std::string>(6);
    answer["data"] = std::move(data);
    return http::json_value_response(answer);
}

}  // namespace mervane::handlers::purchases_api
