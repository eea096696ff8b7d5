/*
 * Reads deposits for the list, the detail and the sale form, and shapes the rows into records or
 * JSON. Most functions run one statement on the caller's session; the sale form's view runs up to
 * three and joins them in memory by deposit id. Nothing here writes or locks. Only the list
 * applies the salesperson's scope itself, so callers of the other reads must check access first.
 */
#include "money/deposits/queries.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <boost/json/value.hpp>

#include <string_view>
#include <unordered_map>

#include "money/deposits/deposit_reads.hpp"
#include "people/permissions/sales_scope.hpp"
#include "platform/core/json_number.hpp"
#include "platform/db/doc_list_query.hpp"
#include "platform/db/named_statement.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::deposits_api::queries {

namespace {

// The text is joined from the shared select at the first call and then kept. Both objects are
// static, with the text declared first, so it is built before the statement and outlives it.
const db::NamedStatement& find_deposit_statement() {
    static const std::string sql = std::string(kDepositSelectSql) + " WHERE d.id = $1";
    static const db::NamedStatement statement{"deposits.find_deposit", sql};
    return statement;
}

// Sales are summed per deposit line before the join, so a line sold on three orders still comes
// back as one row. The used sum is in base units while the quantity is in the line's own unit, so
// the two can't be subtracted directly. A line without a unit shows the product's.
constexpr db::NamedStatement kDepositLines{
    "deposits.deposit_lines",
    "SELECT di.id, di.deposit_id, di.product_id, p.name, di.quantity, di.unit_price, di.amount,"
    " COALESCE(di.unit, p.unit), COALESCE(u.used, 0)::float8"
    " FROM deposit_items di LEFT JOIN products p ON p.id = di.product_id"
    " LEFT JOIN (SELECT i.deposit_item_id, SUM(i.deposit_base_qty) AS used FROM sale_order_items i"
    "            JOIN deposit_items x ON x.id = i.deposit_item_id WHERE x.deposit_id = $1"
    "            GROUP BY i.deposit_item_id) u ON u.deposit_item_id = di.id"
    " WHERE di.deposit_id = $1 ORDER BY di.id"};

constexpr db::NamedStatement kDepositOrders{
    "deposits.deposit_orders", "SELECT so.id, so.order_no, so.order_date, sda.amount FROM sale_deposit_apps sda"
                               " JOIN sale_orders so ON so.id = sda.sale_order_id WHERE sda.deposit_id = $1"
                               " ORDER BY so.order_date, so.order_no"};

// Money can go back through either voucher table, so both are read. UNION ALL keeps two refunds of
// the same number, date and amount apart, and ORDER BY 2 sorts the joined rows by date.
constexpr db::NamedStatement kDepositRefunds{
    "deposits.deposit_refunds",
    "SELECT payment_no, payment_date, amount FROM payments WHERE refund_deposit_id = $1"
    " UNION ALL SELECT receipt_no, receipt_date, amount FROM receipts WHERE refund_deposit_id = $1"
    " ORDER BY 2"};

constexpr db::NamedStatement kCustomerOwner{"deposits.customer_owner",
                                            "SELECT sales_employee_id FROM customers WHERE id = $1"};

// Every usable line of the customer's open deposits with what is left of it
// in base units, in one statement. The factor of a line's unit is worked out
// in SQL: blank or the base unit count 1, else the unit's positive factor,
// else NULL (a unit the product does not know holds nothing).
constexpr db::NamedStatement kOpenDepositSlots{
    "deposits.open_deposit_slots",
    "SELECT di.id, di.deposit_id, di.product_id, NULLIF(btrim(COALESCE(di.unit, ''), E' \\t\\r\\n\\u00a0'), "
    "''),"
    " di.unit, di.unit_price, di.quantity * f.factor - COALESCE((SELECT SUM(i.deposit_base_qty)"
    " FROM sale_order_items i WHERE i.deposit_item_id = di.id), 0)"
    " FROM deposit_items di JOIN deposits d ON d.id = di.deposit_id"
    " LEFT JOIN products p ON p.id = di.product_id"
    " CROSS JOIN LATERAL (SELECT "
    "CASE WHEN btrim(COALESCE(di.unit, ''), E' \\t\\r\\n\\u00a0') = '' THEN 1.0"
    " WHEN btrim(di.unit, E' \\t\\r\\n\\u00a0') = btrim(COALESCE(p.unit, ''), E' \\t\\r\\n\\u00a0') THEN 1.0"
    " ELSE (SELECT pu.conversion_factor FROM product_units pu WHERE pu.product_id = di.product_id"
    " AND pu.unit_name = btrim(di.unit, E' \\t\\r\\n\\u00a0') AND pu.conversion_factor > 0 LIMIT 1) END"
    " AS factor) f"
    " WHERE d.entity_id = $1 AND d.direction = 'received' AND d.status = 'active' AND d.remaining > 0.01"
    " AND (d.price_hold_until IS NULL OR d.price_hold_until >= $2) AND f.factor IS NOT NULL"
    " ORDER BY d.deposit_date, d.created_at, d.id, di.id"};

// Leaves out the price-hold test that the slots statement has: a deposit whose hold has ended
// still offers its money, only no longer its prices.
constexpr db::NamedStatement kOpenDeposits{
    "deposits.open_deposits", "SELECT id, deposit_no, remaining, price_hold_until FROM deposits WHERE entity_id = $1"
                              " AND direction = 'received' AND status = 'active' AND remaining > 0.01"
                              " ORDER BY deposit_date, created_at, id"};

constexpr db::NamedStatement kDepositProducts{"deposits.deposit_products",
                                              "SELECT DISTINCT deposit_id, product_id FROM deposit_items"
                                              " WHERE deposit_id = ANY($1::text[])"};

}  // namespace

