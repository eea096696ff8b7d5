/*
 * Reads the rows needed to check, price, edit and show a sale order, and shapes a saved order into
 * the JSON answer. For a new order, read_sale_parties first fills the context over a pooled
 * connection; load_sale_context then adds deposits, stock, costs and debt inside the transaction.
 * A rewrite takes its figures through load_sale_edit_context, which also records what the order
 * held before. Both loaders read the deposits before the pricing inputs, because those depend on
 * them. Lists of ids go to the database as arrays, and the results are put back by key or by line
 * index.
 */
#include "orders/sales/sale_reads.hpp"

#include <algorithm>
#include <cmath>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <fmt/format.h>

#include "documents/accounts/account_rules.hpp"
#include "engines/debt/credit_limit.hpp"
#include "money/deposits/customer_deposits.hpp"
#include "money/deposits/deposit_rules.hpp"
#include "people/permissions/feature_rights.hpp"
#include "people/permissions/permission_checks.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/failure.hpp"
#include "platform/core/json_codec.hpp"
#include "platform/core/sorted_distinct.hpp"
#include "platform/core/stock_key.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/shop_settings/shop_settings.hpp"
#include "engines/cost_mode/on_hand_cost.hpp"

namespace mervane::handlers::sales_api {

namespace {

// Nulls get defaults because the columns are read into plain values. A product with no active flag
// counts as active, the opposite of the warehouses below.
constexpr db::NamedStatement kSaleMasterProducts{
    "sales.master_products", "SELECT id, code, name, COALESCE(unit, ''), COALESCE(track_lot_serial, FALSE),"
                             " COALESCE(is_active, TRUE) FROM products WHERE id = ANY($1::text[])"};
// Rows without a factor are left out because the value is read as a plain double. A zero or
// negative factor still comes through and is ignored by SaleMasters::base_qty.
constexpr db::NamedStatement kSaleMasterUnits{"sales.master_product_units",
                                              "SELECT product_id, unit_name, conversion_factor FROM product_units"
                                              " WHERE product_id = ANY($1::text[]) AND conversion_factor IS NOT NULL"};
constexpr db::NamedStatement kSaleMasterRoundingUnits{
    "sales.master_rounding_units", "SELECT unit_name FROM units_must_round WHERE unit_name = ANY($1::text[])"};
// A null active flag reads as inactive. The name stays nullable, and warehouse_display_name
// handles that case.
constexpr db::NamedStatement kSaleWarehouses{"sales.warehouses",
                                             "SELECT id, name, COALESCE(is_active = TRUE, FALSE) FROM warehouses"
                                             " WHERE id = ANY($1::text[])"};
// DISTINCT ON keeps the first row for each position i, and the sort puts rows of the line's own
// warehouse first. An expiry recorded for the lot in another warehouse is therefore used only when
// its own has none. A lot with no recorded expiry returns no row at all.
constexpr db::NamedStatement kSoldLotExpiries{
    "sales.sold_lot_expiries", "SELECT DISTINCT ON (k.i) k.i, inv.expires_at FROM unnest($1::text[], $2::text[], "
                               "$3::text[], $4::bigint[])"
                               "   AS k(p, w, l, i)"
                               " JOIN inventory inv ON inv.product_id = k.p AND COALESCE(inv.lot_serial, '') = k.l"
                               "  AND inv.expires_at IS NOT NULL"
                               " ORDER BY k.i, (inv.warehouse_id = k.w) DESC"};
// Sums the inventory rows of one position, with a null lot folded into the empty one. There is no
// warehouse filter: each warehouse of the products comes back, and the pricing picks the ones it
// needs.
constexpr db::NamedStatement kSaleOnHand{"sales.on_hand",
                                         "SELECT product_id, warehouse_id, COALESCE(lot_serial, ''), SUM(quantity)"
                                         " FROM inventory WHERE product_id = ANY($1::text[]) GROUP BY 1, 2, 3"};
// An inactive customer returns no row, so it looks the same as one that does not exist.
constexpr db::NamedStatement kSaleCustomer{"sales.customer",
                                           "SELECT COALESCE(no_credit, FALSE), COALESCE(name, '') FROM customers"
                                           " WHERE id = $1 AND is_active = TRUE"};
// Read by position in read_sale_edit_head, so the order of the columns matters. The three extra
// fees arrive already added into one figure.
constexpr db::NamedStatement kSaleEditHead{
    "sales.edit_head", "SELECT paid, warehouse_id, customer_id, order_date, warehouse_confirmed_at IS NOT NULL,"
                       " COALESCE(extra_fee_1, 0) + COALESCE(extra_fee_2, 0) + COALESCE(extra_fee_3, 0),"
                       " COALESCE(deposit_applied, 0), revenue, vat_total FROM sale_orders WHERE id = $1"};
// Lot and warehouse come back as stored, nulls included; load_sale_edit_context falls back to the
// order's warehouse where a line has none.
constexpr db::NamedStatement kSaleEditLines{
    "sales.edit_lines", "SELECT product_id, unit, quantity, lot_serial, warehouse_id FROM sale_order_items"
                        " WHERE sale_order_id = $1"};
// An order without fee rows would sum to null, hence the zero. The cast gives the float type the
// reader asks for.
constexpr db::NamedStatement kSaleReadsFeeSum{
    "sales.fee_sum", "SELECT COALESCE(SUM(amount), 0)::float8 FROM sale_order_fees WHERE sale_order_id = $1"};
constexpr db::NamedStatement kSaleAutoCredit{
    "sales.auto_credit_allocations",
    "SELECT ra.amount FROM receipt_allocations ra JOIN receipts r ON r.id = ra.receipt_id"
    " WHERE ra.sale_order_id = $1 AND ra.auto_credit = TRUE"};
// Left joins keep a line whose product or warehouse row is gone; its names are then null and read
// as optionals.
constexpr db::NamedStatement kSaleOrderItems{
    "sales.order_items",
    "SELECT i.id, i.sale_order_id, i.product_id, p.name AS product_name, p.code AS product_code, i.unit,"
    " i.quantity, i.unit_price, i.discount_pct, i.discount_amount, i.vat_pct, i.vat_amount, i.line_total,"
    " i.cost_price, i.lot_serial, i.note, i.sort_order, i.warehouse_id, w.name AS warehouse_name"
    " FROM sale_order_items i LEFT JOIN products p ON i.product_id = p.id"
    " LEFT JOIN warehouses w ON i.warehouse_id = w.id WHERE i.sale_order_id = $1 ORDER BY i.sort_order"};
constexpr db::NamedStatement kSaleOrderFees{"sales.order_fees",
                                            "SELECT id, sale_order_id, label, amount FROM sale_order_fees"
                                            " WHERE sale_order_id = $1 ORDER BY created_at"};

}  // namespace

using core::AppError;

SaleSettings read_sale_settings(db::Pool& pool) { return sale_settings_of(shop_settings::ShopSettings::read(pool)); }

// The products come first because their base units are the input of the rounding query. An id
// without a row simply has no entry, and callers have to expect that.
SaleMasters load_sale_masters(db::Session& s, const std::vector<std::string>& product_ids) {
    SaleMasters m;
    const auto ids = core::sorted_distinct(product_ids);
    std::vector<std::string> base_units;
    for (const auto& r : s.query(kSaleMasterProducts, ids)) {
        SaleProduct p{r.get<std::string>(1), r.get<std::string>(2), r.get<std::string>(3), r.get<bool>(4),
                      r.get<bool>(5)};
        // Copied before the product is moved into the map on the next line.
        base_units.push_back(p.unit);
        m.products.emplace(r.get<std::string>(0), std::move(p));
    }
    for (const auto& r : s.query(kSaleMasterUnits, ids))
        m.unit_factors.emplace(std::pair{r.get<std::string>(0), r.get<std::string>(1)}, r.get<double>(2));
    for (const auto& r : s.query(kSaleMasterRoundingUnits, core::sorted_distinct(base_units)))
        m.rounding_units.insert(r.get<std::string>(0));
    return m;
}

// An id that is not found gets no entry, so callers can tell a missing warehouse from an inactive
// one. Duplicate ids are harmless, as the list is made distinct first.
SaleWarehouses read_sale_warehouses(db::Session& s, const std::vector<std::string>& ids) {
    SaleWarehouses out;
    for (const auto& r : s.query(kSaleWarehouses, core::sorted_distinct(ids)))
        out[r.get<std::string>(0)] = SaleWarehouse{r.get<std::optional<std::string>>(1), r.get<bool>(2)};
    return out;
}

// The result has one entry per given lot, empty where the lot is blank or no expiry is recorded.
// For the lots "A", " " and "B", the query gets A and B with the positions 0 and 2; the row for 2
// fills the third entry and the second stays empty.
std::vector<std::optional<std::int64_t>> sold_lot_expiries(db::Session& s, const std::vector<SoldLot>& lots) {
    std::vector<std::optional<std::int64_t>> out(lots.size());
    std::vector<std::string> products, warehouses, lot_texts;
    std::vector<std::int64_t> index;
    for (std::size_t i = 0; i < lots.size(); ++i) {
        std::string lot = core::trimmed(lots[i].lot);
        if (lot.empty()) continue;
        products.push_back(lots[i].product_id);
        warehouses.push_back(lots[i].warehouse_id);
        lot_texts.push_back(std::move(lot));
        // The original position travels through the query and comes back with the row, since blank
        // lots are skipped and rows may be missing.
        index.push_back(static_cast<std::int64_t>(i));
    }
    if (index.empty()) return out;
    for (const auto& r : s.query(kSoldLotExpiries, products, warehouses, lot_texts, index))
        out[static_cast<std::size_t>(r.get<std::int64_t>(0))] = r.get<std::int64_t>(1);
    return out;
}

// Only positions that have inventory rows appear; the pricing takes a missing one as zero stock.
OnHand read_on_hand(db::Session& tx, const std::vector<std::string>& product_ids) {
    OnHand out;
    for (const auto& r : tx.query(kSaleOnHand, core::sorted_distinct(product_ids)))
        out[db::StockPositionKey{r.get<std::string>(0), r.get<std::string>(1), r.get<std::string>(2)}] =
            r.get<double>(3);
    return out;
}

// One pass over the lines gathers the keys, one batch per table reads the figures, and the results
// go back to their lines. The masters and the deposit items must be loaded already, since they
// decide which costs and factors are asked for.
SalePricingInputs read_sale_pricing_inputs(db::Session& tx, const std::vector<CreateSaleItemRequest>& lines,
                                           std::string_view order_warehouse, const SaleMasters& masters,
                                           const SaleSettings& settings,
                                           const std::vector<UsableDepositItem>& deposit_items,
                                           const StoredLineKeys* stored) {
    const bool specific = settings.cost_method == "specific";
    SalePricingInputs in;
    std::vector<std::string> product_ids, warehouse_ids;
    std::vector<SoldLot> lots;
    std::vector<std::size_t> lot_line;
    std::vector<cost_mode::OnHandCostKey> cost_keys;
    std::vector<std::pair<std::string, std::string>> deposit_units;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& l = lines[i];
        const std::string w = line_warehouse(l, order_warehouse);
        product_ids.push_back(l.product_id);
        warehouse_ids.push_back(w);
        // The same test as in the line check. Were the two to differ, a lot checked there but not
        // read here would have no expiry and pass as not expired.
        if (sale_lot_needs_expiry_check(l, order_warehouse, settings, stored)) {
            lots.push_back({l.product_id, w, *l.lot_serial});
            lot_line.push_back(i);
        }
        auto p = masters.products.find(l.product_id);
        const bool tracked = p != masters.products.end() && p->second.track_lot_serial;
        const bool cost_by_lot = l.lot_serial && (tracked || specific);
        // The cost is asked for by lot only when the product is tracked by lot or costing is
        // specific; otherwise a lot named on the line is ignored for the cost. One key is pushed
        // for each line without exception, because the costs are later read by line index.
        cost_keys.push_back({l.product_id, w, cost_by_lot ? l.lot_serial : std::optional<std::string>()});
        // Must stay the same condition as in price_sale_lines, which throws when it looks up a
        // factor that was not read.
        if (has_usable_item(deposit_items, l.product_id)) deposit_units.emplace_back(l.product_id, l.unit);
    }
    in.on_hand = read_on_hand(tx, product_ids);
    in.warehouses = read_sale_warehouses(tx, warehouse_ids);
    // Sized to the lines up front, so lines whose lot is not checked keep an empty expiry.
    in.lot_expiry.resize(lines.size());
    const auto expiries = sold_lot_expiries(tx, lots);
    for (std::size_t k = 0; k < lots.size(); ++k) in.lot_expiry[lot_line[k]] = expiries[k];
    in.costs = cost_mode::on_hand_avg_costs(tx, cost_keys);
    const auto factors = deposits::deposit_unit_factors(tx, deposit_units);
    // Two lines with the same product and unit write the same map entry, so repeated pairs need no
    // filtering.
    for (std::size_t i = 0; i < deposit_units.size(); ++i) in.deposit_factor[deposit_units[i]] = factors[i];
    return in;
}

