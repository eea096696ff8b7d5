/*
 * Reads purchase orders for their routes: the filtered list, one order with its lines, the lines
 * in base units for lot consumption, and the last price paid for a product. The list and the
 * single order share the select kPurchaseOrderSelectSql and the same row-to-JSON steps, so an
 * order has the same header fields in both. Only the single order loads its lines. A row that
 * doesn't exist comes back as nullopt, and turning that into an answer is left to the caller.
 */
#include "orders/purchases/queries.hpp"

#include <boost/json/value.hpp>

#include <cmath>
#include <string_view>
#include <utility>

#include "orders/purchases/purchase_reads.hpp"
#include "platform/db/doc_list_query.hpp"
#include "platform/db/inventory_ledger.hpp"
#include "platform/db/named_statement.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "engines/checks/stock_consumption.hpp"

namespace mervane::handlers::purchases_api::queries {

namespace {

// Sort names of the request on the left, SQL columns on the right. The aliases have to exist in
// kPurchaseOrderSelectSql, which the page is read with; the FROM given to the list query below has
// no w.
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

// Both objects are static, so the returned reference stays valid, and sql comes first because the
// statement is built from it.
const db::NamedStatement& find_purchase_statement() {
    static const std::string sql = std::string(kPurchaseOrderSelectSql) + " WHERE po.id = $1";
    static const db::NamedStatement statement{"purchases.find_purchase", sql};
    return statement;
}

constexpr db::NamedStatement kOrderWarehouse{"purchases.order_warehouse",
                                             "SELECT warehouse_id FROM purchase_orders WHERE id = $1"};

// The id settles lines with equal sort_order, so the order of the lines is the same on each read.
constexpr db::NamedStatement kConsumptionLines{"purchases.consumption_lines",
                                               "SELECT id, product_id, unit, quantity, lot_serial,"
                                               " COALESCE(NULLIF(TRIM(warehouse_id), ''), $2) FROM purchase_order_items"
                                               " WHERE purchase_order_id = $1 ORDER BY sort_order, id"};

// same_sup DESC puts the asked supplier's lines first, so its order from last year beats another
// supplier's from yesterday. Without a supplier $2 is NULL, COALESCE makes same_sup false on each
// row, and the newest order wins. Free lines are skipped since a price of 0 suggests nothing. The
// COALESCE on status keeps orders with a NULL status, which NOT IN alone would drop.
constexpr db::NamedStatement kLastPurchasePrice{
    "purchases.last_purchase_price",
    "SELECT i.unit_price, i.unit, s.name, po.supplier_id, COALESCE(po.supplier_id = $2, FALSE) AS same_sup,"
    " po.order_date, po.order_no FROM purchase_order_items i"
    " JOIN purchase_orders po ON po.id = i.purchase_order_id JOIN suppliers s ON s.id = po.supplier_id"
    " WHERE i.product_id = $1 AND i.unit_price > 0 AND COALESCE(po.status, '') NOT IN ('cancelled', 'deleted')"
    " AND ($3::text IS NULL OR po.id <> $3)"
    " ORDER BY same_sup DESC, po.order_date DESC, po.created_at DESC, po.order_no DESC, i.sort_order ASC LIMIT 1"};

}  // namespace

core::Page<boost::json::value> list_purchases(db::Session& s, const PurchaseListQuery& q, const core::Paging& paging) {
    db::DocListQuery list("purchases.list", " FROM purchase_orders po JOIN suppliers s ON po.supplier_id = s.id");
    list.search(core::TextSearch(q.search, core::SearchMode::phrase, kPurchaseSearch));
    if (q.supplier_id) list.where("po.supplier_id = ${}", *q.supplier_id);
    // An order matches by its own warehouse or by that of at least one line. EXISTS keeps it a
    // single row; a join would repeat the order per matching line and inflate the count.
    if (q.warehouse_id)
        list.where("(po.warehouse_id = ${0} OR EXISTS (SELECT 1 FROM purchase_order_items wi"
                   " WHERE wi.purchase_order_id = po.id AND wi.warehouse_id = ${0}))",
                   *q.warehouse_id);
    if (q.status) list.where("po.status = ${}", *q.status);
    if (q.from_date) list.where("po.order_date >= ${}", *q.from_date);
    if (q.to_date) list.where("po.order_date <= ${}", *q.to_date);

    // Count and page come from the same list object, so the filters have to be added before this
    // point for the total to match the rows.
    const auto total = list.count(s);
    const std::string order = core::build_order_by(q.sort_by, q.sort_dir, kPurchaseSortColumns,
                                                   "ORDER BY po.order_date DESC, po.order_no DESC");
    auto rows = list.page(s, kPurchaseOrderSelectSql, order, paging.limit, paging.offset);
    std::vector<boost::json::value> data;
    for (const auto& r : rows) data.push_back(purchase_order_to_json(r, purchase_order_from_row(r)));
    return core::Page<boost::json::value>{std::move(data), paging.limit, paging.page, total};
}

std::optional<boost::json::value> find_purchase(db::Session& s, const std::string& id) {
    auto row = s.query_opt(find_purchase_statement(), id);
    // Leaves before the lines are read when the order is gone.
    if (!row) return std::nullopt;
    auto order = purchase_order_from_row(*row);
    order.items = load_purchase_order_items(s, id);
    return purchase_order_to_json(*row, order);
}

std::optional<std::string> order_warehouse(db::Session& s, const std::string& id) {
    auto head = s.query_opt(kOrderWarehouse, id);
    if (!head) return std::nullopt;
    return head->get<std::string>(0);
}

// The order_warehouse argument is the fallback for lines without a warehouse, bound as $2; the
// caller supplies it, and the function of the same name reads it.
std::vector<checks::ConsumptionLine> consumption_lines(db::Session& s, const std::string& id,
                                                       const std::string& order_warehouse) {
    std::vector<checks::ConsumptionLine> lines;
    for (const auto& r : s.query(kConsumptionLines, id, order_warehouse)) {
        checks::ConsumptionLine l;
        l.item_id = r.get<std::string>(0);
        l.product_id = r.get<std::string>(1);
        const std::string unit = r.get<std::string>(2);
        const double qty = r.get<double>(3);
        l.lot_serial = stored_purchase_lot(r.get<std::optional<std::string>>(4));
        l.warehouse_id = r.get<std::string>(5);
        // Called with the line's quantity, the lookup's result is used as the quantity in base
        // units, not as a bare factor.
        l.base_qty = db::unit_factor_or_one(s, l.product_id, unit, qty);
        // The factor is worked back from the two quantities: 3 boxes that make 36 base units give
        // 12. A quantity of practically zero can't be divided by, so the lookup is asked for 1
        // unit instead.
        l.unit_factor = std::fabs(qty) > 1e-12 ? l.base_qty / qty : db::unit_factor_or_one(s, l.product_id, unit, 1);
        lines.push_back(std::move(l));
    }
    return lines;
}

std::optional<LastPurchasePrice> last_purchase_price(db::Session& s, const std::string& product_id,
                                                     const std::optional<std::string>& supplier,
                                                     const std::optional<std::string>& exclude) {
    auto row = s.query_opt(kLastPurchasePrice, product_id, supplier, exclude);
    if (!row) return std::nullopt;
    // The values fill the struct by position, so the select's columns, these reads and the members
    // of LastPurchasePrice must keep one order.
    return LastPurchasePrice{row->get<double>(0),      row->get<std::string>(1), row->get<std::string>(2),
                             row->get<std::string>(3), row->get<bool>(4),        row->get<std::int64_t>(5),
                             row->get<std::string>(6)};
}

}  // namespace mervane::handlers::purchases_api::queries
