/*
 * Reads disposals for the list and the detail. The list is built in two steps: disposal_list
 * gathers the conditions without touching the database, then the caller counts and pages that one
 * object on its own connection. The detail takes a header and its lines by separate statements.
 * Callers read columns by position, so the order of each select is part of the contract.
 */
#include "stock/disposals/queries.hpp"

#include <string_view>

#include "platform/core/list_query.hpp"
#include "platform/db/named_statement.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::stock_disposals_api::queries {

namespace {

// The inner join means a header is found only together with its warehouse.
constexpr db::NamedStatement kFindDisposal{
    "stock_disposals.find",
    "SELECT d.id, d.disposal_no, d.disposal_date, d.warehouse_id, w.name, d.reason, d.total_cost,"
    " d.note, COALESCE(d.updated_at, d.created_at) FROM stock_disposals d JOIN warehouses w ON"
    " d.warehouse_id = w.id WHERE d.id = $1"};

// Left joins keep a line whose warehouse or product row is absent, with nulls for the names. The
// factor comes from a subquery with LIMIT 1, so a unit name listed twice cannot double the line.
constexpr db::NamedStatement kDisposalLines{
    "stock_disposals.lines",
    "SELECT i.id, i.product_id, i.quantity, i.unit_cost, i.line_cost, i.lot_serial, i.warehouse_id, lw.name,"
    " p.name, p.code, p.unit, NULLIF(TRIM(i.unit), ''),"
    " (SELECT pu.conversion_factor FROM product_units pu WHERE pu.product_id = i.product_id AND"
    " pu.unit_name = i.unit AND pu.conversion_factor > 0 LIMIT 1)::float8"
    " FROM stock_disposal_items i LEFT JOIN warehouses lw ON lw.id = i.warehouse_id"
    " LEFT JOIN products p ON p.id = i.product_id WHERE i.disposal_id = $1"};

constexpr std::string_view kDisposalListFrom = " FROM stock_disposals d JOIN warehouses w ON d.warehouse_id = w.id";

}  // namespace

db::DocListQuery disposal_list(const DisposalListQuery& q) {
    db::DocListQuery list{"stock_disposals.list", std::string(kDisposalListFrom)};
    // Static: the search keeps a view of its places for as long as the list lives.
    static const core::SearchPlace places[] = {{{"d.disposal_no", "d.reason", "w.name", "d.note"}}};
    // The newer-style search parameter wins when both are sent; q is not combined with it.
    list.search(core::TextSearch(q.search ? q.search : q.q, core::SearchMode::phrase, places));
    // Both bounds are inclusive, and each is added only when given, so either end may stay open.
    if (q.from) list.where("d.disposal_date >= ${}", *q.from);
    if (q.to) list.where("d.disposal_date <= ${}", *q.to);
    return list;
}

db::Result disposal_page(db::Session& s, const db::DocListQuery& list, std::int64_t limit, std::int64_t offset) {
    // The number breaks ties between disposals of one date; without it, rows of equal date could
    // change places between two pages.
    return list.page(s,
                     "SELECT d.id, d.disposal_no, d.disposal_date, d.warehouse_id, w.name, d.reason,"
                     " d.total_cost, d.note, d.created_at" +
                         std::string(kDisposalListFrom),
                     "ORDER BY d.disposal_date DESC, d.disposal_no DESC", limit, offset);
}

std::optional<db::Row> find_disposal(db::Session& s, const std::string& id) { return s.query_opt(kFindDisposal, id); }

db::Result disposal_lines(db::Session& s, const std::string& id) { return s.query(kDisposalLines, id); }

}  // namespace mervane::handlers::stock_disposals_api::queries
