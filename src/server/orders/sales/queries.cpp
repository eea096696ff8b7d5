/*
 * Builds and runs the SQL behind the sale list and the small reads around a single order or
 * customer. The list is assembled from optional filters, counted, then paged by one of two
 * strategies chosen from the sort column, and its rows leave as JSON. The other reads are fixed
 * statements whose columns are fetched by position, so a SELECT list and the code reading it must
 * change together.
 */
#include "orders/sales/queries.hpp"

#include <boost/json/value.hpp>

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "orders/sales/sale_reads.hpp"
#include "people/permissions/sales_scope.hpp"
#include "platform/db/doc_list_query.hpp"
#include "platform/db/named_statement.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::sales_api::queries {

namespace {

// Maps the sort names a client may send to SQL text. The table prefix also steers list_sales:
// "so." and "c." are the only aliases in the list's own FROM, and only they allow the keyed page.
constexpr std::pair<std::string_view, std::string_view> kSaleSortColumns[] = {
    {"order_no", "so.order_no"},
    {"customer_name", "c.name"},
    {"customer_code", "c.code"},
    {"order_date", "so.order_date"},
    {"total", "so.total"},
    {"remaining", "so.remaining"},
    {"status", "so.status"},
    {"employee_name", "u.full_name"},
    {"warehouse_name", "w.name"},
    {"paid", "so.paid"},
    {"subtotal", "so.subtotal"},
    {"discount_total", "so.discount_total"},
    {"revenue", "so.revenue"},
    {"vat_total", "so.vat_total"},
    {"deposit_applied", "so.deposit_applied"},
    {"note", "so.note"},
    {"warehouse_confirmed_at", "so.warehouse_confirmed_at"},
    {"warehouse_confirmed_by_name", "wu.full_name"},
    {"other_fees", "other_fees"},
};

// The number or note, the customer's name or code, or the code of a product
// on its lines.
const core::SearchPlace kSaleSearch[] = {
    {{"so.order_no", "so.note"}},
    {{"cs.name", "cs.code"}, "SELECT cs.id FROM customers cs WHERE {}", "so.customer_id = ANY({})"},
    {{"ps.code"},
     "SELECT li.sale_order_id FROM sale_order_items li JOIN products ps ON ps.id = li.product_id WHERE {}",
     "so.id = ANY({})",
     true},
};

// PostgreSQL accepts an isolation level only before the transaction's first query, so this has to
// run right after begin. From then on each read sees the same snapshot and writes are refused.
constexpr db::NamedStatement kReadOnlySnapshot{"sales.read_only_snapshot",
                                               "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ READ ONLY"};

// SUM over no rows is NULL, so COALESCE turns an order without returns into 0 and 0. An aggregate
// without GROUP BY gives exactly one row, which is what query_one relies on.
constexpr db::NamedStatement kReturnedFigures{
    "sales.returned_figures", "SELECT COALESCE(SUM(total), 0)::float8, COALESCE(SUM(revenue_cut), 0)::float8"
                              " FROM sale_returns WHERE sale_order_id = $1"};

// A customer with no salesperson, or one that does not exist, counts 0 and so answers false.
constexpr db::NamedStatement kCustomerInChargeOf{
    "sales.customer_in_charge_of", "SELECT COUNT(*) FROM customers WHERE id = $1 AND sales_employee_id = $2"};

// The salesperson is left nullable on purpose of the reader below, which takes it as an optional;
// code and credit days are made definite here.
constexpr db::NamedStatement kCustomerPanel{
    "sales.customer_panel", "SELECT COALESCE(code, ''), name, COALESCE(credit_days, 0)::int8, sales_employee_id"
                            " FROM customers WHERE id = $1"};

}  // namespace

