/*
 * Serves the stored sale and purchase returns as JSON, and gathers what planning a new return
 * needs from the database. A ReturnKind supplies the table, column and key names, so one set of
 * queries covers both kinds; rows are then read by column position, which ties each SELECT list to
 * the code that reads it. The returnable answers group an order's lines by product and unit and
 * set them against what was already given back, inside one snapshot. load_return_context instead
 * works in the caller's transaction and leaves the order row locked there.
 */
#include "orders/returns/return_reads.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "orders/returns/return_plan.hpp"
#include "orders/returns/return_rules.hpp"
#include "people/permissions/sales_scope.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/json_number.hpp"
#include "platform/core/list_query.hpp"
#include "platform/core/sorted_distinct.hpp"
#include "platform/core/stock_key.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/doc_list_query.hpp"
#include "platform/db/named_statement.hpp"
#include "platform/db/params.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::returns {

using core::AppError;

// The fields are filled by position, so their order has to follow the declaration of ReturnKind.
// Most of these strings are pasted straight into SQL text as table, alias and column names, or
// used as JSON keys, so they must stay fixed constants; values such as ids travel as bound
// parameters instead.
const ReturnKind kSaleReturnKind{"sale_returns",
                                 "sr",
                                 "sale_return_items",
                                 "sale_return_id",
                                 "sale_return",
                                 "sale_orders",
                                 "sale_order_id",
                                 "sale_order_no",
                                 "customers",
                                 "customer_id",
                                 "customer_name",
                                 "unit_price",
                                 "Không tìm thấy phiếu trả hàng"};
// Same positions as the sale kind, with suppliers as the partner and cost_price as the line price.
// The alias differs from o, pt and w, which the shared header query already uses for its joined
// tables.
const ReturnKind kPurchaseReturnKind{"purchase_returns",
                                     "pr",
                                     "purchase_return_items",
                                     "purchase_return_id",
                                     "purchase_return",
                                     "purchase_orders",
                                     "purchase_order_id",
                                     "purchase_order_no",
                                     "suppliers",
                                     "supplier_id",
                                     "supplier_name",
                                     "cost_price",
                                     "Không tìm thấy phiếu trả hàng NCC"};

namespace {

// In PostgreSQL the isolation level can only be set before the transaction's first query, so this
// has to run right after begin. With REPEATABLE READ the later statements see the same data as the
// first; under READ COMMITTED a return saved between two reads could appear in one and be absent
// from the other.
constexpr db::NamedStatement kReturnableSnapshot{"returns.returnable_snapshot",
                                                 "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ READ ONLY"};

// "<return table>.<what>": a read named for the kind of return it serves.
std::string return_statement_name(const ReturnKind& k, std::string_view what) {
    // Statements whose text depends on the kind need different names for the two kinds: "find"
    // becomes sale_returns.find or purchase_returns.find, so one name does not stand for two
    // texts.
    return fmt::format("{}.{}", k.table, what);
}

boost::json::value return_reads_number(const db::Row& r, int col) {
    // The null test comes first because the column is then read as a plain double.
    if (r.is_null(col)) return nullptr;
    const double v = r.get<double>(col);
    // A float8 column can hold NaN or infinity, which JSON has no number for, so those are
    // answered as null too.
    if (!std::isfinite(v)) return nullptr;
    return v;
}

boost::json::value return_reads_text(const db::Row& r, int col) {
    if (r.is_null(col)) return nullptr;
    return boost::json::value(r.get<std::string>(col));
}

std::string return_reads_header_sql(const ReturnKind& k) {
    // The column order here is a contract with return_reads_header_json, which reads by index 0 to
    // 13: a column added in the middle shifts every later one. LEFT JOINs keep a return in the
    // answer when its order, partner or warehouse row is missing, with a null name. The order id
    // is coalesced to an empty string because it is read there as plain text without a null test.
    return fmt::format(
        "SELECT {0}.id, {0}.return_no, {0}.return_date, COALESCE({0}.{1}, ''), o.order_no, {0}.{2}, pt.name,"
        " {0}.warehouse_id, w.name, {0}.total::float8, {0}.note, {0}.created_by, {0}.created_at, {0}.updated_at"
        " FROM {3} {0} LEFT JOIN {4} o ON o.id = {0}.{1} LEFT JOIN {5} pt ON pt.id = {0}.{2}"
        " LEFT JOIN warehouses w ON w.id = {0}.warehouse_id",
        k.alias, k.order_column, k.partner_column, k.table, k.order_table, k.partner_table);
}

boost::json::object return_reads_header_json(const ReturnKind& k, const db::Row& r) {
    boost::json::object o;
    o["id"] = r.get<std::string>(0);
    o["return_no"] = r.get<std::string>(1);
    o["return_date"] = r.get<std::int64_t>(2);
    // The keys for the order and partner come from the kind, so a sale return carries
    // sale_order_id and customer_name where a purchase return carries purchase_order_id and
    // supplier_name.
    o[k.order_column] = r.get<std::string>(3);
    o[k.order_no_key] = return_reads_text(r, 4);
    o[k.partner_column] = r.get<std::string>(5);
    o[k.partner_name_key] = return_reads_text(r, 6);
    o["warehouse_id"] = r.get<std::string>(7);
    o["warehouse_name"] = return_reads_text(r, 8);
    o["total"] = return_reads_number(r, 9);
    o["note"] = return_reads_text(r, 10);
    o["created_by"] = return_reads_text(r, 11);
    o["created_at"] = r.get<std::int64_t>(12);
    if (r.is_null(13))
        o["updated_at"] = nullptr;
    else
        o["updated_at"] = r.get<std::int64_t>(13);
    // Headers in a list keep this null, meaning the lines were not loaded; return_detail
    // overwrites it with the array of lines.
    o["items"] = nullptr;
    return o;
}

}  // namespace

