/*
 * Builds and runs the SQL behind the opening stock routes. For the list, opening_list gathers the
 * conditions, opening_order the sort, and opening_page reads one page from both. The writes store
 * the base quantity and cost that an OpeningPlan already holds and do no conversion themselves.
 * Statements run on the caller's session and so join its transaction, except find_opening_entry,
 * which takes a connection from the pool.
 */
#include "stock/opening/queries.hpp"

#include <string_view>
#include <utility>

#include "platform/core/list_query.hpp"
#include "platform/db/named_statement.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::opening_stocks_api::queries {

namespace {

// Used for both the conditions and the page, so the aliases os, p and w must mean the same in
// each. The joins are inner: an entry without its product or warehouse row is not listed.
constexpr std::string_view kOpeningListFrom =
    " FROM opening_stocks os JOIN products p ON os.product_id = p.id JOIN warehouses w ON os.warehouse_id = w.id";

// A column name cannot be a bound parameter, so the asked sort is looked up here and the SQL text
// comes from the right-hand side.
constexpr std::pair<std::string_view, std::string_view> kOpeningSortColumns[] = {
    {"product_name", "p.name"},  {"product_code", "p.code"},    {"warehouse_name", "w.name"},
    {"quantity", "os.quantity"}, {"unit_cost", "os.unit_cost"},
};

// The id is $4 and the unit $5, so the arguments follow the numbers, not the order in the text.
// Product, warehouse and lot form the key and stay as they are.
constexpr db::NamedStatement kUpdateOpeningEntry{
    "opening_stocks.update", "UPDATE opening_stocks SET quantity=$1, unit_cost=$2, expires_at=$3, unit=$5 WHERE id=$4"};
constexpr db::NamedStatement kInsertOpeningEntry{
    "opening_stocks.insert",
    "INSERT INTO opening_stocks (id, product_id, warehouse_id, quantity, unit_cost, lot_serial, expires_at,"
    " created_at, unit) VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9)"};
constexpr db::NamedStatement kFindOpeningEntry{
    "opening_stocks.find", "SELECT created_at, product_id, warehouse_id FROM opening_stocks WHERE id = $1"};
constexpr db::NamedStatement kOpeningLot{"opening_stocks.lot", "SELECT lot_serial FROM opening_stocks WHERE id = $1"};
constexpr db::NamedStatement kLockOpeningQuantity{"opening_stocks.lock_quantity",
                                                  "SELECT quantity FROM opening_stocks WHERE id = $1 FOR UPDATE"};
constexpr db::NamedStatement kDeleteOpeningEntry{"opening_stocks.delete", "DELETE FROM opening_stocks WHERE id = $1"};
constexpr db::NamedStatement kOpeningConsumptionLine{
    "opening_stocks.consumption_line",
    "SELECT product_id, warehouse_id, quantity, lot_serial FROM opening_stocks WHERE id = $1"};

}  // namespace

db::DocListQuery opening_list(const OpeningStockListQuery& q) {
    db::DocListQuery list{"opening_stocks.list", std::string(kOpeningListFrom)};
    if (q.warehouse_id) list.where("os.warehouse_id = ${}", *q.warehouse_id);
    if (q.product_id) list.where("os.product_id = ${}", *q.product_id);
    // The text is matched literally: "%" and "_" mean themselves. Static: the
    // search keeps a view of its places for as long as the list lives.
    static const core::SearchPlace places[] = {{{"p.code", "p.name", "w.name", "os.lot_serial"}}};
    list.search(core::TextSearch(q.search, core::SearchMode::literal, places));
    return list;
}

std::string opening_order(const OpeningStockListQuery& q) {
    // Many entries can share a code or quantity; without the id their order could differ between
    // two page reads, and a row could be repeated or skipped.
    return core::build_order_by(q.sort_by, q.sort_dir, kOpeningSortColumns, "ORDER BY p.code") + ", os.id";
}

db::Result opening_page(db::Session& s, const db::DocListQuery& list, const std::string& order, std::int64_t limit,
                        std::int64_t offset) {
    // The factor is read live from product_units. NULLIF turns 0 into NULL and COALESCE turns NULL
    // into 1, which covers a zero factor, an unknown unit and no unit. LIMIT 1 keeps the subquery
    // from failing on duplicate unit names.
    return list.page(
        s,
        "SELECT os.id, os.product_id, p.name as product_name, p.code as product_code, os.warehouse_id,"
        " w.name as warehouse_name, os.quantity, os.unit_cost, os.lot_serial, os.expires_at, os.created_at,"
        " NULLIF(TRIM(os.unit), '') AS unit,"
        " COALESCE(NULLIF((SELECT pu.conversion_factor FROM product_units pu WHERE pu.product_id ="
        " os.product_id AND pu.unit_name = TRIM(os.unit) LIMIT 1), 0), 1)::float8 AS unit_factor" +
            std::string(kOpeningListFrom),
        order, limit, offset);
}

// An empty expires_at is written as NULL and clears the stored date.
void update_opening_entry(db::Session& s, const OpeningPlan& plan, const std::optional<std::int64_t>& expires_at) {
    s.exec(kUpdateOpeningEntry, plan.base_qty, plan.base_cost, expires_at, plan.id, plan.unit);
}

// The lot comes from its own argument because the body's text may still be padded.
void insert_opening_entry(db::Session& s, const OpeningPlan& plan, const UpsertOpeningStockRequest& body,
                          const std::optional<std::string>& lot, std::int64_t now) {
    s.exec(kInsertOpeningEntry, plan.id, body.product_id, body.warehouse_id, plan.base_qty, plan.base_cost, lot,
           body.expires_at, now, plan.unit);
}

// No lock outlives this read, so the entry may change or vanish before a later transaction.
std::optional<db::Row> find_opening_entry(db::Pool& pool, const std::string& id) {
    return pool.acquire().query_opt(kFindOpeningEntry, id);
}

std::optional<db::Row> opening_lot(db::Session& s, const std::string& id) { return s.query_opt(kOpeningLot, id); }

std::optional<db::Row> lock_opening_quantity(db::Session& s, const std::string& id) {
    return s.query_opt(kLockOpeningQuantity, id);
}

void delete_opening_entry(db::Session& s, const std::string& id) { s.exec(kDeleteOpeningEntry, id); }

std::optional<db::Row> opening_consumption_line(db::Session& s, const std::string& id) {
    return s.query_opt(kOpeningConsumptionLine, id);
}

}  // namespace mervane::handlers::opening_stocks_api::queries