// Nothing is refused here: a missing customer only leaves customer_found unset, and a missing
// product or warehouse is just absent from its map. The caller decides what to do about each.
SaleContext read_sale_parties(db::Pool& pool, const CreateSaleOrderRequest& req,
                              const std::optional<std::string>& order_warehouse, SaleSettings settings) {
    SaleContext ctx;
    ctx.settings = std::move(settings);
    auto c = pool.acquire();
    if (auto customer = c.query_opt(kSaleCustomer, req.customer_id)) {
        ctx.customer_found = true;
        ctx.no_credit = customer->get<bool>(0);
        ctx.customer_name = customer->get<std::string>(1);
    }
    std::vector<std::string> wanted, product_ids;
    // The order's warehouse may be absent at this point; the warehouses named on the lines are
    // read either way.
    if (order_warehouse) wanted.push_back(*order_warehouse);
    for (const auto& l : req.items) {
        if (l.warehouse_id) wanted.push_back(*l.warehouse_id);
        product_ids.push_back(l.product_id);
    }
    ctx.warehouses = read_sale_warehouses(c, wanted);
    ctx.masters = load_sale_masters(c, product_ids);
    // The account the pay-now receipt goes into is locked first of all; a
    // refusal of the account is given where the plan meets it, after the
    // stock and money checks, as it always was.
    if (req.paid.value_or(0) > 0) try {
            // Uses the settings in the context, because the parameter was moved from above. Only
            // an AppError is swallowed, leaving lock_account as it was; any other exception still
            // ends the request.
            ctx.lock_account = accounts::resolve_payment_account(c, req.payment_account_id, ctx.settings.shop);
        } catch (const AppError&) {}
    return ctx;
}