core::Page<boost::json::value> list_returns(db::Pool& pool, const ReturnKind& k, const ReturnListQuery& q,
                                            const permissions::SalesScope* scope) {
    // A negative limit is held at 0 (an empty page with the true total), the
    // offset saturates: the database never sees a value it would refuse.
    const auto paging = core::paging_from_zero(q.page, q.limit, 20, 100);
    // This FROM uses the same aliases as return_reads_header_sql, which is handed to the page read
    // below, so a condition or sort written with o, pt or the kind's alias fits both. Warehouses
    // are not joined here, so a filter on w would need that join added.
    db::DocListQuery list(
        fmt::format("{}.list", k.table),
        fmt::format(" FROM {0} {1} LEFT JOIN {2} o ON o.id = {1}.{3} LEFT JOIN {4} pt ON pt.id = {1}.{5}", k.table,
                    k.alias, k.order_table, k.order_column, k.partner_table, k.partner_column));
    // fmt turns the doubled braces into a single pair, leaving ${} in the text for the list query
    // to number when it binds the date. Both ends of the range are inclusive, and an absent date
    // adds no condition.
    if (q.from_date) list.where(fmt::format("{}.return_date >= ${{}}", k.alias), *q.from_date);
    if (q.to_date) list.where(fmt::format("{}.return_date <= ${{}}", k.alias), *q.to_date);
    // The number or note, the order's number, the partner's name, or the code
    // of a product on its lines.
    const core::SearchPlace places[] = {
        {{fmt::format("{}.return_no", k.alias), fmt::format("{}.note", k.alias)}},
        {{"ro.order_no"},
         fmt::format("SELECT ro.id FROM {} ro WHERE {{}}", k.order_table),
         fmt::format("{}.{} = ANY({{}})", k.alias, k.order_column)},
        {{"rp.name"},
         fmt::format("SELECT rp.id FROM {} rp WHERE {{}}", k.partner_table),
         fmt::format("{}.{} = ANY({{}})", k.alias, k.partner_column)},
        {{"rg.code"},
         fmt::format("SELECT li.{} FROM {} li JOIN products rg ON rg.id = li.product_id WHERE {{}}", k.ref_column,
                     k.items_table),
         fmt::format("{}.id = ANY({{}})", k.alias),
         true},
    };
    list.search(core::TextSearch(q.search, core::SearchMode::phrase, places));
    // A null scope adds no restriction. The filter is added before the count as well as the page,
    // so the total covers only the returns the caller may see. The record type passed is
    // sale_return whatever kind is listed.
    if (scope) scope->filter(list, permissions::SalesRecord::sale_return);
    // These strings are named locals because the whitelist below holds string views into them;
    // building them inline there would leave the views pointing at destroyed temporaries.
    const std::string s_return_no = fmt::format("{}.return_no", k.alias);
    const std::string s_return_date = fmt::format("{}.return_date", k.alias);
    const std::string s_total = fmt::format("{}.total", k.alias);
    const std::pair<std::string_view, std::string_view> whitelist[] = {{"return_no", s_return_no},
                                                                       {"return_date", s_return_date},
                                                                       {k.partner_name_key, "pt.name"},
                                                                       {"total", s_total}};
    // Only the whitelisted keys map to SQL expressions, so the caller's sort text is matched
    // against them and is not itself a column name. The partner name key varies with the kind. The
    // default order is newest date first, with the return number settling returns of the same
    // date.
    const std::string order = core::build_order_by(
        q.sort_by, q.sort_dir, whitelist, fmt::format("ORDER BY {0}.return_date DESC, {0}.return_no DESC", k.alias));

    auto c = pool.acquire();
    core::Page<boost::json::value> page{{}, paging.limit, paging.page, list.count(c)};
    for (const auto& r : list.page(c, return_reads_header_sql(k), order, paging.limit, paging.offset))
        page.data.emplace_back(return_reads_header_json(k, r));
    return page;
}

