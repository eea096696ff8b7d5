/*
 * Moves sale orders between records, SQL rows and JSON on the caller's session. Before a save,
 * settings, product masters, warehouses, lot expiries and stock are read in bulk: ids go in as
 * arrays, and results come back keyed by id or by line position. write_sale_lines then inserts the
 * items, posts their stock movements and records prices, while the fee functions store fee rows
 * and return their sum. Read-back runs from find_sale_order through load_sale_order_items to
 * sale_order_to_json; saved_sale_answer chains them on the saving session, so it sees rows not yet
 * committed. The shared SELECT and sale_order_from_row depend on the same column order.
 */
#include "handlers/sales/queries.hpp"

#include <algorithm>
#include <cmath>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <fmt/format.h>

#include "app_settings/shop_settings.hpp"
#include "core/app_error.hpp"
#include "core/failure.hpp"
#include "core/json_codec.hpp"
#include "core/sorted_distinct.hpp"
#include "core/ulid.hpp"
#include "core/unicode_space.hpp"
#include "db/pool.hpp"
#include "db/result.hpp"
#include "db/session.hpp"
#include "documents/stock_ledger.hpp"
#include "permissions/feature_rights.hpp"
#include "permissions/permission_checks.hpp"

namespace mervane::handlers::sales_api {

using core::AppError;

// Kept apart from the mapping so that a caller already holding a ShopSettings can call
// sale_settings_of without another read.
SaleSettings read_sale_settings(db::Pool& pool) { return sale_settings_of(app_settings::ShopSettings::read(pool)); }

SaleSettings sale_settings_of(const app_settings::ShopSettings& shop) {
    using app_settings::Flag;
    using app_settings::Text;
    SaleSettings s;
    s.allow_negative_stock = shop.on(Flag::allow_negative_stock);
    s.cost_method = shop.text(Text::cost_method);
    s.expired_lot_confirm = shop.on(Flag::sale_expired_lot_confirm);
    s.owner_override = shop.on(Flag::credit_limit_owner_override);
    s.fee_labels = parse_fee_label_config(shop.on(Flag::sale_fee_in_pnl), shop.text(Text::bh_fee_collect_labels),
                                          shop.text(Text::bh_extra_fee_labels));
    // The commission switches compare the stored text exactly.
    s.commissions.revenue_tier = shop.stored(Text::commission_mode) == "revenue_tier";
    // Any other text, such as "Group" with a capital, leaves the switch false.
    s.commissions.group_priority = shop.stored(Text::commission_priority) == "group";
    s.shop = shop;
    return s;
}

// An id without a product row simply gets no entry, so callers must expect lookups to miss.
// Repeated ids are collapsed first, since several lines may sell the same product.
SaleMasters load_sale_masters(db::Session& s, const std::vector<std::string>& product_ids) {
    SaleMasters m;
    const auto ids = core::sorted_distinct(product_ids);
    std::vector<std::string> base_units;
    // NULL columns get defaults here: an empty unit, no lot tracking, and active.
    for (const auto& r : s.query("SELECT id, code, name, COALESCE(unit, ''), COALESCE(track_lot_serial, FALSE),"
                                 " COALESCE(is_active, TRUE) FROM products WHERE id = ANY($1::text[])",
                                 ids)) {
        SaleProduct p{r.get<std::string>(1), r.get<std::string>(2), r.get<std::string>(3), r.get<bool>(4),
                      r.get<bool>(5)};
        // The unit must be copied before p is moved into the map on the next line.
        base_units.push_back(p.unit);
        m.products.emplace(r.get<std::string>(0), std::move(p));
    }
    // Rows without a factor are filtered out in SQL, so the read as double meets no NULL. A
    // missing pair therefore means no factor is stored for that unit.
    for (const auto& r : s.query("SELECT product_id, unit_name, conversion_factor FROM product_units"
                                 " WHERE product_id = ANY($1::text[]) AND conversion_factor IS NOT NULL",
                                 ids))
        m.unit_factors.emplace(std::pair{r.get<std::string>(0), r.get<std::string>(1)}, r.get<double>(2));
    // Needs the base units gathered in the product loop, so it has to run after it. Only base
    // units are looked up, not the other units a product can be sold in.
    for (const auto& r : s.query("SELECT unit_name FROM units_must_round WHERE unit_name = ANY($1::text[])",
                                 core::sorted_distinct(base_units)))
        m.rounding_units.insert(r.get<std::string>(0));
    return m;
}

std::string product_display_label(db::Session& s, std::string_view product_id) {
    if (auto r = s.query_opt("SELECT code, name FROM products WHERE id = $1", product_id))
        return fmt::format("{} - {}", r->get<std::string>(0), r->get<std::string>(1));
    return "(hàng hoá không còn tồn tại)";
}

std::string warehouse_display_name(db::Session& s, std::string_view warehouse_id) {
    // A row whose name is NULL gets the same text as a missing row; without the null test the read
    // as a plain string would meet a NULL.
    if (auto r = s.query_opt("SELECT name FROM warehouses WHERE id = $1", warehouse_id); r && !r->is_null(0))
        return r->get<std::string>(0);
    return "(kho không còn tồn tại)";
}

// An id left out of the result may be inactive or may not exist; the set does not tell the two
// apart. A NULL is_active also counts as not active here, whereas load_sale_masters takes NULL as
// active for products.
std::set<std::string> active_warehouses(db::Session& s, const std::vector<std::string>& ids) {
    std::set<std::string> out;
    for (const auto& r :
         s.query("SELECT id FROM warehouses WHERE id = ANY($1::text[]) AND is_active = TRUE", core::sorted_distinct(ids)))
        out.insert(r.get<std::string>(0));
    return out;
}

// The result has one slot per input lot, preset to nothing and filled only for expired ones. The
// arrays sent to SQL are shorter when some lots are blank, so each entry carries its original
// position. For lots "", "L7" and " " the index array is {1}, and a returned row with i = 1 fills
// out[1].
std::vector<std::optional<std::string>> expired_lot_details(db::Session& s, const std::vector<SoldLot>& lots,
                                                            std::int64_t at) {
    std::vector<std::optional<std::string>> out(lots.size());
    std::vector<std::string> products, warehouses, lot_texts;
    std::vector<std::int64_t> index;
    for (std::size_t i = 0; i < lots.size(); ++i) {
        std::string lot = core::trimmed(lots[i].lot);
        // A blank lot must not reach the query: there a NULL lot_serial is compared as '', so
        // blank text would match stock kept without a lot.
        if (lot.empty()) continue;
        products.push_back(lots[i].product_id);
        warehouses.push_back(lots[i].warehouse_id);
        lot_texts.push_back(std::move(lot));
        index.push_back(static_cast<std::int64_t>(i));
    }
    // An order without lot texts costs no query at all.
    if (index.empty()) return out;
    // A lot's expiry as kept in the line's own warehouse, else in any other.
    for (const auto& r : s.query(
             "SELECT DISTINCT ON (k.i) k.i, inv.expires_at FROM unnest($1::text[], $2::text[], $3::text[], $4::bigint[])"
             "   AS k(p, w, l, i)"
             " JOIN inventory inv ON inv.product_id = k.p AND COALESCE(inv.lot_serial, '') = k.l"
             "  AND inv.expires_at IS NOT NULL"
             " ORDER BY k.i, (inv.warehouse_id = k.w) DESC",
             products, warehouses, lot_texts, index)) {
        // DISTINCT ON leaves at most one row per position, and the descending sort puts a match on
        // the line's own warehouse first. A lot without a known expiry yields no row, so its slot
        // stays empty.
        const auto i = static_cast<std::size_t>(r.get<std::int64_t>(0));
        const auto expires = r.get<std::int64_t>(1);
        if (!lot_expired(expires, at)) continue;
        // The label takes a further query for each expired lot, so an order with none expired
        // needs only the read above.
        out[i] = expired_lot_detail(core::trimmed(lots[i].lot), expires, product_display_label(s, lots[i].product_id));
    }
    return out;
}

// Grouping works on the coalesced lot, so rows with a NULL lot and with '' merge: quantities 5 and
// 3 become one entry of 8. A position without inventory rows has no entry, which callers must read
// as nothing on hand.
OnHand read_on_hand(db::Session& tx, const std::vector<std::string>& product_ids) {
    OnHand out;
    for (const auto& r : tx.query("SELECT product_id, warehouse_id, COALESCE(lot_serial, ''), SUM(quantity)"
                                  " FROM inventory WHERE product_id = ANY($1::text[]) GROUP BY 1, 2, 3",
                                  core::sorted_distinct(product_ids)))
        out[db::StockPositionKey{r.get<std::string>(0), r.get<std::string>(1), r.get<std::string>(2)}] =
            r.get<double>(3);
    return out;
}

// Splits the lines into one array per column and lets unnest rebuild the rows, so the number of
// INSERT statements here does not grow with the number of lines. Quantities, money and cost arrive
// already worked out in PreparedLine; nothing is recalculated here.
void write_sale_lines(db::Session& tx, std::string_view order_id, std::string_view customer_id,
                      std::int64_t order_date, std::int64_t now, const std::vector<PreparedLine>& lines,
                      CostKeys& cost_keys) {
    if (lines.empty()) return;
    // Entry n of each item array belongs to line n, so every pass of the loop must push to all of
    // them. PostgreSQL pads a shorter unnest array with NULLs instead of failing, so a forgotten
    // push would shift or blank values.
    std::vector<std::string> ids, products, units, lots, notes, warehouses, deposit_items;
    std::vector<double> qty, price, dpct, damount, vpct, vamount, total, cost, dbase;
    // Both are 64-bit to match the int8[] parameters; the INSERT casts sort back to int.
    std::vector<std::int64_t> sort, has_note;
    std::vector<documents::stock_ledger::Movement> movements;
    std::vector<std::string> ph_ids, ph_products, ph_units;
    std::vector<double> ph_prices;
    for (const auto& p : lines) {
        ids.push_back(core::new_ulid());
        products.push_back(p.line.product_id);
        units.push_back(p.line.unit);
        qty.push_back(p.line.quantity);
        price.push_back(p.line.unit_price);
        dpct.push_back(p.money.discount.pct);
        damount.push_back(p.money.discount.amount);
        vpct.push_back(p.vat_pct);
        vamount.push_back(p.money.vat_amount);
        total.push_back(p.money.line_total);
        cost.push_back(p.cost_price);
        // An empty lot becomes NULL through NULLIF in the INSERT. The movement below takes its lot
        // from normalize_lot instead, in the form the ledger works with.
        const std::string lot = core::lot_text(p.line.lot_serial);
        lots.push_back(lot);
        notes.push_back(p.line.note.value_or(""));
        // The flag keeps an empty note apart from no note: "" with 1 is stored as an empty string,
        // "" with 0 as NULL. Lots and deposit ids need no flag, because for them empty means NULL.
        has_note.push_back(p.line.note ? 1 : 0);
        sort.push_back(p.sort_order);
        warehouses.push_back(p.warehouse_id);
        deposit_items.push_back(p.deposit_item_id.value_or(""));
        dbase.push_back(p.deposit_base_qty);
        // Stock moves by the base quantity, while the item row keeps the quantity sold. Two boxes
        // at a factor of 12 give an item quantity of 2 and a movement of 24.
        movements.push_back({p.line.product_id, p.warehouse_id, core::normalize_lot(p.line.lot_serial), false,
                             p.base_qty, p.cost_price, std::nullopt});
        // Lines tied to a deposit item leave no price history. These arrays can thus be shorter
        // than the item arrays and have ids of their own.
        if (!p.deposit_item_id) {
            ph_ids.push_back(core::new_ulid());
            ph_products.push_back(p.line.product_id);
            ph_units.push_back(p.line.unit);
            ph_prices.push_back(p.line.unit_price);
        }
    }
    // The scalar $1 repeats on each row, while $2 to $19 are the column arrays. Their order must
    // agree in three places: the unnest casts, the alias list and the arguments. A new column has
    // to be added to each.
    tx.exec(
        "INSERT INTO sale_order_items (id, sale_order_id, product_id, unit, quantity, unit_price, discount_pct,"
        " discount_amount, vat_pct, vat_amount, line_total, cost_price, lot_serial, note, sort_order, warehouse_id,"
        " deposit_item_id, deposit_base_qty)"
        " SELECT u.id, $1, u.product_id, u.unit, u.qty, u.price, u.dpct, u.damount, u.vpct, u.vamount, u.total,"
        " u.cost, NULLIF(u.lot, ''), CASE WHEN u.has_note = 1 THEN u.note END, u.sort::int, u.wh,"
        " NULLIF(u.dep, ''), u.dbase"
        " FROM unnest($2::text[], $3::text[], $4::text[], $5::float8[], $6::float8[], $7::float8[], $8::float8[],"
        " $9::float8[], $10::float8[], $11::float8[], $12::float8[], $13::text[], $14::text[], $15::int8[],"
        " $16::int8[], $17::text[], $18::text[], $19::float8[])"
        " AS u(id, product_id, unit, qty, price, dpct, damount, vpct, vamount, total, cost, lot, note, has_note,"
        " sort, wh, dep, dbase)",
        order_id, ids, products, units, qty, price, dpct, damount, vpct, vamount, total, cost, lots, notes, has_note,
        sort, warehouses, deposit_items, dbase);

    // Keys are added to what the caller's set already holds, and nothing is cleared. Two lines on
    // the same stock position leave a single key.
    for (auto& key : documents::stock_ledger::post(tx, {"sale", order_id, now, std::nullopt}, movements))
        cost_keys.insert(std::move(key));
    // Skipped when each line came from a deposit. The price is dated by the order date and
    // created_at by the time of the save, so a back-dated order keeps its own date in the history.
    if (!ph_ids.empty())
        tx.exec(
            "INSERT INTO price_history (id, product_id, customer_id, txn_type, unit, unit_price, txn_date, sale_order_id,"
            " created_at)"
            " SELECT u.id, u.p, $5, 'sale', u.unit, u.price, $6, $7, $8"
            " FROM unnest($1::text[], $2::text[], $3::text[], $4::float8[]) AS u(id, p, unit, price)",
            ph_ids, ph_products, ph_units, ph_prices, customer_id, order_date, order_id, now);
}

namespace {

// Fee rows waiting to be inserted, as parallel arrays in which entry n describes one fee. sum
// grows with each amount pushed, so the figure returned to the caller covers exactly the rows
// written. in_pnl holds 1 or 0 and becomes a boolean in the SQL.
struct SaleFeeInsert {
    std::vector<std::string> ids, labels;
    std::vector<double> amounts;
    std::vector<std::int64_t> in_pnl;
    double sum = 0;
};

// Does nothing when each fee was dropped or none was given, so callers need no check of their own.
void sale_queries_insert_fees(db::Session& tx, std::string_view order_id, const SaleFeeInsert& f, std::int64_t now) {
    if (f.ids.empty()) return;
    tx.exec("INSERT INTO sale_order_fees (id, sale_order_id, label, amount, created_at, in_pnl)"
            " SELECT u.id, $1, u.label, u.amount, $2, u.in_pnl = 1"
            " FROM unnest($3::text[], $4::text[], $5::float8[], $6::int8[]) AS u(id, label, amount, in_pnl)",
            order_id, now, f.ids, f.labels, f.amounts, f.in_pnl);
}

}  // namespace

// Absent fees and an empty list both give 0 and write nothing. Fees "Ship" 20, " " 5 and "Lift" -3
// store one row and return 20.
double insert_new_sale_fees(db::Session& tx, std::string_view order_id,
                            const std::optional<std::vector<CreateSaleFeeRequest>>& fees, std::int64_t now,
                            const FeeLabelConfig& config) {
    SaleFeeInsert f;
    if (fees)
        for (const auto& fee : *fees) {
            std::string label = core::trimmed(fee.label);
            // Written as a positive test so that NaN, which fails the comparison, becomes 0 just
            // as a negative amount does. The next line then drops the fee.
            const double amount = fee.amount > 0 ? fee.amount : 0;
            if (label.empty() || !(amount > 0)) continue;
            // Reads the label, so it must come before the label is moved into the array below.
            f.in_pnl.push_back(fee_label_in_pnl(config, label) ? 1 : 0);
            f.ids.push_back(core::new_ulid());
            f.labels.push_back(std::move(label));
            f.amounts.push_back(amount);
            f.sum += amount;
        }
    sale_queries_insert_fees(tx, order_id, f, now);
    return f.sum;
}

double save_sale_order_fees(db::Session& tx, std::string_view order_id,
                            const std::optional<std::vector<CreateSaleFeeRequest>>& fees, std::int64_t now,
                            const FeeLabelConfig& config) {
    // Absent fees mean "leave them alone": the stored rows stay and their sum is returned. An
    // empty list is different, as it deletes the rows and returns 0.
    if (!fees)
        return tx.query_one("SELECT COALESCE(SUM(amount), 0)::float8 FROM sale_order_fees WHERE sale_order_id = $1",
                            order_id)
            .get<double>(0);
    // Kept as a list in reading order; when two stored rows share a label, the first one read
    // decides the flag.
    std::vector<std::pair<std::string, bool>> earlier;
    // The flags must be read before the DELETE below, which removes the rows holding them. Labels
    // also pass through lower_text because the new labels are keyed with it, and both sides must
    // be folded the same way to match.
    for (const auto& r : tx.query("SELECT LOWER(TRIM(label)), in_pnl FROM sale_order_fees WHERE sale_order_id = $1",
                                  order_id))
        earlier.emplace_back(lower_text(core::trimmed(r.get<std::string>(0))), r.get<bool>(1));
    tx.exec("DELETE FROM sale_order_fees WHERE sale_order_id = $1", order_id);
    SaleFeeInsert f;
    for (const auto& fee : *fees) {
        std::string label = core::trimmed(fee.label);
        const double amount = fee.amount > 0 ? fee.amount : 0;
        if (label.empty() || !(amount > 0)) continue;
        const std::string key = lower_text(label);
        auto it = std::find_if(earlier.begin(), earlier.end(), [&](const auto& e) { return e.first == key; });
        // A stored flag wins over today's settings. If "ship" was saved with true and the settings
        // now say otherwise, sending "Ship" again keeps true; only a label new to this order asks
        // the settings.
        f.in_pnl.push_back((it != earlier.end() ? it->second : fee_label_in_pnl(config, label)) ? 1 : 0);
        f.ids.push_back(core::new_ulid());
        f.labels.push_back(std::move(label));
        f.amounts.push_back(amount);
        f.sum += amount;
    }
    sale_queries_insert_fees(tx, order_id, f, now);
    return f.sum;
}

// sale_order_from_row reads these columns by position, 0 to 31, so a new one belongs at the end or
// the indexes there must shift too. Customers are inner joined, so an order without its customer
// row is not returned, while a missing employee or warehouse only leaves the name NULL.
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

// Expects a row selected with kSaleOrderSelectSql. It does not read wh_count, the last column, and
// leaves items unfilled; callers fetch both separately.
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
    // Fee rows plus the three fee columns of the order itself: rows of 10 and 5 with extra_fee_1
    // at 3 give 18.
    o.other_fees = r.get<double>(31);
    return o;
}