// Expects the context from read_sale_parties, with order_date and apply_deposits set by the
// caller, since that function fills neither.
void load_sale_context(db::Tx& tx, const CreateSaleOrderRequest& req, const std::string& order_warehouse,
                       SaleContext& ctx) {
    // Has to come before the pricing inputs, which take the deposit items as an argument. No order
    // id is passed for a new order, whereas a rewrite passes its own.
    ctx.deposit_items = deposits::load_usable_deposit_items(tx, req.customer_id, ctx.order_date, std::nullopt);
    // The null last argument marks a new order: no lot is excused from the expiry check for having
    // been there before.
    ctx.pricing =
        read_sale_pricing_inputs(tx, req.items, order_warehouse, ctx.masters, ctx.settings, ctx.deposit_items, nullptr);
    ctx.debt_before = mervane::debt::customer_debt_before_for_limit(tx, req.customer_id);
    // When the switch is off, nothing is read and the list stays as it was.
    if (ctx.apply_deposits) ctx.received_deposits = deposits::active_received_deposits(tx, req.customer_id);
    // An account changed since the first read (a clerk's edit in between)
    // is locked by the voucher writer, late but still locked.
    if (req.paid.value_or(0) > 0) try {
            ctx.pay_account = accounts::resolve_payment_account(tx, req.payment_account_id, ctx.settings.shop);
        } catch (const AppError& refusal) {
            // Kept rather than thrown, so the refusal can be given later in its proper turn. Other
            // exceptions are not caught.
            ctx.pay_account_refusal = refusal;
        }
}