boost::json::value return_detail(db::Pool& pool, const ReturnKind& k, std::string_view id,
                                 const permissions::SalesScope* scope) {
    auto c = pool.acquire();
    // Runs before the header is read and is given the same not-found text that a missing return
    // gets below, so the two cases can be answered alike.
    if (scope) scope->require_sees(c, permissions::SalesRecord::sale_return, id, k.not_found);
    const std::string find_sql = return_reads_header_sql(k) + fmt::format(" WHERE {}.id = $1", k.alias);
    auto head = c.query_opt(db::NamedStatement::shaped(return_statement_name(k, "find"), find_sql), id);
    if (!head) throw AppError::not_found(std::string(k.not_found));
    auto o = return_reads_header_json(k, *head);
    // A line keeps no warehouse: the first movement of its product and lot tells it.
    const std::string lines_sql =
        fmt::format("SELECT i.id, i.{0}, i.product_id, p.name, i.quantity::float8, i.{1}::float8,"
                    " i.line_total::float8, i.lot_serial, {2}, i.vat_pct::float8,"
                    " (SELECT m.warehouse_id FROM inventory_movements m WHERE m.ref_type = '{3}'"
                    " AND m.ref_id = i.{0} AND m.product_id = i.product_id"
                    " AND COALESCE(m.lot_serial, '') = COALESCE(i.lot_serial, '') ORDER BY m.id LIMIT 1) AS line_wh"
                    " FROM {4} i LEFT JOIN products p ON p.id = i.product_id WHERE i.{0} = $1 ORDER BY i.id",
                    k.ref_column, k.price_column, return_line_unit_sql(k.ref_type, k.ref_column, k.items_table),
                    k.ref_type, k.items_table);
    const auto lines = c.query(db::NamedStatement::shaped(return_statement_name(k, "lines"), lines_sql), id);
    boost::json::array items;
    for (const auto& r : lines) {
        boost::json::object l;
        l["id"] = r.get<std::string>(0);
        l[k.ref_column] = r.get<std::string>(1);
        l["product_id"] = r.get<std::string>(2);
        l["product_name"] = return_reads_text(r, 3);
        l["quantity"] = return_reads_number(r, 4);
        l[k.price_column] = return_reads_number(r, 5);
        l["line_total"] = return_reads_number(r, 6);
        l["lot_serial"] = return_reads_text(r, 7);
        l["unit"] = return_reads_text(r, 8);
        l["vat_pct"] = return_reads_number(r, 9);
        l["warehouse_id"] = return_reads_text(r, 10);
        items.push_back(std::move(l));
    }
    o["items"] = std::move(items);
    boost::json::object answer;
    answer["data"] = std::move(o);
    return answer;
}

