/*
 * Reads purchase orders from the database and shapes them for answers and for the decisions on
 * creating or editing an order. A fixed SELECT yields a row, a reader turns the row into a struct,
 * and the line reader or the JSON builder completes it. Two loaders collect the facts for a new
 * order and for an edit into a context; they run queries but write nothing. Most readers take
 * columns by position, so a SELECT and its reader must change together. The edit loader relies on
 * its caller having filled in the order id and the stored header.
 */
#include "orders/purchases/purchase_reads.hpp"

#include <cmath>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <fmt/format.h>

#include "write_kit/document_write.hpp"
#include "documents/partner_locks/partner_locks.hpp"
#include "documents/stock_ledger.hpp"
#include "engines/debt/credit_limit.hpp"
#include "engines/debt/debt_reads.hpp"
#include "orders/purchase_costs/order_cost_totals.hpp"
#include "orders/purchases/purchase_rules.hpp"
#include "platform/blockers/blockers.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/format.hpp"
#include "platform/core/json_codec.hpp"
#include "platform/core/ulid.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/inventory_ledger.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/shop_settings/shop_settings.hpp"

namespace mervane::handlers::purchases_api {

namespace {

constexpr db::NamedStatement kPurchaseOrderItems{
    "purchases.order_items",
    "SELECT i.id, i.purchase_order_id, i.product_id, p.name AS product_name, p.code AS product_code,"
    " i.unit, i.quantity, i.unit_price, i.vat_pct, i.vat_amount, i.line_total, i.lot_serial, i.note,"
    " i.sort_order, i.warehouse_id FROM purchase_order_items i"
    " LEFT JOIN products p ON i.product_id = p.id WHERE i.purchase_order_id = $1"
    " ORDER BY i.sort_order"};
// Ordered by id so that, when a product has the same unit name twice, the row with the lowest id
// reaches the map first and is kept. Factors of 0 are returned here too.
constexpr db::NamedStatement kPurchaseUnitFactors{
    "purchases.unit_factors", "SELECT product_id, unit_name, conversion_factor::float8 FROM product_units"
                              " WHERE product_id = ANY($1) ORDER BY id"};
// The filter runs before the first row is picked, which changes the outcome for duplicates. With
// "box" stored as 0 and then as 12, this read gives 12, while the unfiltered one keeps 0.
constexpr db::NamedStatement kPurchasePositiveUnitFactors{
    "purchases.positive_unit_factors", "SELECT product_id, unit_name, conversion_factor::float8 FROM product_units"
                                       " WHERE product_id = ANY($1) AND conversion_factor > 0 ORDER BY id"};
constexpr db::NamedStatement kPurchaseSupplierActive{"purchases.supplier_active",
                                                     "SELECT is_active FROM suppliers WHERE id = $1"};
// An inactive warehouse and an unknown id look the same to the callers: neither comes back, so
// neither enters the active set.
constexpr db::NamedStatement kPurchaseActiveWarehouses{
    "purchases.active_warehouses", "SELECT id FROM warehouses WHERE id = ANY($1) AND is_active = TRUE"};
// A null is_active counts as inactive here, while the edit's product read counts it as active. The
// column order differs between the two as well, so their readers can't be swapped.
constexpr db::NamedStatement kPurchaseProducts{"purchases.products",
                                               "SELECT id, COALESCE(unit, ''), COALESCE(track_lot_serial, FALSE),"
                                               " COALESCE(code, ''), COALESCE(name, ''), COALESCE(is_active, FALSE)"
                                               " FROM products WHERE id = ANY($1)"};
constexpr db::NamedStatement kPurchaseRoundingUnits{"purchases.rounding_units",
                                                    "SELECT unit_name FROM units_must_round WHERE unit_name = ANY($1)"};
// SUM over no rows is null; the COALESCE turns it into 0, so an order without returns still gives
// a number to read.
constexpr db::NamedStatement kPurchaseReturnsTotal{
    "purchases.returns_total",
    "SELECT COALESCE(SUM(total), 0)::float8 FROM purchase_returns WHERE purchase_order_id = $1"};
constexpr db::NamedStatement kReadsPurchaseReturnCount{
    "purchases.return_count", "SELECT COUNT(*) FROM purchase_returns WHERE purchase_order_id = $1"};
// $2 is the order header's warehouse. A line whose own warehouse is null or blank takes it, and
// any other comes back trimmed.
constexpr db::NamedStatement kPurchaseStoredLines{
    "purchases.stored_lines", "SELECT product_id, unit, quantity, lot_serial,"
                              " COALESCE(NULLIF(TRIM(warehouse_id), ''), $2) FROM purchase_order_items"
                              " WHERE purchase_order_id = $1"};
// Here is_active sits at position 3, ahead of code and name, and defaults to TRUE when null.
constexpr db::NamedStatement kPurchaseEditProducts{"purchases.edit_products",
                                                   "SELECT id, COALESCE(unit, ''), COALESCE(track_lot_serial, FALSE),"
                                                   " COALESCE(is_active, TRUE), COALESCE(code, ''), COALESCE(name, '')"
                                                   " FROM products WHERE id = ANY($1)"};

}  // namespace

using core::AppError;

// Ends without a WHERE so that each caller can append its own. Positions 0 to 23 are read by
// number, so a new column belongs after them; the last three are read by name. An order whose
// supplier row is missing is not returned, while a missing warehouse only leaves a null name. In
// wh_count a blank line warehouse counts as the header's: header A with lines blank, A and B gives
// 2.
const std::string_view kPurchaseOrderSelectSql =
    "SELECT po.id, po.order_no, po.order_date, po.supplier_id, po.warehouse_id, po.subtotal, po.vat_total,"
    " po.total, po.paid, po.remaining, po.status, po.supplier_invoice_no, po.supplier_invoice_date, po.note,"
    " po.created_by, po.updated_by, po.created_at, po.updated_at, s.name, s.code, w.name,"
    " po.extra_fee_1, po.extra_fee_2, po.extra_fee_3,"
    " (SELECT COUNT(DISTINCT COALESCE(NULLIF(TRIM(i.warehouse_id), ''), po.warehouse_id))"
    "  FROM purchase_order_items i WHERE i.purchase_order_id = po.id)::int8 AS wh_count,"
    " COALESCE(po.cost_includes_vat, FALSE) AS cost_includes_vat, po.fee_labels AS fee_labels"
    " FROM purchase_orders po JOIN suppliers s ON po.supplier_id = s.id"
    " LEFT JOIN warehouses w ON po.warehouse_id = w.id";

// Fills the header fields only; items stays as constructed until the caller loads the lines. The
// row must come from kPurchaseOrderSelectSql or a select with the same first 24 columns.
PurchaseOrderRow purchase_order_from_row(const db::Row& r) {
    PurchaseOrderRow o;
    o.id = r.get<std::string>(0);
    o.order_no = r.get<std::string>(1);
    o.order_date = r.get<std::int64_t>(2);
    o.supplier_id = r.get<std::string>(3);
    o.warehouse_id = r.get<std::string>(4);
    o.subtotal = r.get<double>(5);
    o.vat_total = r.get<double>(6);
    o.total = r.get<double>(7);
    o.paid = r.get<double>(8);
    o.remaining = r.get<double>(9);
    o.status = r.get<std::string>(10);
    o.supplier_invoice_no = r.get<std::optional<std::string>>(11);
    o.supplier_invoice_date = r.get<std::optional<std::int64_t>>(12);
    o.note = r.get<std::optional<std::string>>(13);
    o.created_by = r.get<std::optional<std::string>>(14);
    o.updated_by = r.get<std::optional<std::string>>(15);
    o.created_at = r.get<std::int64_t>(16);
    o.updated_at = r.get<std::int64_t>(17);
    o.supplier_name = r.get<std::optional<std::string>>(18);
    o.supplier_code = r.get<std::optional<std::string>>(19);
    o.warehouse_name = r.get<std::optional<std::string>>(20);
    o.extra_fee_1 = r.get<double>(21);
    o.extra_fee_2 = r.get<double>(22);
    o.extra_fee_3 = r.get<double>(23);
    return o;
}

// Returns the lines in sort_order, or an empty vector when the order has none. Columns are read by
// name, so their order in the SELECT is free but their aliases are not.
std::vector<PurchaseOrderItemRow> load_purchase_order_items(db::Session& s, std::string_view order_id) {
    std::vector<PurchaseOrderItemRow> out;
    for (const auto& r : s.query(kPurchaseOrderItems, order_id)) {
        PurchaseOrderItemRow l;
        l.id = r.get<std::string>("id");
        l.purchase_order_id = r.get<std::string>("purchase_order_id");
        l.product_id = r.get<std::string>("product_id");
        l.product_name = r.get<std::optional<std::string>>("product_name");
        l.product_code = r.get<std::optional<std::string>>("product_code");
        l.unit = r.get<std::string>("unit");
        l.quantity = r.get<double>("quantity");
        l.unit_price = r.get<double>("unit_price");
        l.vat_pct = r.get<double>("vat_pct");
        l.vat_amount = r.get<double>("vat_amount");
        l.line_total = r.get<double>("line_total");
        l.lot_serial = r.get<std::optional<std::string>>("lot_serial");
        l.note = r.get<std::optional<std::string>>("note");
        l.sort_order = r.get<std::int32_t>("sort_order");
        l.warehouse_id = r.get<std::optional<std::string>>("warehouse_id");
        // The SELECT carries no discount, so both the amount and the percentage are worked out
        // again from the stored figures of the line.
        const auto d = derive_purchase_discount(l.quantity, l.unit_price, l.line_total, l.vat_amount);
        l.discount_amount = d.amount;
        l.discount_pct = d.pct;
        out.push_back(std::move(l));
    }
    return out;
}

// Encodes the struct, parses the text back into an object and adds the keys the struct path does
// not set. Both arguments must describe the same order, since wh_count, cost_includes_vat and
// fee_labels come from the row.
boost::json::value purchase_order_to_json(const db::Row& row, const PurchaseOrderRow& order) {
    boost::json::value v = boost::json::parse(core::encode_json(order));
    auto& o = v.as_object();
    // The select of every caller (kPurchaseOrderSelectSql) names these.
    const auto wh_count = row.get<std::int64_t>("wh_count");
    // Counts distinct warehouses across the lines, so an order without lines has 0 and is reported
    // as false.
    o["multi_warehouse"] = wh_count >= 2;
    o["cost_includes_vat"] = row.get<bool>("cost_includes_vat");
    // Replaces the header warehouse's name, which would otherwise stand for lines that are stored
    // elsewhere.
    if (wh_count >= 2) o["warehouse_name"] = "Nhiều kho";
    // Labels the clerk typed are kept only as a list of texts; anything else
    // stored there is left out of the answer.
    if (auto text = row.get<std::optional<std::string>>("fee_labels")) {
        // The error code overload keeps malformed text from throwing, so one bad value can't fail
        // the whole answer.
        boost::system::error_code ec;
        auto parsed = boost::json::parse(*text, ec);
        if (!ec && parsed.is_array()) {
            // One element that is not text drops the whole list: ["a", 1] adds nothing. An empty
            // array passes, as no element contradicts the flag.
            bool all_text = true;
            for (const auto& e : parsed.as_array()) all_text = all_text && e.is_string();
            if (all_text) o["fee_labels"] = std::move(parsed);
        }
    }
    return v;
}

// Gives the plain order without the keys purchase_order_to_json adds, so warehouse_name stays the
// header warehouse's even when the lines span several. Throws not found when the id matches no
// row.
boost::json::object saved_purchase_answer(db::Session& s, std::string_view order_id) {
    // The same read as the route's, under its name.
    static const std::string sql = std::string(kPurchaseOrderSelectSql) + " WHERE po.id = $1";
    // Both statics are built once, on the first call. The text must be declared first and live as
    // long as the statement built from it.
    static const db::NamedStatement statement{"purchases.find_purchase", sql};
    auto row = s.query_opt(statement, order_id);
    if (!row) throw AppError::not_found(std::string(kPurchaseGone));
    auto order = purchase_order_from_row(*row);
    order.items = load_purchase_order_items(s, order_id);
    boost::json::object answer;
    answer["data"] = boost::json::parse(core::encode_json(order));
    return answer;
}

// An empty product list returns at once without a query. Rows with a null factor are skipped, as
// they hold no number to read, and so leave the key free for a later row.
PurchaseUnitFactors purchase_unit_factors(db::Session& s, const std::vector<std::string>& product_ids) {
    PurchaseUnitFactors out;
    if (product_ids.empty()) return out;
    for (const auto& r : s.query(kPurchaseUnitFactors, product_ids))
        if (!r.is_null(2)) out.emplace(std::pair{r.get<std::string>(0), r.get<std::string>(1)}, r.get<double>(2));
    return out;
}

// Needs no null check, because the condition above 0 in the SQL already drops null factors.
PurchaseUnitFactors purchase_positive_unit_factors(db::Session& s, const std::vector<std::string>& product_ids) {
    PurchaseUnitFactors out;
    if (product_ids.empty()) return out;
    for (const auto& r : s.query(kPurchasePositiveUnitFactors, product_ids))
        out.emplace(std::pair{r.get<std::string>(0), r.get<std::string>(1)}, r.get<double>(2));
    return out;
}

// Gathers the ids first and then queries each table once, so the number of reads doesn't grow with
// the lines. Repeated ids are harmless: = ANY returns a matching row once.
PurchaseContext load_purchase_context(db::Session& s, const CreatePurchaseOrderRequest& req,
                                      const shop_settings::ShopSettings& shop) {
    PurchaseContext ctx;
    // When no supplier matches, supplier_active keeps the value the context was constructed with.
    if (auto supplier = s.query_opt(kPurchaseSupplierActive, req.supplier_id))
        ctx.supplier_active = supplier->get<bool>(0);
    std::vector<std::string> warehouses, product_ids;
    // The header warehouse may be settled from the request or its lines, so it is resolved first
    // and checked for being active together with the warehouses the lines name.
    if (auto header = resolve_purchase_header_warehouse(req.warehouse_id, req.items, std::nullopt))
        warehouses.push_back(*header);
    for (const auto& l : req.items) {
        if (l.warehouse_id) warehouses.push_back(*l.warehouse_id);
        product_ids.push_back(l.product_id);
    }
    for (const auto& r : s.query(kPurchaseActiveWarehouses, warehouses))
        ctx.active_warehouses.insert(r.get<std::string>(0));
    std::vector<std::string> base_units;
    for (const auto& r : s.query(kPurchaseProducts, product_ids)) {
        // The order here is unit, code, name, lot tracking, active, which is not the SELECT's
        // order. A product that isn't found gets no entry in the map.
        ctx.products[r.get<std::string>(0)] = {r.get<std::string>(1), r.get<std::string>(3), r.get<std::string>(4),
                                               r.get<bool>(2), r.get<bool>(5)};
        base_units.push_back(r.get<std::string>(1));
    }
    base_units.emplace_back();  // a missing product's base unit is the empty text
    for (const auto& r : s.query(kPurchaseRoundingUnits, base_units)) ctx.rounding_units.insert(r.get<std::string>(0));
    ctx.factors = purchase_unit_factors(s, product_ids);
    ctx.cost_includes_vat = shop.on(shop_settings::Flag::gia_von_gom_vat);
    // Only the exact text "specific" turns lot costing on; any other cost method leaves it off.
    ctx.lot_costing = shop.text(shop_settings::Text::cost_method) == "specific";
    ctx.fee_in_cost = shop.on(shop_settings::Flag::phi_mua_vao_gia_von);
    return ctx;
}

const std::string_view kStoredPurchaseHeaderSql =
    "SELECT paid, warehouse_id, order_date, supplier_id, subtotal, vat_total, extra_fee_1, extra_fee_2, extra_fee_3,"
    " total, cost_includes_vat, created_at, updated_at, fee_in_cost FROM purchase_orders WHERE id = $1";

// Position 9, the total, is selected but not read here. fee_in_cost stays optional, so an order
// with no stored choice can be told apart from one that says false.
StoredPurchaseHeader stored_purchase_header(const db::Row& r) {
    StoredPurchaseHeader h;
    h.paid = r.get<double>(0);
    h.warehouse_id = r.get<std::string>(1);
    h.order_date = r.get<std::int64_t>(2);
    h.supplier_id = r.get<std::string>(3);
    h.subtotal = r.get<double>(4);
    h.vat_total = r.get<double>(5);
    // The three fees sit side by side at positions 6, 7 and 8, so they must stay adjacent in the
    // SELECT.
    for (int i = 0; i < 3; ++i) h.fees[i] = r.get<double>(6 + i);
    h.cost_includes_vat = r.get<bool>(10);
    h.created_at = r.get<std::int64_t>(11);
    h.updated_at = r.get<std::int64_t>(12);
    h.fee_in_cost = r.get<std::optional<bool>>(13);
    return h;
}

PurchaseEditContext load_purchase_edit_context(db::Session& tx, const UpdatePurchaseOrderRequest& req,
                                               PurchaseEditContext ctx) {
    const std::string& id = ctx.order_id;
    if (!req.items) {
        ctx.returns_total = tx.query_one(kPurchaseReturnsTotal, id).get<double>(0);
        return ctx;
    }
    // Counted again under the row lock: a return committed since the first
    // count would be lost from the payable when `total` is rewritten.
    ctx.returns_count = tx.query_one(kReadsPurchaseReturnCount, id).get<std::int64_t>(0);
    // Stops before the lines are read, so the maps and stored_lines are not filled on this path;
    // check returns_count before using them.
    if (ctx.returns_count > 0) {
        ctx.returns = blockers::purchase_returns_of_order(tx, id);
        return ctx;
    }
    std::vector<std::string> product_ids, warehouses;
    for (const auto& r : tx.query(kPurchaseStoredLines, id, ctx.stored.warehouse_id)) {
        // Quantity is position 2 in the SELECT but goes last in the stored line. The lot passes
        // through stored_purchase_lot, so its form matches the other readers of stored lots.
        ctx.stored_lines.push_back({r.get<std::string>(0), r.get<std::string>(1),
                                    stored_purchase_lot(r.get<std::optional<std::string>>(3)), r.get<std::string>(4),
                                    r.get<double>(2)});
        // Products of the old lines are loaded along with the new ones. An edit that swaps P1 for
        // P2 needs the units and factors of both.
        product_ids.push_back(ctx.stored_lines.back().product_id);
    }
    // Warehouses are gathered from the new lines only; one that just a stored line uses is not
    // looked up.
    for (const auto& l : *req.items) {
        product_ids.push_back(l.product_id);
        if (l.warehouse_id) warehouses.push_back(*l.warehouse_id);
    }
    ctx.factors = purchase_positive_unit_factors(tx, product_ids);
    for (const auto& r : tx.query(kPurchaseActiveWarehouses, warehouses))
        ctx.active_warehouses.insert(r.get<std::string>(0));
    std::vector<std::string> base_units{""};  // a missing product's base unit is the empty text
    for (const auto& r : tx.query(kPurchaseEditProducts, product_ids)) {
        // Same target order as for a new order, but from other positions: code is 4, name 5, lot
        // tracking 2 and active 3.
        ctx.products[r.get<std::string>(0)] = {r.get<std::string>(1), r.get<std::string>(4), r.get<std::string>(5),
                                               r.get<bool>(2), r.get<bool>(3)};
        base_units.push_back(r.get<std::string>(1));
    }
    for (const auto& r : tx.query(kPurchaseRoundingUnits, base_units)) ctx.rounding_units.insert(r.get<std::string>(0));
    return ctx;
}

// Normalizes first and then turns the result into text, so a stored line without a lot also yields
// a plain string that can be compared directly.
std::string stored_purchase_lot(const std::optional<std::string>& lot) {
    return core::lot_text(core::normalize_lot(lot));
}

}  // namespace mervane::handlers::purchases_api
