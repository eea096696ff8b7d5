/*
 * Holds the SQL that reads stock adjustments: a filtered, paged list, one header by id, and the
 * lines of one adjustment. The list is used in two steps: adjustment_list builds the filter, and
 * adjustment_page runs that same filter with its columns, order and limits. Both steps share one
 * FROM text, so the aliases the filter names exist in the page statement as well.
 */
#include "stock/adjustments/queries.hpp"

#include <string_view>

#include "platform/core/list_query.hpp"
#include "platform/db/named_statement.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::stock_adjustments_api::queries {

namespace {

// The inner join means an adjustment is found only while its warehouse row exists. The last column
// falls back to the creation time for an adjustment that has not been updated.
constexpr db::NamedStatement kFindAdjustment{
    "stock_adjustments.find", "SELECT a.id, a.adjust_no, a.adjust_date, a.warehouse_id, w.name, a.note,"
                              " COALESCE(a.updated_at, a.created_at) FROM stock_adjustments a JOIN warehouses w ON"
                              " a.warehouse_id = w.id WHERE a.id = $1"};

// The left joins keep a line whose product or warehouse row is gone, with nulls for the names. The
// factor is null when no positive one exists for the unit exactly as stored, while the unit itself
// is returned trimmed, or null when blank.
constexpr db::NamedStatement kAdjustmentLines{
    "stock_adjustments.lines",
    "SELECT i.id, i.product_id, i.system_qty, i.actual_qty, i.diff_qty, i.unit_cost, i.lot_serial,"
    " i.warehouse_id, lw.name, p.name, p.code, p.unit, NULLIF(TRIM(i.unit), ''),"
    " (SELECT pu.conversion_factor FROM product_units pu WHERE pu.product_id = i.product_id AND"
    " pu.unit_name = i.unit AND pu.conversion_factor > 0 LIMIT 1)::float8"
    " FROM stock_adjustment_items i LEFT JOIN warehouses lw ON lw.id = i.warehouse_id"
    " LEFT JOIN products p ON p.id = i.product_id WHERE i.adjust_id = $1"};

constexpr std::string_view kAdjustmentListFrom = " FROM stock_adjustments a JOIN warehouses w ON a.warehouse_id = w.id";

}  // namespace

// The q text is used only when search is absent. Both date bounds are inclusive, and an absent one
// adds no condition.
db::DocListQuery adjustment_list(const AdjustmentListQuery& q) {
    db::DocListQuery list{"stock_adjustments.list", std::string(kAdjustmentListFrom)};
    // Static: the search keeps a view of its places for as long as the list lives.
    static const core::SearchPlace places[] = {{{"a.adjust_no", "w.name", "a.note"}}};
    list.search(core::TextSearch(q.search ? q.search : q.q, core::SearchMode::phrase, places));
    if (q.from) list.where("a.adjust_date >= ${}", *q.from);
    if (q.to) list.where("a.adjust_date <= ${}", *q.to);
    return list;
}

// The adjustment number breaks ties between equal dates, so adjustments of one day keep a steady
// order from page to page.
db::Result adjustment_page(db::Session& s, const db::DocListQuery& list, std::int64_t limit, std::int64_t offset) {
    return list.page(s,
                     "SELECT a.id, a.adjust_no, a.adjust_date, a.warehouse_id, w.name, a.note, a.created_at,"
                     " (SELECT COUNT(*) FROM stock_adjustment_items WHERE adjust_id = a.id)" +
                         std::string(kAdjustmentListFrom),
                     "ORDER BY a.adjust_date DESC, a.adjust_no DESC", limit, offset);
}

std::optional<db::Row> find_adjustment(db::Session& s, const std::string& id) {
    return s.query_opt(kFindAdjustment, id);
}

db::Result adjustment_lines(db::Session& s, const std::string& id) { return s.query(kAdjustmentLines, id); }

}  // namespace mervane::handlers::stock_adjustments_api::queries