// wh_count may be null when the caller does not need it. It is left untouched when no order is
// found, so callers should test the result first.
std::optional<SaleOrderRow> find_sale_order(db::Session& s, std::string_view id, std::int64_t* wh_count) {
    auto r = s.query_opt(std::string(kSaleOrderSelectSql) + " WHERE so.id = $1", id);
    if (!r) return std::nullopt;
    // Counts distinct warehouses over the lines, a blank one standing for the order's own. With
    // order warehouse W1, lines of blank, W1 and W2 give 2; an order without lines gives 0.
    if (wh_count) *wh_count = r->get<std::int64_t>("wh_count");
    return sale_order_from_row(*r);
}

// Products and warehouses are left joined, so a line survives the deletion of either and only its
// names come back empty. Columns are read by name, so their order in the SELECT is free.
std::vector<SaleOrderItemRow> load_sale_order_items(db::Session& s, std::string_view order_id) {
    std::vector<SaleOrderItemRow> out;
    for (const auto& r : s.query(
             "SELECT i.id, i.sale_order_id, i.product_id, p.name AS product_name, p.code AS product_code, i.unit,"
             " i.quantity, i.unit_price, i.discount_pct, i.discount_amount, i.vat_pct, i.vat_amount, i.line_total,"
             " i.cost_price, i.lot_serial, i.note, i.sort_order, i.warehouse_id, w.name AS warehouse_name"
             " FROM sale_order_items i LEFT JOIN products p ON i.product_id = p.id"
             " LEFT JOIN warehouses w ON i.warehouse_id = w.id WHERE i.sale_order_id = $1 ORDER BY i.sort_order",
             order_id)) {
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
        // Returned as stored, without the fallback to the order's warehouse that wh_count applies.
        i.warehouse_id = r.get<std::optional<std::string>>("warehouse_id");
        i.warehouse_name = r.get<std::optional<std::string>>("warehouse_name");
        out.push_back(std::move(i));
    }
    return out;
}