namespace {

// The order's lines per product and unit, in one statement, the product's
// first unit by line order first: an order may carry a product in several
// units (a carton of 24 and loose cans), and each unit keeps the price,
// discount and VAT its own lines were sold at. The row carries the unit's
// factor, so the product's figures can also be brought to its first unit.
std::string returnable_sql(bool sale) {
    // Both variants share columns 0 to 6: product id, name, lot tracking, unit, price, quantity
    // and factor. The extra columns start at 7 and differ by kind, so the sale and purchase
    // readers each rely on their own order.
    const std::string_view items = sale ? "sale_order_items" : "purchase_order_items";
    const std::string_view fk = sale ? "sale_order_id" : "purchase_order_id";
    // Sales take discount and VAT as stored on the lines, plus the distinct non-empty lots as JSON
    // text, with '[]' when there are none. Purchases take two sums instead, the gross value and
    // the line total less VAT, from which implied_discount_pct derives the discount.
    const std::string extra =
        sale ? "COALESCE(MAX(l.discount_pct), 0)::float8, COALESCE(MAX(l.vat_pct), 0)::float8,"
               " COALESCE(array_to_json(array_agg(DISTINCT l.lot_serial ORDER BY l.lot_serial)"
               " FILTER (WHERE l.lot_serial IS NOT NULL AND l.lot_serial <> ''))::text, '[]')"
             : "COALESCE(SUM(l.quantity * l.unit_price), 0)::float8,"
               " COALESCE(SUM(l.line_total - l.vat_amount), 0)::float8, COALESCE(MAX(l.vat_pct), 0)::float8";
    // The columns that the extra aggregates use must also be selected in the CTE l, so a change to
    // one list usually needs the other changed too.
    const std::string cols =
        sale ? ", i.discount_pct, i.vat_pct, i.lot_serial" : ", i.vat_pct, i.line_total, i.vat_amount";
    // A unit with no product_units row, or with a factor of zero or less, gets factor 1, so the
    // later divisions by f never meet zero. The CTE c picks each product's first unit by
    // sort_order and then id. The final order sorts by product id after name, which keeps two
    // products of the same name from interleaving, and puts the first unit's row at the front of
    // its product. IS NOT DISTINCT FROM lets a null unit match itself there.
    return fmt::format(
        "WITH l AS (SELECT i.id, i.product_id, i.unit, i.quantity, i.unit_price, i.sort_order{3},"
        " COALESCE((SELECT CASE WHEN pu.conversion_factor > 0 THEN pu.conversion_factor END FROM product_units pu"
        " WHERE pu.product_id = i.product_id AND pu.unit_name = i.unit ORDER BY pu.id LIMIT 1), 1)::float8 AS f"
        " FROM {0} i WHERE i.{1} = $1),"
        " c AS (SELECT DISTINCT ON (product_id) product_id, unit FROM l ORDER BY product_id, sort_order, id)"
        " SELECT l.product_id, p.name, COALESCE(p.track_lot_serial, FALSE), l.unit,"
        " MAX(l.unit_price)::float8, SUM(l.quantity)::float8, l.f, {2}"
        " FROM l JOIN products p ON p.id = l.product_id JOIN c ON c.product_id = l.product_id"
        " GROUP BY l.product_id, p.name, p.track_lot_serial, l.unit, l.f, c.unit"
        " ORDER BY p.name, l.product_id, (l.unit IS NOT DISTINCT FROM c.unit) DESC, MIN(l.sort_order), l.unit",
        items, fk, extra, cols);
}

double returnable_left(double sold, double returned) {
    const double left = sold - returned;
    // The NaN test cannot be left to std::max: comparisons with NaN are false, so std::max(NaN,
    // 0.0) would hand back NaN. More returned than sold gives 0, not a negative quantity: 5 sold
    // and 30 returned leaves 0.
    return std::isnan(left) ? 0.0 : std::max(left, 0.0);
}

// One unit of a product on the order: its row, and what the order's returns
// gave back in exactly that unit.
struct ReturnableUnit {
    db::Row row;
    double returned_in_unit = 0;
};

// The order's products in name order, each answered by one_product with its
// units (first unit first) and what the order's returns took back of it in
// base units. The returned movements and lines are read as the return save
// reads them, in the same snapshot as the order's lines.
template <class OneProduct>
boost::json::value returnable_answer(db::Pool& pool, const ReturnKind& k, bool sale, std::string_view order_id,
                                     OneProduct&& one_product) {
    auto tx = pool.begin();
    // Must stay the first statement after begin, before the order's lines are read.
    tx.exec(kReturnableSnapshot);
    const auto rows =
        tx.query(db::NamedStatement::shaped(return_statement_name(k, "returnable"), returnable_sql(sale)), order_id);
    std::vector<std::string> products;
    // Comparing with the last id alone is enough to remove repeats, because the query keeps all
    // rows of a product next to each other.
    for (const auto& r : rows)
        if (products.empty() || products.back() != r.get<std::string>(0)) products.push_back(r.get<std::string>(0));
    std::unordered_map<std::string, double> returned;
    std::unordered_map<std::string, double> returned_in_unit;
    // An order without lines skips these reads and ends with an empty data array.
    if (!products.empty()) {
        for (const auto& cell : read_order_returned(tx, sale ? "sale" : "purchase", order_id, products))
            returned[cell.product_id] += cell.quantity;
        // Sums the returned quantity as entered, with no conversion: 1 carton returned counts as 1
        // under carton and nothing under cans. Lines with a blank or null unit fail the condition,
        // so they show up in no unit's figure; they can only count through the base-unit total.
        const std::string in_units_sql = fmt::format("SELECT ri.product_id, TRIM(ri.unit), SUM(ri.quantity)::float8"
                                                     " FROM {0} ri JOIN {1} h ON h.id = ri.{2} WHERE h.{3} = $1"
                                                     " AND TRIM(ri.unit) <> '' GROUP BY ri.product_id, TRIM(ri.unit)",
                                                     k.items_table, k.table, k.ref_column, k.order_column);
        for (const auto& r : tx.query(
                 db::NamedStatement::shaped(return_statement_name(k, "returned_in_units"), in_units_sql), order_id))
            returned_in_unit[return_cut_key(r.get<std::string>(0), r.get<std::string>(1))] = r.get<double>(2);
    }
    // The rows are already held in memory, so the transaction ends before the JSON is built.
    tx.commit();
    boost::json::array data;
    // The inner loop moves the same index forward past all rows of one product. It always takes at
    // least the row it starts on, so the outer loop advances and one_product never gets an empty
    // list of units.
    for (std::size_t at = 0; at < rows.size();) {
        const std::string product = rows[at].get<std::string>(0);
        std::vector<ReturnableUnit> units;
        for (; at < rows.size() && rows[at].get<std::string>(0) == product; ++at) {
            const auto unit = rows[at].get<std::optional<std::string>>(3);
            // The unit is trimmed so that it meets the trimmed unit in the keys built above. A
            // line with no unit has nothing to look up and reports 0 returned in its unit.
            const auto back = unit ? returned_in_unit.find(return_cut_key(product, core::trim_unicode_space(*unit)))
                                   : returned_in_unit.end();
            units.push_back({rows[at], back == returned_in_unit.end() ? 0.0 : back->second});
        }
        const auto back = returned.find(product);
        data.push_back(one_product(units, back == returned.end() ? 0.0 : back->second));
    }
    boost::json::object answer;
    answer["data"] = std::move(data);
    return answer;
}

// The product's quantities: in its first unit (one unit: as stored), and per
// unit, where what is still returnable is what that unit has left and what
// the whole product has left, whichever is less.
struct ReturnableQuantities {
    double traded = 0, returned = 0;
    std::vector<std::pair<double, double>> per_unit;  // (returned in the unit, returnable in the unit)
};
ReturnableQuantities returnable_quantities(const std::vector<ReturnableUnit>& units, double returned_base) {
    ReturnableQuantities q;
    // Needs at least one unit, and relies on the query putting the product's first unit at the
    // front. Its factor turns base quantities back into that unit.
    const double first_factor = units.front().row.get<double>(6);
    double traded_base = 0;
    for (const auto& u : units) traded_base += u.row.get<double>(5) * u.row.get<double>(6);
    // With 2 cartons of 24 and 5 loose cans the base total is 2 × 24 + 5 = 53, so the product
    // reads 53 / 24, about 2.21 cartons. With a single unit the stored quantity is used directly,
    // which avoids the rounding of multiplying and then dividing by the factor.
    q.traded = units.size() == 1 ? units.front().row.get<double>(5) : traded_base / first_factor;
    q.returned = returned_base / first_factor;
    const double left_base = returnable_left(traded_base, returned_base);
    for (const auto& u : units) {
        // Continuing that order, suppose 30 cans came back as loose cans, leaving 23 in base
        // units. Cans have max(5 − 30, 0) = 0 left. Cartons still have 2 by their own count, but
        // only 23 / 24, about 0.96, by the product's total, so the smaller figure is reported.
        // Without the second limit, cans returned from an opened carton could be returned again as
        // a carton. The pairs keep the order of units, since the callers index both by the same n.
        const double in_unit = returnable_left(u.row.get<double>(5), u.returned_in_unit);
        q.per_unit.emplace_back(u.returned_in_unit, std::min(in_unit, left_base / u.row.get<double>(6)));
    }
    return q;
}

}  // namespace