// Empty when the order does not exist. The values are placed by position and most of them are
// doubles, so the compiler would not notice a swap: column 5 is the fees, 6 the applied deposit, 7
// the revenue and 8 the VAT.
std::optional<SaleEditHead> read_sale_edit_head(db::Session& s, std::string_view id) {
    auto r = s.query_opt(kSaleEditHead, id);
    if (!r) return std::nullopt;
    return SaleEditHead{r->get<double>(0),       r->get<std::string>(1), r->get<std::string>(2),
                        r->get<std::int64_t>(3), r->get<bool>(4),        r->get<double>(5),
                        r->get<double>(6),       r->get<double>(7),      r->get<double>(8)};
}

std::vector<SaleStoredLine> read_sale_edit_lines(db::Session& s, std::string_view id) {
    std::vector<SaleStoredLine> out;
    for (const auto& r : s.query(kSaleEditLines, id))
        out.push_back(SaleStoredLine{r.get<std::string>(0), r.get<std::string>(1), r.get<double>(2),
                                     r.get<std::optional<std::string>>(3), r.get<std::optional<std::string>>(4)});
    return out;
}

// The request must carry items, as they are dereferenced without a test. The context must already
// hold the head, the new order warehouse, the masters and the settings. The stored keys are built
// first because the pricing inputs consult them.
void load_sale_edit_context(db::Session& tx, const UpdateSaleOrderRequest& req, std::string_view order_id,
                            const std::string& customer_id, std::int64_t order_date,
                            const std::vector<SaleStoredLine>& stored_lines, SaleEditContext& ctx) {
    const auto& items = *req.items;
    for (const auto& l : stored_lines) {
        // The fallback is the warehouse the order had before, not the new one. If the order moves
        // from A to B, a stored line without its own warehouse is keyed under A, so an inactive
        // product is not excused in B.
        const auto key = core::stock_key_of(l.product_id, l.warehouse_id, ctx.head.warehouse_id);
        ctx.stored.stock_keys.insert(key);
        // Takes the resolved warehouse from the key above, so the stock keys and the lot keys
        // agree on where the line was.
        ctx.stored.lot_keys.insert(
            db::StockPositionKey{key.product_id, key.warehouse_id, core::lot_text(l.lot_serial)});
    }
    std::vector<std::string> wanted{ctx.order_warehouse};
    for (const auto& l : items)
        if (l.warehouse_id) wanted.push_back(*l.warehouse_id);
    ctx.warehouses = read_sale_warehouses(tx, wanted);
    // Passes the order's own id, unlike the call for a new order.
    ctx.deposit_items = deposits::load_usable_deposit_items(tx, customer_id, order_date, order_id);
    ctx.pricing = read_sale_pricing_inputs(tx, items, ctx.order_warehouse, ctx.masters, ctx.settings, ctx.deposit_items,
                                           &ctx.stored);
    // Read only when the request leaves the fees out; when it sends fees, stored_fee_sum is not
    // touched.
    if (!req.fees) ctx.stored_fee_sum = tx.query_one(kSaleReadsFeeSum, order_id).get<double>(0);
    // The allocations an undo of the automatic credit would take back,
    // added up one by one as the undo adds them.
    ctx.auto_credit = 0;
    for (const auto& r : tx.query(kSaleAutoCredit, order_id)) ctx.auto_credit += r.get<double>(0);
}

