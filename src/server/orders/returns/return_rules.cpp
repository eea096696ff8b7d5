/*
 * Works out what a customer or supplier return may take back, from which warehouse, at what cost
 * and at which rates, and guards the edit of a stored return. Order lines are read as base-unit
 * quantities per warehouse, less what the order's returns already moved; the resulting list feeds
 * the split, which keeps one tally of taken quantities across lines. Money takes a second path:
 * the order's discount and VAT rates are read together, then applied line by line in whole dong.
 * An edit has to hold its stock locks before the stored return is checked, because that check
 * compares the return's movements with the locked keys.
 */
#include "orders/returns/return_rules.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "write_kit/document_write.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/format.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/inventory_ledger.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/shop_settings/cost_settings.hpp"
#include "engines/checks/stock_labels.hpp"

namespace mervane::returns {

using core::AppError;

namespace {

constexpr db::NamedStatement kReturnUnitFactors{"returns.unit_factors",
                                                "SELECT product_id, unit_name, conversion_factor FROM product_units"
                                                " WHERE product_id = ANY($1) AND conversion_factor > 0"};
// The unit is selected twice: once with null turned into empty text for the label, once as stored,
// so that a product without a unit can still be told apart.
constexpr db::NamedStatement kReturnProductsRead{
    "returns.products", "SELECT id, COALESCE(code, ''), COALESCE(name, ''), COALESCE(unit, ''), unit"
                        " FROM products WHERE id = ANY($1)"};
// A null lot and an empty lot are the same cell here, so a lot-less lookup passes empty text.
constexpr db::NamedStatement kReturnOwnAvgCost{
    "returns.own_avg_cost", "SELECT COALESCE(avg_cost, 0)::float8 FROM inventory WHERE product_id = $1"
                            " AND warehouse_id = $2 AND COALESCE(lot_serial, '') = $3 LIMIT 1"};
// Rows with negative stock weigh nothing: 10 at 100 and -5 at 200 give 1000 / 10 = 100. Without
// positive stock the highest average stands in, and without rows the result is 0.
constexpr db::NamedStatement kReturnCompanyLotlessCost{
    "returns.company_lotless_avg_cost", "SELECT COALESCE(SUM(GREATEST(quantity, 0) * avg_cost)"
                                        " / NULLIF(SUM(GREATEST(quantity, 0)), 0), MAX(avg_cost), 0)::float8"
                                        " FROM inventory WHERE product_id = $1 AND COALESCE(lot_serial, '') = ''"};
constexpr db::NamedStatement kReturnCompanyCost{"returns.company_avg_cost",
                                                "SELECT COALESCE(SUM(GREATEST(quantity, 0) * avg_cost)"
                                                " / NULLIF(SUM(GREATEST(quantity, 0)), 0), MAX(avg_cost), 0)::float8"
                                                " FROM inventory WHERE product_id = $1"};
// Negative quantities do count in these weights, unlike in the company averages, so the ratio can
// fall below zero; the reader clamps it.
constexpr db::NamedStatement kReturnWarehouseAvgCost{
    "returns.warehouse_avg_cost", "SELECT COALESCE(SUM(quantity * avg_cost) / NULLIF(SUM(quantity), 0),"
                                  " MAX(avg_cost), 0)::float8 FROM inventory WHERE product_id = $1"
                                  " AND warehouse_id = $2"};
// One pass yields both levels: a row per product and trimmed unit, where GROUPING is 0, and a row
// per product over all its units, where it is 1. Lines that share a group but differ in rate give
// the highest one.
constexpr db::NamedStatement kSaleReturnOrderRates{
    "sale_returns.order_rates", "SELECT product_id, TRIM(unit), GROUPING(TRIM(unit)),"
                                " COALESCE(MAX(discount_pct), 0)::float8, COALESCE(MAX(vat_pct), 0)::float8"
                                " FROM sale_order_items WHERE sale_order_id = $1 AND product_id = ANY($2)"
                                " GROUP BY GROUPING SETS ((product_id), (product_id, TRIM(unit)))"};
constexpr db::NamedStatement kReturnMovementStockKeys{
    "returns.movement_stock_keys", "SELECT DISTINCT product_id, warehouse_id FROM inventory_movements"
                                   " WHERE ref_type = $1 AND ref_id = $2"};

// The factor of a stored order line's unit as one SQL expression: the
// product's unit row when its factor is above 0, else 1.
constexpr std::string_view kReturnRulesLineFactorSql =
    "COALESCE((SELECT CASE WHEN pu.conversion_factor > 0 THEN pu.conversion_factor END FROM product_units pu"
    " WHERE pu.product_id = i.product_id AND pu.unit_name = i.unit ORDER BY pu.id LIMIT 1), 1)::float8";

// Every kind other than "sale" is taken as a purchase, the same way the order readers below choose
// their tables.
std::string return_rules_movement_kind(std::string_view kind) {
    return kind == "sale" ? "sale_return" : "purchase_return";
}

}  // namespace

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
double round_dong(double x) { return std::round(x); }

UnitFactors UnitFactors::read(db::Session& db, const std::vector<std::string>& product_ids) {
    UnitFactors out;
    // NaN passes "> 0" in SQL and fails it below, giving 1, as the one-unit read does.
    for (const auto& r : db.query(kReturnUnitFactors, product_ids))
        if (!r.is_null(1) && !r.is_null(2)) out.add(r.get<std::string>(0), r.get<std::string>(1), r.get<double>(2));
    return out;
}

// The first factor stored for a product and unit stays; a later duplicate is ignored.
void UnitFactors::add(std::string product_id, std::string unit, double factor) {
    factors_.try_emplace({std::move(product_id), std::move(unit)}, factor);
}

// Falls back to 1, which treats the quantity as already being in base units, when the unit is
// absent, blank or not among the factors. The asked unit is trimmed before the lookup.
double UnitFactors::of(std::string_view product_id, const std::optional<std::string>& unit) const {
    if (!unit || core::is_blank(*unit)) return 1.0;
    auto it = factors_.find(std::pair{std::string(product_id), core::trimmed(*unit)});
    if (it == factors_.end()) return 1.0;
    return it->second > 0 ? it->second : 1.0;
}

// An id without a product row simply gets no entry, so callers must look up with find rather than
// assume a hit.
ReturnProducts read_return_products(db::Session& db, const std::vector<std::string>& product_ids) {
    ReturnProducts out;
    for (const auto& r : db.query(kReturnProductsRead, product_ids))
        out[r.get<std::string>(0)] = {{r.get<std::string>(1), r.get<std::string>(2), r.get<std::string>(3)},
                                      r.get<std::optional<std::string>>(4)};
    return out;
}

// The line's own unit wins, trimmed; a blank one counts as absent and gives way to the product's
// unit. The result is empty when the product is unknown or has no unit itself.
std::optional<std::string> return_line_unit(const ReturnProducts& products, const std::string& product_id,
                                            const std::optional<std::string>& unit) {
    if (unit && !core::is_blank(*unit)) return core::trimmed(*unit);
    auto it = products.find(product_id);
    return it == products.end() ? std::nullopt : it->second.unit;
}

// Fills warehouses in the order given, so the caller's sorting decides which one is drawn on
// first. With A holding 5 and B 3, 2 already taken from A and 7 to place, A gives 3, B gives 3 and
// 1 is left as rest. The tally is updated in place, so pass the same map for all lines of one
// return, or two lines of a product would claim the same goods.
ReturnSplit split_return_qty_by_warehouse(std::string_view product_id, const WarehouseQuantities& warehouses,
                                          double qty, TakenMap& taken) {
    ReturnSplit out;
    double left = qty;
    for (const auto& w : warehouses) {
        // Quantities up to 1e-9 count as nothing, so floating point residue does not create a
        // placement of its own.
        if (left <= 1e-9) break;
        const std::string key = fmt::format("{}|{}", product_id, w.warehouse_id);
        auto it = taken.find(key);
        const double available = std::max(0.0, w.quantity - (it == taken.end() ? 0.0 : it->second));
        if (available <= 1e-9) continue;
        const double take = std::min(available, left);
        taken[key] += take;
        out.placements.push_back({w.warehouse_id, take});
        left -= take;
    }
    // What no warehouse could cover goes back to the caller, who has to decide about it; it may be
    // a residue of up to 1e-9 rather than exactly 0.
    out.rest = left;
    return out;
}

// Replaces a value by the nearest finite candidate less than 0.01 away, so 33333.33 becomes a
// candidate of 33333.3333. On equal distance the earlier candidate wins, and with none close
// enough the value comes back unchanged.
double snap_to_candidate(double x, const std::vector<double>& candidates) {
    std::optional<double> best;
    double best_distance = std::numeric_limits<double>::infinity();
    for (double c : candidates) {
        if (!std::isfinite(c)) continue;
        const double d = std::abs(x - c);
        if (d < 0.01 && d < best_distance) {
            best = c;
            best_distance = d;
        }
    }
    return best.value_or(x);
}

// Tries the narrowest average first and widens while it finds nothing above zero. A line with a
// lot uses its own cell, then the whole warehouse. A lot-less line does the same unless costs are
// company-wide, in which case the warehouse is never consulted.
double current_avg_cost(db::Session& db, std::string_view product_id, std::string_view warehouse_id,
                        const std::optional<std::string>& lot) {
    const std::string lot_text = lot ? *lot : std::string();
    auto row = db.query_opt(kReturnOwnAvgCost, product_id, warehouse_id, lot_text);
    const double own = row ? row->get<double>(0) : 0.0;
    // A lot keeps its own cost even under the company scope; that setting is only asked for
    // lot-less lines.
    if (lot && !core::is_blank(*lot)) {
        if (own > 0) return own;
    } else if (shop_settings::company_cost_scope(db)) {
        // One average spans every warehouse: the lot-less rows of all of
        // them, or every row of the product when those carry none.
        double c = db.query_one(kReturnCompanyLotlessCost, product_id).get<double>(0);
        // Written as a negated comparison so that NaN also moves on to the wider average.
        if (!(c > 0)) c = db.query_one(kReturnCompanyCost, product_id).get<double>(0);
        // The 0.0 has to come first: std::max returns its first argument when the comparison with
        // NaN fails, so NaN ends as 0.
        return std::max(0.0, c);
    } else if (own > 0) {
        return own;
    }
    const double all = db.query_one(kReturnWarehouseAvgCost, product_id, warehouse_id).get<double>(0);
    return std::max(0.0, all);
}

// Takes the cost of the latest incoming movement, first among purchases only, then among incoming
// movements of any origin. Costs of zero or less are skipped, so a result is always positive and
// an empty one means that no such movement exists.
std::optional<double> purchase_unit_cost(db::Session& db, std::string_view product_id) {
    for (std::string_view filter : {" AND m.ref_type = 'purchase'", ""}) {
        auto r =
            db.query_opt(db::NamedStatement::shaped(
                             "returns.purchase_unit_cost",
                             fmt::format("SELECT m.unit_cost::float8 FROM inventory_movements m WHERE m.product_id = $1"
                                         " AND m.movement_type = 'in' AND m.unit_cost > 0{} ORDER BY {} DESC,"
                                         " m.created_at DESC, m.id DESC LIMIT 1",
                                         filter, db::movement_date_sql("m"))),
                         product_id);
        if (r) return r->get<double>(0);
    }
    return std::nullopt;
}

// The separator keeps a unit key apart from the bare product id, which serves as the key of the
// product-wide rates in the same map.
std::string return_cut_key(std::string_view product_id, std::string_view unit) {
    return std::string(product_id) + '\x1f' + std::string(unit);
}

// Each line is rounded before it is summed, and VAT is charged on the amount after discount. For 3
// at 10000 with 10% discount and 8% VAT: a = 30000, d = 3000, v = 2160, so net grows by 27000 and
// gross by 29160.
ReturnCuts apply_return_cuts(const std::vector<LineAmount>& lines, const SaleReturnRates& rates) {
    ReturnCuts out;
    for (const auto& l : lines) {
        const double a = round_dong(l.quantity * l.price);
        auto it = l.unit ? rates.find(return_cut_key(l.product_id, core::trim_unicode_space(*l.unit))) : rates.end();
        // A line without a unit, or in a unit the order did not sell, takes the product-wide
        // rates; a product missing from the order gets 0 for both.
        if (it == rates.end()) it = rates.find(l.product_id);
        const double discount = it == rates.end() ? 0.0 : it->second.first;
        const double vat = it == rates.end() ? 0.0 : it->second.second;
        const double d = round_dong(a * discount / 100);
        const double v = round_dong(vat * (a - d) / 100);
        out.net += a - d;
        out.gross += a - d + v;
    }
    return out;
}

SaleReturnRates read_sale_return_rates(db::Session& db, std::string_view sale_order_id,
                                       const std::vector<std::string>& products) {
    SaleReturnRates rates;
    // A carton sold without discount and loose cans sold with one give back
    // each at its own terms: the rates of the unit first, the product's after.
    for (const auto& r : db.query(kSaleReturnOrderRates, sale_order_id, products)) {
        const std::string product = r.get<std::string>(0);
        const bool whole_product = r.get<std::int32_t>(2) != 0;
        // A null unit in a per-unit row cannot form a key; those order lines still count in the
        // product-wide row.
        if (!whole_product && r.is_null(1)) continue;
        rates.emplace(whole_product ? product : return_cut_key(product, r.get<std::string>(1)),
                      std::pair{r.get<double>(3), r.get<double>(4)});
    }
    return rates;
}

// Reads the rates for just the products of these lines; a product listed twice does no harm, since
// the statement only tests membership.
ReturnCuts sale_return_cuts(db::Session& db, std::string_view sale_order_id, const std::vector<LineAmount>& lines) {
    std::vector<std::string> products;
    for (const auto& l : lines) products.push_back(l.product_id);
    return apply_return_cuts(lines, read_sale_return_rates(db, sale_order_id, products));
}

std::set<core::StockKey> movement_stock_keys(db::Session& tx, std::string_view ref_type, std::string_view ref_id) {
    std::set<core::StockKey> keys;
    for (const auto& r : tx.query(kReturnMovementStockKeys, ref_type, ref_id))
        keys.insert({r.get<std::string>(0), r.get<std::string>(1)});
    return keys;
}

// Confirms, under a row lock, that the return is still the one the client opened and that the
// stock locks cover it. The caller collects and locks the keys first, then passes them in; the row
// read here also supplies the old total and number.
StoredReturn check_return_unchanged(db::Session& tx, const doc_tables::DocTable& table, std::string_view ref_type,
                                    std::optional<std::int64_t> expected_updated_at, std::string_view id,
                                    const std::set<core::StockKey>& locked) {
    // FOR UPDATE holds the header until the transaction ends, so no other edit can alter it
    // between these checks and the write. A null updated_at reads as 0.
    auto row = tx.query_opt(
        db::NamedStatement::shaped("returns.lock_stored_return",
                                   fmt::format("SELECT COALESCE(updated_at, 0), return_no, total::float8 FROM {}"
                                               " WHERE id = $1 FOR UPDATE",
                                               table.table)),
        id);
    if (!row) throw AppError::not_found("Phiếu trả không còn (có thể vừa bị người khác xoá) — tải lại danh sách.");
    StoredReturn out{row->get<double>(2), row->get<std::int64_t>(0), row->get<std::string>(1)};
    // A client that sends no timestamp skips this test, which leaves the key comparison below as
    // its only guard against a parallel edit.
    if (expected_updated_at && *expected_updated_at != out.updated_at)
        throw AppError::conflict(
            fmt::format("Phiếu {} đã được người khác sửa — tải lại phiếu rồi sửa lại.", out.return_no));
    // A movement on a key outside the locked set means the return changed after its keys were
    // collected; going on would touch stock that this transaction has not locked. Extra locked
    // keys are fine.
    for (const auto& key : movement_stock_keys(tx, ref_type, id))
        if (!locked.contains(key))
            throw AppError::conflict(
                fmt::format("Phiếu {} vừa được người khác sửa — tải lại phiếu rồi sửa lại.", out.return_no));
    return out;
}

// Undoes a weighted average: 10 in stock at 120, less 4 that came in at 150, leaves (1200 - 600) /
// 6 = 100. When practically nothing remains the average is kept, which avoids dividing by a figure
// near zero.
double deblended_average(double quantity, double average, double qty, double unit_cost) {
    return quantity - qty > 0.0000001 ? (average * quantity - unit_cost * qty) / (quantity - qty) : average;
}

// With rebuild_now false the list of touched stock is dropped here, so any recomputation is then
// up to the caller.
void reverse_doc_movements(write_kit::DocumentWrite& w, std::string_view ref_type, std::string_view ref_id,
                           bool rebuild_now) {
    const auto touched = w.reverse_stock(ref_type, ref_id);
    if (rebuild_now) w.recompute_now(touched);
}

// Gathers per product the order's lines in base units, so 2 cartons of 24 count as 48, and what
// its returns moved. A line with a blank warehouse takes the order's. Lines keep their document
// order, which later sets the order of the warehouses.
std::unordered_map<std::string, OrderProductCells> read_order_product_cells(db::Session& tx, std::string_view kind,
                                                                            std::string_view order_id,
                                                                            const std::vector<std::string>& products) {
    const bool sale = kind == "sale";
    const std::string_view items = sale ? "sale_order_items" : "purchase_order_items";
    const std::string_view orders = sale ? "sale_orders" : "purchase_orders";
    const std::string_view fk = sale ? "sale_order_id" : "purchase_order_id";
    std::unordered_map<std::string, OrderProductCells> out;
    for (const auto& r : tx.query(db::NamedStatement::shaped(
                                      "returns.order_product_cells",
                                      fmt::format("SELECT i.product_id, COALESCE(NULLIF(TRIM(i.warehouse_id), ''),"
                                                  " o.warehouse_id), i.quantity::float8 * {}, i.lot_serial FROM {} i"
                                                  " JOIN {} o ON o.id = i.{} WHERE i.{} = $1 AND i.product_id = ANY($2)"
                                                  " ORDER BY i.product_id, i.sort_order, i.id",
                                                  kReturnRulesLineFactorSql, items, orders, fk, fk)),
                                  order_id, products))
        out[r.get<std::string>(0)].lines.push_back(
            {r.get<std::string>(1), r.get<double>(2), r.get<std::optional<std::string>>(3)});
    // A product that appears only in returned movements still gets an entry, with no lines.
    for (auto& cell : read_order_returned(tx, kind, order_id, products))
        out[cell.product_id].returned.emplace_back(std::move(cell.warehouse_id), cell.quantity);
    return out;
}

// Sums movements rather than return lines, so the figures are already in base units and split by
// the warehouse that was really used.
std::vector<OrderReturnedCell> read_order_returned(db::Session& s, std::string_view kind, std::string_view order_id,
                                                   const std::vector<std::string>& products) {
    const bool sale = kind == "sale";
    const std::string_view fk = sale ? "sale_order_id" : "purchase_order_id";
    const std::string_view returns = sale ? "sale_returns" : "purchase_returns";
    std::vector<OrderReturnedCell> out;
    // The order's own returns lead, each one's movements looked up by its
    // reference (the fence keeps the planner from joining the other way): a
    // plan that starts from the products walks their whole histories once
    // per return of the order.
    for (const auto& r :
         s.query(db::NamedStatement::shaped(
                     "returns.order_returned",
                     fmt::format("SELECT m.product_id, m.warehouse_id, COALESCE(SUM(m.quantity), 0)::float8"
                                 " FROM {} r CROSS JOIN LATERAL (SELECT m.product_id, m.warehouse_id,"
                                 " m.quantity FROM inventory_movements m WHERE m.ref_type = $1"
                                 " AND m.ref_id = r.id AND m.product_id = ANY($3) OFFSET 0) m WHERE r.{} = $2"
                                 " GROUP BY m.product_id, m.warehouse_id ORDER BY m.product_id, m.warehouse_id",
                                 returns, fk)),
                 return_rules_movement_kind(kind), order_id, products))
        out.push_back({r.get<std::string>(0), r.get<std::string>(1), r.get<double>(2)});
    return out;
}

// Nets each warehouse's ordered quantity and puts those that traded the wanted lot in front. Lines
// of A 10 and B 5 with the lot on B, and 4 returned at A, give B 5, then A 6. The lot affects the
// order only: a quantity covers all lots of its warehouse.
WarehouseQuantities order_line_warehouse_qty(const OrderProductCells& cells, const std::optional<std::string>& lot) {
    const auto wanted = core::normalize_lot(lot);
    struct Bucket {
        std::string warehouse;
        double quantity = 0;
        bool marked = false;
    };
    std::vector<Bucket> buckets;
    for (const auto& line : cells.lines) {
        const bool matches = wanted && core::normalize_lot(line.lot) == wanted;
        auto it = std::find_if(buckets.begin(), buckets.end(),
                               [&](const Bucket& b) { return b.warehouse == line.warehouse_id; });
        if (it == buckets.end())
            buckets.push_back({line.warehouse_id, line.base, matches});
        else {
            it->quantity += line.base;
            it->marked = it->marked || matches;
        }
    }
    // Returned goods at a warehouse that no order line names are left out, since there is no
    // bucket to lower.
    for (const auto& [warehouse, quantity] : cells.returned)
        for (auto& b : buckets)
            if (b.warehouse == warehouse) b.quantity -= quantity;
    // The sort must be stable, so that warehouses stay in line order within the marked and
    // unmarked groups; without a wanted lot nothing moves.
    std::stable_sort(buckets.begin(), buckets.end(),
                     [](const Bucket& a, const Bucket& b) { return a.marked && !b.marked; });
    WarehouseQuantities out;
    // NaN needs its own test, because std::max with the quantity as first argument would pass it
    // through. A warehouse with nothing left stays in the list at 0.
    for (const auto& b : buckets)
        out.push_back({b.warehouse, std::isnan(b.quantity) ? 0.0 : std::max(b.quantity, 0.0)});
    return out;
}

// Refuses a return with lines that carry no unit, since their quantity cannot be turned into base
// units with certainty. It collects all such lines first, so that one message names each of them.
void check_legacy_unitless_lines(db::Session& tx, std::string_view header_table, std::string_view line_table,
                                 std::string_view ref_column, std::string_view id) {
    auto rows =
        tx.query(db::NamedStatement::shaped("returns.legacy_unitless_lines",
                                            fmt::format("SELECT product_id, quantity::float8 FROM {} WHERE {} = $1"
                                                        " AND COALESCE(TRIM(unit), '') = '' ORDER BY id",
                                                        line_table, ref_column)),
                 id);
    if (rows.size() == 0) return;
    std::string return_no;
    if (auto h = tx.query_opt(
            db::NamedStatement::shaped("returns.legacy_return_no",
                                       fmt::format("SELECT return_no FROM {} WHERE id = $1", header_table)),
            id))
        return_no = h->get<std::string>(0);
    std::string lines;
    for (const auto& r : rows) {
        const auto label = checks::product_label(tx, r.get<std::string>(0));
        if (!lines.empty()) lines += ", ";
        lines += fmt::format("{} – {} (SL {})", label.code, label.name, core::format_quantity(r.get<double>(1)));
    }
    throw AppError::bad_request(
        fmt::format("Phiếu {} lập ở bản cũ: không xác định được đơn vị tính của dòng {} (phiếu có nhiều dòng cùng mặt "
                    "hàng nhưng khác đơn vị). Sửa phiếu này có thể làm lệch tồn kho nên bị chặn — hãy xoá phiếu rồi "
                    "lập lại với đúng đơn vị.",
                    return_no, lines));
}

// Gives 10 for gross 200000 and net 180000. A gross of zero, negligible size or NaN gives 0, and a
// net above a positive gross is held at 0 rather than becoming a negative discount.
double implied_discount_pct(double gross, double net) {
    if (!(std::abs(gross) > 1e-9)) return 0;
    return std::clamp((1 - net / gross) * 100, 0.0, 100.0);
}

// Builds an expression for a query that aliases the return line as i and its product as p. A line
// of 2 with 48 moved has factor 24 and takes the unit whose conversion factor is 24. With several
// lines of the product, a zero quantity or no matching unit, it ends at the product's own unit.
// The arguments become part of the SQL text, so they must be fixed names such as those in
// ReturnKind.
std::string return_line_unit_sql(std::string_view ref_type, std::string_view ref_column, std::string_view items_table) {
    // f = base units moved / line quantity, only for the one line of its
    // product in the return: then the movements tell the unit it was entered in.
    const std::string factor =
        fmt::format("((SELECT SUM(m.quantity) FROM inventory_movements m WHERE m.ref_type = '{0}' AND m.ref_id = i.{1}"
                    " AND m.product_id = i.product_id) / NULLIF(i.quantity, 0))",
                    ref_type, ref_column);
    return fmt::format(
        "COALESCE(NULLIF(TRIM(i.unit), ''),"
        " CASE WHEN (SELECT COUNT(*) FROM {2} i2 WHERE i2.{1} = i.{1} AND i2.product_id = i.product_id) = 1"
        " THEN CASE WHEN ABS({0} - 1) < 0.000001 THEN p.unit"
        " ELSE (SELECT pu.unit_name FROM product_units pu WHERE pu.product_id = i.product_id"
        " AND ABS(pu.conversion_factor - {0}) < 0.000001 LIMIT 1) END END,"
        " p.unit)",
        factor, ref_column, items_table);
}

}  // namespace mervane::returns