boost::json::value sale_returnable(db::Pool& pool, std::string_view order_id) {
    return returnable_answer(pool, kSaleReturnKind, true, order_id,
                             [](const std::vector<ReturnableUnit>& units, double returned_base) {
                                 // The product-level price, discount and VAT are those of the
                                 // first unit, while sold, returned and returnable cover all units
                                 // expressed in that first unit. The figures for each unit's own
                                 // lines follow in the units array.
                                 const db::Row& first = units.front().row;
                                 const auto q = returnable_quantities(units, returned_base);
                                 boost::json::object o;
                                 o["product_id"] = first.get<std::string>(0);
                                 o["product_name"] = return_reads_text(first, 1);
                                 o["track_lot"] = first.is_null(2) ? false : first.get<bool>(2);
                                 o["unit"] = return_reads_text(first, 3);
                                 o["unit_price"] = core::finite_or_null(first.get<double>(4));
                                 o["sold"] = core::finite_or_null(q.traded);
                                 o["returned"] = core::finite_or_null(q.returned);
                                 o["returnable"] = core::finite_or_null(returnable_left(q.traded, q.returned));
                                 o["discount_pct"] = core::finite_or_null(first.get<double>(7));
                                 o["vat_pct"] = core::finite_or_null(first.get<double>(8));
                                 // Lots as stock keys them: trimmed, blanks dropped, each once, unit by
                                 // unit. The statement itself writes the arrays, so they always parse.
                                 std::vector<std::string> lots;
                                 boost::json::array unit_rows;
                                 for (std::size_t n = 0; n < units.size(); ++n) {
                                     const db::Row& r = units[n].row;
                                     const auto parsed = boost::json::parse(r.get<std::string>(9));
                                     for (const auto& v : parsed.as_array()) {
                                         if (!v.is_string()) continue;
                                         auto lot = core::normalize_lot(std::string(v.as_string()));
                                         // The query removes repeats only within one unit and
                                         // before normalizing, so the same lot can still turn up
                                         // twice, for example sold by the carton and by the can.
                                         // The linear search keeps the lots in the order they were
                                         // first met.
                                         if (lot && std::find(lots.begin(), lots.end(), *lot) == lots.end())
                                             lots.push_back(*lot);
                                     }
                                     boost::json::object u;
                                     u["unit"] = return_reads_text(r, 3);
                                     u["sold"] = core::finite_or_null(r.get<double>(5));
                                     u["returned"] = core::finite_or_null(q.per_unit[n].first);
                                     u["returnable"] = core::finite_or_null(q.per_unit[n].second);
                                     u["unit_price"] = core::finite_or_null(r.get<double>(4));
                                     u["discount_pct"] = core::finite_or_null(r.get<double>(7));
                                     u["vat_pct"] = core::finite_or_null(r.get<double>(8));
                                     unit_rows.push_back(std::move(u));
                                 }
                                 boost::json::array lot_values;
                                 for (auto& l : lots) lot_values.push_back(boost::json::value(l));
                                 o["lots"] = std::move(lot_values);
                                 o["units"] = std::move(unit_rows);
                                 return o;
                             });
}