// Has no WHERE clause, so a reader appends its own. Columns 0 to 31 are read by position: a new
// column belongs at the end, or every later index in sale_order_from_row shifts. The inner join
// drops an order without a customer row, while the other joins keep it. wh_count takes a blank
// line warehouse as the order's: for an order in A with lines in null, " " and B it is 2.
const std::string_view kSaleOrderSelectSql =
    "SELECT so.id, so.order_no, so.order_date, so.customer_id, so.employee_id, so.warehouse_id, so.subtotal,"
    " so.discount_total, so.revenue, so.vat_total, so.total, so.paid, so.remaining, so.status, so.note,"
    " so.created_by, so.updated_by, so.created_at, so.updated_at, c.name, c.code, u.full_name, w.name,"
    " so.deposit_id, so.deposit_applied, so.extra_fee_1, so.extra_fee_2, so.extra_fee_3,"
    " so.warehouse_confirmed_at, so.warehouse_confirmed_by, wu.full_name,"
    " (COALESCE((SELECT SUM(f.amount) FROM sale_order_fees f WHERE f.sale_order_id = so.id), 0)"
    "  + so.extra_fee_1 + so.extra_fee_2 + so.extra_fee_3)::float8 AS other_fees,"
    " (SELECT COUNT(DISTINCT COALESCE(NULLIF(TRIM(i.warehouse_id), ''), so.warehouse_id))"
    "  FROM sale_order_items i WHERE i.sale_order_id = so.id)::int8 AS wh_count"
    " FROM sale_orders so JOIN customers c ON so.customer_id = c.id"
    " LEFT JOIN local_users u ON so.employee_id = u.id"
    " LEFT JOIN local_users wu ON so.warehouse_confirmed_by = wu.id"
    " LEFT JOIN warehouses w ON so.warehouse_id = w.id";