core::Page<boost::json::value> list_sales(db::Session& s, const SaleListQuery& q, const permissions::SalesScope& scope,
                                          const core::Paging& paging) {
    // Every value is a parameter; only our own column texts join the SQL.
    db::DocListQuery list("sales.list", " FROM sale_orders so JOIN customers c ON so.customer_id = c.id");
    // Product codes match only when typed whole: SP-BIA01 finds the orders with that product on a
    // line, SP-BIA finds none.
    list.search(core::TextSearch(q.search, core::SearchMode::phrase, kSaleSearch));
    // Added beside the employee_id filter below, not replaced by it, so a limited clerk naming a
    // colleague gets no rows instead of the colleague's orders.
    if (scope.limited()) list.where("so.employee_id = ${}", *scope.own_id());
    if (q.customer_id) list.where("so.customer_id = ${}", *q.customer_id);
    if (q.employee_id) list.where("so.employee_id = ${}", *q.employee_id);
    // EXISTS instead of a join keeps an order with two matching lines a single row, in the page
    // and in the count.
    if (q.warehouse_id)
        list.where("(so.warehouse_id = ${0} OR EXISTS (SELECT 1 FROM sale_order_items wi WHERE wi.sale_order_id = so.id"
                   " AND wi.warehouse_id = ${0}))",
                   *q.warehouse_id);
    if (q.status) list.where("so.status = ${}", *q.status);
    if (q.from_date) list.where("so.order_date >= ${}", *q.from_date);
    if (q.to_date) list.where("so.order_date <= ${}", *q.to_date);

    const auto total = list.count(s);
    const std::string order =
        core::build_order_by(q.sort_by, q.sort_dir, kSaleSortColumns, "ORDER BY so.order_date DESC, so.order_no DESC");
    // A deep page of the shop's own order (or of a sort by the order's or
    // the customer's columns) is found by the order ids first.
    const auto sorted_by = std::find_if(std::begin(kSaleSortColumns), std::end(kSaleSortColumns),
                                        [&](const auto& c) { return q.sort_by && c.first == *q.sort_by; });
    // An absent or unknown sort_by also ends up here as keyed, since it falls back to the default
    // order. For example "total" maps to so.total and is keyed, while "employee_name" maps to
    // u.full_name and is not.
    const bool keyed = sorted_by == std::end(kSaleSortColumns) || sorted_by->second.starts_with("so.") ||
                       sorted_by->second.starts_with("c.");
    // The extra so.id settles ties: orders with equal totals keep one fixed sequence, so none is
    // repeated or skipped between pages.
    auto rows = keyed ? list.keyed_page(s, kSaleOrderSelectSql, "so.id", order + ", so.id", paging.limit, paging.offset)
                      : list.page(s, kSaleOrderSelectSql, order, paging.limit, paging.offset);
    std::vector<boost::json::value> data;
    // wh_count is no member of SaleOrderRow, so it is read from the row and passed separately.
    for (const auto& r : rows)
        data.push_back(sale_order_to_json(sale_order_from_row(r), r.get<std::int64_t>("wh_count")));
    return core::Page<boost::json::value>{std::move(data), paging.limit, paging.page, total};
}

void read_only_snapshot(db::Session& s) { s.exec(kReadOnlySnapshot); }

ReturnedFigures returned_figures(db::Session& s, const std::string& sale_order_id) {
    auto back = s.query_one(kReturnedFigures, sale_order_id);
    return {back.get<double>(0), back.get<double>(1)};
}

bool customer_in_charge_of(db::Session& s, const std::string& customer_id, const std::string& user_id) {
    return s.query_one(kCustomerInChargeOf, customer_id, user_id).get<std::int64_t>(0) > 0;
}

std::optional<CustomerPanel> customer_panel(db::Session& s, const std::string& customer_id) {
    auto row = s.query_opt(kCustomerPanel, customer_id);
    if (!row) return std::nullopt;
    return CustomerPanel{row->get<std::string>(0), row->get<std::string>(1), row->get<std::int64_t>(2),
                         row->get<std::optional<std::string>>(3)};
}

}  // namespace mervane::handlers::sales_api::queries