// The filters and the scope must all be added before the count, so that the total and the page
// rows describe the same set of deposits. A filter absent from the query adds no condition.
core::Page<DepositRow> list_deposits(db::Session& s, const DepositListQuery& q, const permissions::SalesScope& scope,
                                     const core::Paging& paging) {
    db::DocListQuery list("deposits.list", " FROM deposits d");
    if (q.direction) list.where("d.direction = ${}", *q.direction);
    if (q.entity_id) list.where("d.entity_id = ${}", *q.entity_id);
    if (q.status) list.where("d.status = ${}", *q.status);
    scope.filter(list, permissions::SalesRecord::deposit);
    core::Page<DepositRow> page{{}, paging.limit, paging.page, list.count(s)};
    for (const auto& r : list.page(s, kDepositSelectSql, "ORDER BY d.deposit_date DESC, d.created_at DESC, d.id DESC",
                                   paging.limit, paging.offset))
        page.data.push_back(deposit_from_row(r));
    return page;
}

// Finds the deposit whoever is asking; the detail route checks the user's scope before it calls
// this.
std::optional<DepositRow> find_deposit(db::Session& s, const std::string& id) {
    auto head = s.query_opt(find_deposit_statement(), id);
    if (!head) return std::nullopt;
    return deposit_from_row(*head);
}

std::vector<DepositLine> deposit_lines(db::Session& s, const std::string& deposit_id) {
    std::vector<DepositLine> out;
    for (const auto& r : s.query(kDepositLines, deposit_id))
        out.push_back(DepositLine{DepositItemRow{r.get<std::string>(0), r.get<std::string>(1), r.get<std::string>(2),
                                                 r.get<std::optional<std::string>>(3), r.get<double>(4),
                                                 r.get<double>(5), r.get<double>(6)},
                                  r.get<std::optional<std::string>>(7), r.get<double>(8)});
    return out;
}

boost::json::array deposit_orders(db::Session& s, const std::string& deposit_id) {
    boost::json::array out;
    for (const auto& r : s.query(kDepositOrders, deposit_id))
        out.push_back(boost::json::object{{"id", r.get<std::string>(0)},
                                          {"order_no", r.get<std::string>(1)},
                                          {"order_date", r.get<std::int64_t>(2)},
                                          {"amount", core::finite_or_null(r.get<double>(3))}});
    return out;
}

boost::json::array deposit_refunds(db::Session& s, const std::string& deposit_id) {
    boost::json::array out;
    for (const auto& r : s.query(kDepositRefunds, deposit_id))
        out.push_back(boost::json::object{{"doc_no", r.get<std::string>(0)},
                                          {"date", r.get<std::int64_t>(1)},
                                          {"amount", core::finite_or_null(r.get<double>(2))}});
    return out;
}

// Two kinds of nothing are kept apart: no result means there is no such customer, while a result
// with an empty employee means the customer exists but is in nobody's charge.
std::optional<CustomerOwner> customer_owner(db::Session& s, const std::string& customer_id) {
    auto row = s.query_opt(kCustomerOwner, customer_id);
    if (!row) return std::nullopt;
    return CustomerOwner{row->get<std::optional<std::string>>(0)};
}

// Starts from the open deposits and attaches to each its products and the price slots still held
// at time `at`. The product list covers every line of the deposit, even those used up or no longer
// held at their price, so it can name products that have no slot.
boost::json::array open_deposits(db::Session& s, const std::string& customer_id, std::int64_t at) {
    auto slots = s.query(kOpenDepositSlots, customer_id, at);
    auto deposits = s.query(kOpenDeposits, customer_id);
    std::vector<std::string> ids;
    for (const auto& r : deposits) ids.push_back(r.get<std::string>(0));
    std::unordered_map<std::string, boost::json::array> products;
    // With no open deposit there is nothing to look up, so the third statement is skipped.
    if (!ids.empty())
        for (const auto& r : s.query(kDepositProducts, ids))
            products[r.get<std::string>(0)].push_back(boost::json::string(r.get<std::string>(1)));
    std::unordered_map<std::string, boost::json::array> price_slots;
    for (const auto& r : slots) {
        // Counted in base units: a line of 5 at a unit factor of 12 holds 60, and with 24 already
        // sold 36 are left.
        const double left = r.get<double>(6);
        // Drops used-up and oversold lines as well as the tiny remainder floating-point sums can
        // leave; written as a negation, it also drops a NaN.
        if (!(left > 1e-9)) continue;
        // Column 3 is the trimmed unit, null when blank, and serves only to decide whether there
        // is a unit; the text sent is column 4, the unit exactly as stored on the line.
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
        // The last second of the hold still counts, matching the >= in the slots statement: a hold
        // until 1000 is active at 1000 and over at 1001. No hold date means the price is held
        // without end.
        o["price_hold_active"] = !hold || at <= *hold;
        // Indexing the map creates an empty array for a deposit without entries, so both fields
        // are sent as arrays even when there is nothing in them.
        o["product_ids"] = std::move(products[id]);
        o["price_slots"] = std::move(price_slots[id]);
        list.push_back(std::move(o));
    }
    return list;
}

}  // namespace mervane::handlers::deposits_api::queries