// Reads by position because the select returns several columns called name or full_name. It leaves
// the items unset, and wh_count has no field here; the callers deal with both.
SaleOrderRow sale_order_from_row(const db::Row& r) {
    SaleOrderRow o;
    o.id = r.get<std::string>(0);
    o.order_no = r.get<std::string>(1);
    o.order_date = r.get<std::int64_t>(2);
    o.customer_id = r.get<std::string>(3);
    o.employee_id = r.get<std::optional<std::string>>(4);
    o.warehouse_id = r.get<std::string>(5);
    o.subtotal = r.get<double>(6);
    o.discount_total = r.get<double>(7);
    o.revenue = r.get<double>(8);
    o.vat_total = r.get<double>(9);
    o.total = r.get<double>(10);
    o.paid = r.get<double>(11);
    o.remaining = r.get<double>(12);
    o.status = r.get<std::string>(13);
    o.note = r.get<std::optional<std::string>>(14);
    o.created_by = r.get<std::optional<std::string>>(15);
    o.updated_by = r.get<std::optional<std::string>>(16);
    o.created_at = r.get<std::int64_t>(17);
    o.updated_at = r.get<std::int64_t>(18);
    o.customer_name = r.get<std::optional<std::string>>(19);
    o.customer_code = r.get<std::optional<std::string>>(20);
    o.employee_name = r.get<std::optional<std::string>>(21);
    o.warehouse_name = r.get<std::optional<std::string>>(22);
    // The later columns are NOT NULL with defaults, or nullable and read as
    // optional, in every migrated schema: a read that fails here is a fault.
    o.deposit_id = r.get<std::optional<std::string>>(23);
    o.deposit_applied = r.get<double>(24);
    o.extra_fee_1 = r.get<double>(25);
    o.extra_fee_2 = r.get<double>(26);
    o.extra_fee_3 = r.get<double>(27);
    o.warehouse_confirmed_at = r.get<std::optional<std::int64_t>>(28);
    o.warehouse_confirmed_by = r.get<std::optional<std::string>>(29);
    o.warehouse_confirmed_by_name = r.get<std::optional<std::string>>(30);
    // Already combines the fee rows with the three extra fees: rows of 20 and 30 with an
    // extra_fee_1 of 10 give 60. Adding the extra fees to it again would count them twice.
    o.other_fees = r.get<double>(31);
    return o;
}

// wh_count may be null when the caller has no use for it, and it keeps its value when no order is
// found.
std::optional<SaleOrderRow> find_sale_order(db::Session& s, std::string_view id, std::int64_t* wh_count) {
    // Built once, on the first call. The text is static too, so it lives as long as the statement
    // that was made from it.
    static const std::string sql = std::string(kSaleOrderSelectSql) + " WHERE so.id = $1";
    static const db::NamedStatement statement{"sales.find_sale", sql};
    auto r = s.query_opt(statement, id);
    if (!r) return std::nullopt;
    if (wh_count) *wh_count = r->get<std::int64_t>("wh_count");
    return sale_order_from_row(*r);
}