boost::json::value purchase_returnable(db::Pool& pool, std::string_view order_id) {
    return returnable_answer(
        pool, kPurchaseReturnKind, false, order_id, [](const std::vector<ReturnableUnit>& units, double returned_base) {
            const db::Row& first = units.front().row;
            const auto q = returnable_quantities(units, returned_base);
            boost::json::object o;
            o["product_id"] = first.get<std::string>(0);
            o["product_name"] = return_reads_text(first, 1);
            o["unit"] = return_reads_text(first, 3);
            o["cost_price"] = core::finite_or_null(first.get<double>(4));
            o["bought"] = core::finite_or_null(q.traded);
            o["returned"] = core::finite_or_null(q.returned);
            o["returnable"] = core::finite_or_null(returnable_left(q.traded, q.returned));
            // Columns 7 and 8 are the gross and the before-VAT sums here, not percentages as in
            // the sale query, and VAT therefore sits at 9. At product level they again describe
            // the first unit only.
            o["discount_pct"] = core::finite_or_null(implied_discount_pct(first.get<double>(7), first.get<double>(8)));
            o["vat_pct"] = core::finite_or_null(first.get<double>(9));
            boost::json::array unit_rows;
            for (std::size_t n = 0; n < units.size(); ++n) {
                const db::Row& r = units[n].row;
                boost::json::object u;
                u["unit"] = return_reads_text(r, 3);
                u["bought"] = core::finite_or_null(r.get<double>(5));
                u["returned"] = core::finite_or_null(q.per_unit[n].first);
                u["returnable"] = core::finite_or_null(q.per_unit[n].second);
                u["cost_price"] = core::finite_or_null(r.get<double>(4));
                // Uses the sums of this unit's own lines, so cartons and cans bought at different
                // discounts each show their own.
                u["discount_pct"] = core::finite_or_null(implied_discount_pct(r.get<double>(7), r.get<double>(8)));
                u["vat_pct"] = core::finite_or_null(r.get<double>(9));
                unit_rows.push_back(std::move(u));
            }
            o["units"] = std::move(unit_rows);
            return o;
        });
}

