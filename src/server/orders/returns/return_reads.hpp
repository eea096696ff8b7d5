#pragma once
// The read routes of both kinds of return: the list, one return with its
// lines, and what is still returnable on a source order. One description of
// each kind's tables and names drives both.
#include <string_view>

#include <boost/json/value.hpp>

#include "orders/returns/return_requests.hpp"
#include "platform/core/page.hpp"

namespace mervane::db {
class Pool;
class Session;
}  // namespace mervane::db

namespace mervane::permissions {
class SalesScope;
}

namespace mervane::returns {

struct ReturnContext;
struct ReturnPlanRequest;
class UnitFactors;

struct ReturnKind {
    std::string_view table;             // sale_returns
    std::string_view alias;             // sr
    std::string_view items_table;       // sale_return_items
    std::string_view ref_column;        // sale_return_id
    std::string_view ref_type;          // sale_return
    std::string_view order_table;       // sale_orders
    std::string_view order_column;      // sale_order_id
    std::string_view order_no_key;      // sale_order_no
    std::string_view partner_table;     // customers
    std::string_view partner_column;    // customer_id
    std::string_view partner_name_key;  // customer_name
    std::string_view price_column;      // unit_price
    std::string_view not_found;         // "Không tìm thấy phiếu trả hàng"
};

extern const ReturnKind kSaleReturnKind;
extern const ReturnKind kPurchaseReturnKind;

// One page of headers, answered {data, limit, page, total}; rows with items
// null. A customer return list takes the caller's sales scope.
core::Page<boost::json::value> list_returns(db::Pool& pool, const ReturnKind& kind, const ReturnListQuery& q,
                                            const permissions::SalesScope* scope = nullptr);
// {data: row with its items}; NotFound with the kind's text, also for a
// customer return outside the caller's sales scope.
boost::json::value return_detail(db::Pool& pool, const ReturnKind& kind, std::string_view id,
                                 const permissions::SalesScope* scope = nullptr);

// {data: [...]} per product of the order, in product name order.
boost::json::value sale_returnable(db::Pool& pool, std::string_view order_id);
boost::json::value purchase_returnable(db::Pool& pool, std::string_view order_id);

// Everything a save's plan decides on, on the save's transaction after its
// locks (and after an edit took its stored return back out): the products,
// the source order's cells, what it traded and its returns took back, its
// rates, sale costs and total, and for goods sent back to the supplier under
// the stock check the stock of the returned products and the warehouses'
// names. One statement per table; `factors` were read before the locks.
ReturnContext load_return_context(db::Session& tx, const ReturnPlanRequest& request, UnitFactors factors);

}  // namespace mervane::returns
