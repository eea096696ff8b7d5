// Deposits as the deposit page and the sale form read them: the list, one
// deposit with what sale orders took of its lines, and the open deposits of
// a customer with the prices they still hold.
#include "money/deposits/handlers.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "money/deposits/deposit_reads.hpp"
#include "money/deposits/deposit_rules.hpp"
#include "money/deposits/dto.hpp"
#include "people/permissions/sales_scope.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/json_codec.hpp"
#include "platform/core/json_number.hpp"
#include "platform/core/list_query.hpp"
#include "platform/db/doc_list_query.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"

namespace mervane::handlers::deposits_api {

using core::AppError;

namespace {

// The factor of a line's unit in SQL, so the whole preview is one statement:
// blank or the base unit count 1, else the unit's positive factor, else NULL
// (a unit the product does not know holds nothing).
constexpr std::string_view kDepositUnitFactorSql =
    "CASE WHEN btrim(COALESCE(di.unit, ''), E' \\t\\r\\n\\u00a0') = '' THEN 1.0"
    " WHEN btrim(di.unit, E' \\t\\r\\n\\u00a0') = btrim(COALESCE(p.unit, ''), E' \\t\\r\\n\\u00a0') THEN 1.0"
    " ELSE (SELECT pu.conversion_factor FROM product_units pu WHERE pu.product_id = di.product_id"
    " AND pu.unit_name = btrim(di.unit, E' \\t\\r\\n\\u00a0') AND pu.conversion_factor > 0 LIMIT 1) END";

}  // namespace

// GET /api/deposits
http::Response list_deposits(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const auto q = http::query_params<DepositListQuery>(req);
    // A negative limit is an empty page, never a statement the database
    // refuses; the offset saturates instead of overflowing.
    const auto paging = core::paging_from_zero(q.page, q.limit, 20, 100);
    db::DocListQuery list(" FROM deposits d");
    if (q.direction) list.where("d.direction = ${}", *q.direction);
    if (q.entity_id) list.where("d.entity_id = ${}", *q.entity_id);
    if (q.status) list.where("d.status = ${}", *q.status);
    // A salesperson lists the deposits of their own customers only.
    permissions::SalesScope::of(*st.pool, user.id()).filter(list, permissions::SalesRecord::deposit);
    auto c = st.pool->acquire();
    core::Page<DepositRow> page{{}, paging.limit, paging.page, list.count(c)};
    for (const auto& r : list.page(c, kDepositSelectSql, "ORDER BY d.deposit_date DESC, d.created_at DESC, d.id DESC",
                                   paging.limit, paging.offset))
        page.data.push_back(deposit_from_row(r));
    return http::page_response(page, core::PageEcho::total_page_limit);
}

// GET /api/deposits/:id
http::Response get_deposit(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    const auto scope = permissions::SalesScope::of(*st.pool, user.id());
    auto c = st.pool->acquire();
    scope.require_sees(c, permissions::SalesRecord::deposit, id, kDepositGone);
    auto head = c.query_opt(std::string(kDepositSelectSql) + " WHERE d.id = $1", id);
    if (!head) throw AppError::not_found(std::string(kDepositGone));
    DepositRow deposit = deposit_from_row(*head);

    // Lines, their units and what sale orders took of each, in one statement.
    auto lines = c.query("SELECT di.id, di.deposit_id, di.product_id, p.name, di.quantity, di.unit_price, di.amount,"
                         " COALESCE(di.unit, p.unit), COALESCE(u.used, 0)::float8"
                         " FROM deposit_items di LEFT JOIN products p ON p.id = di.product_id"
                         " LEFT JOIN (SELECT i.deposit_item_id, SUM(i.deposit_base_qty) AS used FROM sale_order_items i"
                         "            JOIN deposit_items x ON x.id = i.deposit_item_id WHERE x.deposit_id = $1"
                         "            GROUP BY i.deposit_item_id) u ON u.deposit_item_id = di.id"
                         " WHERE di.deposit_id = $1 ORDER BY di.id",
                         id);
    struct LineExtra {
        std::optional<std::string> unit;
        double used_qty = 0;
    };
    std::vector<LineExtra> extras;
    deposit.items.emplace();
    for (const auto& r : lines) {
        DepositItemRow line{
            r.get<std::string>(0), r.get<std::string>(1), r.get<std::string>(2), r.get<std::optional<std::string>>(3),
            r.get<double>(4),      r.get<double>(5),      r.get<double>(6)};
        auto unit = r.get<std::optional<std::string>>(7);
        const double used_base = r.get<double>(8);
        const auto factor = deposits::deposit_unit_factor(c, line.product_id, unit.value_or(""));
        extras.push_back({unit, used_base / factor.value_or(1.0)});
        deposit.items->push_back(std::move(line));
    }
    auto orders = c.query("SELECT so.id, so.order_no, so.order_date, sda.amount FROM sale_deposit_apps sda"
                          " JOIN sale_orders so ON so.id = sda.sale_order_id WHERE sda.deposit_id = $1"
                          " ORDER BY so.order_date, so.order_no",
                          id);
    auto refunds =
        c.query("SELECT payment_no, payment_date, amount FROM payments WHERE refund_deposit_id = $1"
                " UNION ALL SELECT receipt_no, receipt_date, amount FROM receipts WHERE refund_deposit_id = $1"
                " ORDER BY 2",
                id);

    boost::json::value v = boost::json::parse(core::encode_json(deposit));
    auto& items = v.as_object()["items"].as_array();
    for (std::size_t i = 0; i < items.size() && i < extras.size(); ++i) {
        auto& o = items[i].as_object();
        const double quantity = deposit.items->at(i).quantity;
        o["unit"] = extras[i].unit ? boost::json::value(*extras[i].unit) : boost::json::value(nullptr);
        o["used_qty"] = core::finite_or_null(extras[i].used_qty);
        o["remaining_qty"] = core::finite_or_null(std::max(quantity - extras[i].used_qty, 0.0));
    }
    boost::json::array order_list;
    for (const auto& r : orders)
        order_list.push_back(boost::json::object{{"id", r.get<std::string>(0)},
                                                 {"order_no", r.get<std::string>(1)},
                                                 {"order_date", r.get<std::int64_t>(2)},
                                                 {"amount", core::finite_or_null(r.get<double>(3))}});
    boost::json::array refund_list;
    for (const auto& r : refunds)
        refund_list.push_back(boost::json::object{{"doc_no", r.get<std::string>(0)},
                                                  {"date", r.get<std::int64_t>(1)},
                                                  {"amount", core::finite_or_null(r.get<double>(2))}});
    v.as_object()["orders"] = std::move(order_list);
    v.as_object()["refunds"] = std::move(refund_list);
    boost::json::object answer;
    answer["data"] = std::move(v);
    return http::json_value_response(answer);
}

// GET /api/sales/deposit-preview/:customer_id
http::Response deposit_preview(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string customer_id(req.param("customer_id"));
    // The sale form's view of the customer's deposits: refused as the form's
    // customer information is for a customer in a colleague's charge.
    if (const auto scope = permissions::SalesScope::of(*st.pool, user.id()); scope.limited()) {
        auto owner = st.pool->acquire().query_opt("SELECT sales_employee_id FROM customers WHERE id = $1", customer_id);
        if (owner && !scope.may_sell_to(owner->get<std::optional<std::string>>(0)))
            throw core::AppError::forbidden("Khách này do nhân viên khác phụ trách");
    }
    const auto q = http::query_params<DepositPreviewQuery>(req);
    const std::int64_t at = q.order_date.value_or(auth::unix_now());
    auto c = st.pool->acquire();

    // Every usable line of the customer's open deposits with what is left of
    // it in base units, in one statement; a sale order being edited counts
    // its own draws as used (no order is left out).
    auto slots = c.query(
        fmt::format(
            "SELECT di.id, di.deposit_id, di.product_id, NULLIF(btrim(COALESCE(di.unit, ''), E' \\t\\r\\n\\u00a0'), "
            "''),"
            " di.unit, di.unit_price, di.quantity * f.factor - COALESCE((SELECT SUM(i.deposit_base_qty)"
            " FROM sale_order_items i WHERE i.deposit_item_id = di.id), 0)"
            " FROM deposit_items di JOIN deposits d ON d.id = di.deposit_id"
            " LEFT JOIN products p ON p.id = di.product_id"
            " CROSS JOIN LATERAL (SELECT {} AS factor) f"
            " WHERE d.entity_id = $1 AND d.direction = 'received' AND d.status = 'active' AND d.remaining > 0.01"
            " AND (d.price_hold_until IS NULL OR d.price_hold_until >= $2) AND f.factor IS NOT NULL"
            " ORDER BY d.deposit_date, d.created_at, d.id, di.id",
            kDepositUnitFactorSql),
        customer_id, at);
    auto deposits = c.query("SELECT id, deposit_no, remaining, price_hold_until FROM deposits WHERE entity_id = $1"
                            " AND direction = 'received' AND status = 'active' AND remaining > 0.01"
                            " ORDER BY deposit_date, created_at, id",
                            customer_id);
    std::vector<std::string> ids;
    for (const auto& r : deposits) ids.push_back(r.get<std::string>(0));
    std::unordered_map<std::string, boost::json::array> products;
    if (!ids.empty())
        for (const auto& r : c.query("SELECT DISTINCT deposit_id, product_id FROM deposit_items"
                                     " WHERE deposit_id = ANY($1::text[])",
                                     ids))
            products[r.get<std::string>(0)].push_back(boost::json::string(r.get<std::string>(1)));
    std::unordered_map<std::string, boost::json::array> price_slots;
    for (const auto& r : slots) {
        const double left = r.get<double>(6);
        if (!(left > 1e-9)) continue;
        auto unit = r.get<std::optional<std::string>>(3);
        price_slots[r.get<std::string>(1)].push_back(boost::json::object{
            {"deposit_item_id", r.get<std::string>(0)},
            {"product_id", r.get<std::string>(2)},
            {"unit", unit ? boost::json::value(*r.get<std::optional<std::string>>(4)) : boost::json::value(nullptr)},
            {"unit_price", core::finite_or_null(r.get<double>(5))},
            {"remaining_base_qty", core::finite_or_null(left)}});
    }
    boost::json::array list;
    for (const auto& r : deposits) {
        const auto id = r.get<std::string>(0);
        const auto hold = r.get<std::optional<std::int64_t>>(3);
        boost::json::object o;
        o["id"] = id;
        o["deposit_no"] = r.get<std::string>(1);
        o["remaining"] = core::finite_or_null(r.get<double>(2));
        o["price_hold_until"] = hold ? boost::json::value(*hold) : boost::json::value(nullptr);
        o["price_hold_active"] = !hold || at <= *hold;
        o["product_ids"] = std::move(products[id]);
        o["price_slots"] = std::move(price_slots[id]);
        list.push_back(std::move(o));
    }
    boost::json::object answer;
    answer["data"] = boost::json::object{{"deposits", std::move(list)}};
    return http::json_value_response(answer);
}

}  // namespace mervane::handlers::deposits_api