namespace {

// A line with a blank or null warehouse takes the order's warehouse. Lines without a positive cost
// are left out entirely, so a zero cost does not pull an average down.
constexpr db::NamedStatement kSaleReturnCosts{
    "sale_returns.order_costs", "SELECT i.product_id, COALESCE(NULLIF(TRIM(i.warehouse_id), ''), o.warehouse_id),"
                                " i.cost_price::float8 FROM sale_order_items i JOIN sale_orders o"
                                " ON o.id = i.sale_order_id WHERE i.sale_order_id = $1 AND i.product_id = ANY($2)"
                                " AND i.cost_price > 0"};
// GROUPING SETS yields one row per product over all its lines and one per product and trimmed
// unit, in a single read. GROUPING is 1 on the overall row and 0 on a unit row; it is needed
// because the overall row shows a null unit, exactly as lines stored without a unit do.
constexpr db::NamedStatement kPurchaseReturnRates{
    "purchase_returns.order_rates",
    "SELECT product_id, TRIM(unit), GROUPING(TRIM(unit)),"
    " COALESCE(SUM(quantity * unit_price), 0)::float8,"
    " COALESCE(SUM(line_total - vat_amount), 0)::float8, COALESCE(MAX(vat_pct), 0)::float8"
    " FROM purchase_order_items WHERE purchase_order_id = $1 AND product_id = ANY($2)"
    " GROUP BY GROUPING SETS ((product_id), (product_id, TRIM(unit)))"};
constexpr db::NamedStatement kPurchaseReturnCostIncludesVat{
    "purchase_returns.order_cost_includes_vat",
    "SELECT COALESCE(cost_includes_vat, FALSE) FROM purchase_orders WHERE id = $1"};
// Null and empty lots fall into the same group, so stock without a lot is one figure per product
// and warehouse under an empty lot text.
constexpr db::NamedStatement kReturnStockOnHand{
    "purchase_returns.stock_on_hand", "SELECT product_id, warehouse_id, COALESCE(lot_serial, ''), SUM(quantity)::float8"
                                      " FROM inventory WHERE product_id = ANY($1) GROUP BY 1, 2, 3"};
constexpr db::NamedStatement kReturnWarehouseNames{
    "purchase_returns.warehouse_names", "SELECT id, name FROM warehouses WHERE id = ANY($1) AND name IS NOT NULL"};

// The sale cost of each line that carries one, in the order the database
// hands them: each average adds them up in that order.
std::vector<OrderCostLine> read_sale_return_costs(db::Session& tx, const std::string& order_id,
                                                  const std::vector<std::string>& products) {
    std::vector<OrderCostLine> out;
    for (const auto& r : tx.query(kSaleReturnCosts, order_id, products))
        out.push_back({r.get<std::string>(0), r.get<std::string>(1), r.get<double>(2)});
    return out;
}

// The purchase order's discount and VAT sums of each product, over all its
// lines and per unit (trimmed) its lines used.
std::unordered_map<std::string, PurchaseCostRates>
read_purchase_return_rates(db::Session& tx, const std::string& order_id, const std::vector<std::string>& products) {
    std::unordered_map<std::string, PurchaseCostRates> out;
    for (const auto& r : tx.query(kPurchaseReturnRates, order_id, products)) {
        const PurchaseCostRates::Sums sums{r.get<double>(3), r.get<double>(4), r.get<double>(5)};
        // Rows of one product may arrive in any order, so each fills its part of an entry that the
        // first of them creates. A product with lines in cartons, cans and no unit gives four
        // rows: the overall one, two stored by unit, and the null-unit one, which is dropped
        // because its lines are already in the overall sums.
        auto& rates = out[r.get<std::string>(0)];
        if (r.get<std::int32_t>(2) != 0)
            rates.all = sums;
        else if (!r.is_null(1))
            rates.units[r.get<std::string>(1)] = sums;
    }
    return out;
}

// Stock of the products by (product, warehouse, lot text), and the names of
// the warehouses a refusal may name.
void read_return_stock(db::Session& tx, const ReturnPlanRequest& req, const std::vector<std::string>& products,
                       ReturnContext& ctx) {
    for (const auto& r : tx.query(kReturnStockOnHand, products))
        ctx.on_hand[{r.get<std::string>(0), r.get<std::string>(1), r.get<std::string>(2)}] = r.get<double>(3);
    // Gathers the return's own warehouse, those set on its lines, and those found in the order's
    // cells, so ctx.order_cells has to be filled before this is called. A warehouse without a name
    // gets no entry in warehouse_names.
    std::vector<std::string> warehouses{req.input.warehouse_id};
    for (const auto& l : req.input.items)
        if (l.warehouse_id) warehouses.push_back(*l.warehouse_id);
    for (const auto& [product, cells] : ctx.order_cells)
        for (const auto& line : cells.lines) warehouses.push_back(line.warehouse_id);
    for (const auto& r : tx.query(kReturnWarehouseNames, core::sorted_distinct(std::move(warehouses))))
        ctx.warehouse_names[r.get<std::string>(0)] = r.get<std::string>(1);
}

}  // namespace