// Reads by column name, so the select list may be reordered, but its aliases must stay in step
// with the names used here.
std::vector<SaleOrderItemRow> load_sale_order_items(db::Session& s, std::string_view order_id) {
    std::vector<SaleOrderItemRow> out;
    for (const auto& r : s.query(kSaleOrderItems, order_id)) {
        SaleOrderItemRow i;
        i.id = r.get<std::string>("id");
        i.sale_order_id = r.get<std::string>("sale_order_id");
        i.product_id = r.get<std::string>("product_id");
        i.product_name = r.get<std::optional<std::string>>("product_name");
        i.product_code = r.get<std::optional<std::string>>("product_code");
        i.unit = r.get<std::string>("unit");
        i.quantity = r.get<double>("quantity");
        i.unit_price = r.get<double>("unit_price");
        i.discount_pct = r.get<double>("discount_pct");
        i.discount_amount = r.get<double>("discount_amount");
        i.vat_pct = r.get<double>("vat_pct");
        i.vat_amount = r.get<double>("vat_amount");
        i.line_total = r.get<double>("line_total");
        i.cost_price = r.get<double>("cost_price");
        i.lot_serial = r.get<std::optional<std::string>>("lot_serial");
        i.note = r.get<std::optional<std::string>>("note");
        i.sort_order = r.get<std::int32_t>("sort_order");
        i.warehouse_id = r.get<std::optional<std::string>>("warehouse_id");
        i.warehouse_name = r.get<std::optional<std::string>>("warehouse_name");
        out.push_back(std::move(i));
    }
    return out;
}

// Read by position: id, order, label, amount. The fees come in the order in which they were
// created.
std::vector<SaleOrderFeeRow> load_sale_order_fees(db::Session& s, std::string_view order_id) {
    std::vector<SaleOrderFeeRow> out;
    for (const auto& r : s.query(kSaleOrderFees, order_id))
        out.push_back(
            SaleOrderFeeRow{r.get<std::string>(0), r.get<std::string>(1), r.get<std::string>(2), r.get<double>(3)});
    return out;
}

// Goes through the JSON text and back to get an object that can take fields the row type does not
// have. From two warehouses on, the order's own warehouse name is replaced by a general label;
// with 0 or 1 it is kept.
boost::json::value sale_order_to_json(const SaleOrderRow& order, std::int64_t wh_count) {
    boost::json::value v = boost::json::parse(core::encode_json(order));
    auto& o = v.as_object();
    o["multi_warehouse"] = wh_count >= 2;
    if (wh_count >= 2) o["warehouse_name"] = "Nhiều kho";
    return v;
}

// Works on the order itself and on each element of its items. A value that is not an object, or
// has no items array, skips the second step.
void strip_sale_cost_fields(boost::json::value& order) {
    static constexpr std::string_view keys[] = {"cost_price",   "cogs",         "total_cogs", "profit",
                                                "gross_profit", "gross_margin", "margin"};
    // The helper takes a span, so the single order is passed as a span of one.
    permissions::strip_cost_fields(std::span<boost::json::value>(&order, 1), keys);
    if (auto* o = order.if_object())
        if (auto* items = o->if_contains("items"); items && items->is_array())
            permissions::strip_cost_fields(
                std::span<boost::json::value>(items->as_array().data(), items->as_array().size()), keys);
}

// Builds the answer to a save from what the database now holds, not from the request, so the
// caller sees the stored figures.
boost::json::value saved_sale_answer(db::Session& s, bool with_costs, std::string_view order_id) {
    std::int64_t wh_count = 1;
    std::optional<SaleOrderRow> order = find_sale_order(s, order_id, &wh_count);
    // The order was just written, so its absence is raised as an internal failure and not as a
    // not-found refusal.
    if (!order) throw core::Failure("saved sale order cannot be read back");
    // Has to happen before the encoding, which takes the items from the row.
    order->items = load_sale_order_items(s, order_id);
    auto v = sale_order_to_json(*order, wh_count);
    // The cost fields are removed before the value is moved into the answer.
    if (!with_costs) strip_sale_cost_fields(v);
    boost::json::object answer;
    answer["data"] = std::move(v);
    return answer;
}

}  // namespace mervane::handlers::sales_api