// Covers only rows of sale_order_fees. The extra_fee columns of the order are not among them, so
// these amounts can add up to less than other_fees.
std::vector<SaleOrderFeeRow> load_sale_order_fees(db::Session& s, std::string_view order_id) {
    std::vector<SaleOrderFeeRow> out;
    for (const auto& r : s.query("SELECT id, sale_order_id, label, amount FROM sale_order_fees"
                                 " WHERE sale_order_id = $1 ORDER BY created_at",
                                 order_id))
        out.push_back(SaleOrderFeeRow{r.get<std::string>(0), r.get<std::string>(1), r.get<std::string>(2),
                                      r.get<double>(3)});
    return out;
}

// Encodes the record to text and parses it back, which gives an object that can take keys the
// record does not have.
boost::json::value sale_order_to_json(const SaleOrderRow& order, std::int64_t wh_count) {
    boost::json::value v = boost::json::parse(core::encode_json(order));
    auto& o = v.as_object();
    // wh_count is the figure from find_sale_order. Counts of 0 and 1 both give false and keep the
    // warehouse name of the order.
    o["multi_warehouse"] = wh_count >= 2;
    if (wh_count >= 2) o["warehouse_name"] = "Nhiều kho";
    return v;
}

// Changes the JSON in place and leaves the row records alone.
void strip_sale_cost_fields(boost::json::value& order) {
    // One list serves the order and its lines. A cost figure added to either record needs its key
    // here, or it reaches callers who may not see costs.
    static constexpr std::string_view keys[] = {"cost_price", "cogs",         "total_cogs", "profit",
                                                "gross_profit", "gross_margin", "margin"};
    // The helper takes a span of values, so the single order is passed as a span of one.
    permissions::strip_cost_fields(std::span<boost::json::value>(&order, 1), keys);
    // Lines are handled only when items is an array; a null or absent items is passed over without
    // error.
    if (auto* o = order.if_object())
        if (auto* items = o->if_contains("items"); items && items->is_array())
            permissions::strip_cost_fields(std::span<boost::json::value>(items->as_array().data(),
                                                                         items->as_array().size()),
                                           keys);
}

boost::json::value saved_sale_answer(db::Session& s, bool with_costs, std::string_view order_id) {
    std::int64_t wh_count = 1;
    std::optional<SaleOrderRow> order = find_sale_order(s, order_id, &wh_count);
    // The order was written on this same session, so a missing row is a fault and not a normal
    // "not found". Throwing here, before the commit, lets the caller abandon the save.
    if (!order) throw core::Failure("saved sale order cannot be read back");
    // Lines must be attached before the conversion, since the JSON is built from the record as it
    // stands then.
    order->items = load_sale_order_items(s, order_id);
    auto v = sale_order_to_json(*order, wh_count);
    // Has to follow the conversion, because costs are removed from the JSON and not from the
    // record.
    if (!with_costs) strip_sale_cost_fields(v);
    boost::json::object answer;
    answer["data"] = std::move(v);
    return answer;
}

}  // namespace mervane::handlers::sales_api