ReturnContext load_return_context(db::Session& tx, const ReturnPlanRequest& req, UnitFactors factors) {
    // req.kind must point to a kind, as it is dereferenced without a test. goods_in marks the sale
    // side, where goods come back into stock; its opposite is a return to the supplier.
    const auto& kind = *req.kind;
    std::vector<std::string> products;
    for (const auto& l : req.input.items) products.push_back(l.product_id);
    // Several lines may return the same product, so the ids are reduced to one each before they
    // are passed to the reads.
    products = core::sorted_distinct(std::move(products));
    ReturnContext ctx;
    ctx.factors = std::move(factors);
    ctx.products = read_return_products(tx, products);
    // A return without an order skips this block and leaves the order's cells, traded quantities,
    // rates, costs and total at their defaults.
    if (req.order_id) {
        const auto& order = *req.order_id;
        // The cells come first because read_order_traded takes them as input, and the stock read
        // at the end collects warehouses from them.
        ctx.order_cells = read_order_product_cells(tx, kind.goods_in ? "sale" : "purchase", order, products);
        ctx.traded = read_order_traded(tx, kind, order, products, ctx.order_cells);
        if (kind.goods_in) {
            ctx.sale_rates = read_sale_return_rates(tx, order, products);
            ctx.sale_costs = read_sale_return_costs(tx, order, products);
        } else {
            ctx.cost_includes_vat = tx.query_one(kPurchaseReturnCostIncludesVat, order).get<bool>(0);
            ctx.purchase_rates = read_purchase_return_rates(tx, order, products);
        }
        // FOR UPDATE holds the order's row until the caller's transaction ends, so another
        // transaction that wants to lock or change that row waits. It also means the caller's
        // transaction must allow writes: PostgreSQL refuses this statement in a read-only one such
        // as the returnable snapshot.
        const std::string total_sql =
            fmt::format("SELECT total::float8 FROM {} WHERE id = $1 FOR UPDATE", kind.tables.order_table);
        ctx.order_total =
            tx.query_one(db::NamedStatement::shaped(return_statement_name(kind.tables, "lock_order_total"), total_sql),
                         order)
                .get<double>(0);
    }
    // Stock matters only when goods leave, which is the purchase side, and only when the settings
    // forbid going negative; otherwise on_hand and warehouse_names stay as they were. This sits
    // outside the order block because a supplier return without an order also takes goods from
    // stock.
    if (!kind.goods_in && !req.settings.allow_negative) read_return_stock(tx, req, products, ctx);
    return ctx;
}

}  // namespace mervane::returns
