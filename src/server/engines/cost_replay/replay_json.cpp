/*
 * Turns the results of the stock rebuild and of the weighted-average replay into JSON objects.
 * Each function first fills an array with one object per changed row, then moves it into the outer
 * object beside the totals. Boost.JSON objects keep insertion order, so the order of the
 * initializers is the order of the output.
 */
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cmath>

#include "platform/core/json_number.hpp"
#include "engines/cost_replay/stock_recompute.hpp"
#include "engines/cost_replay/weighted_replay.hpp"

namespace mervane::cost_replay {
// Members are written in ascending byte order of their names, as every
// answer built as a JSON value is.
boost::json::value rebuild_summary_json(const RebuildSummary& s) {
    // Stays an empty array, not null or absent, when the summary has no details.
    boost::json::array details;
    for (const auto& d : s.details) {
        // Quantities and costs are doubles and go through finite_or_null because JSON has no form
        // for NaN or infinity; the identifiers go in as they are.
        details.push_back(boost::json::object{{"lot_serial", d.lot_serial},
                                              {"new_avg_cost", core::finite_or_null(d.new_avg_cost)},
                                              {"new_quantity", core::finite_or_null(d.new_quantity)},
                                              {"old_avg_cost", core::finite_or_null(d.old_avg_cost)},
                                              {"old_quantity", core::finite_or_null(d.old_quantity)},
                                              {"product_id", d.product_id},
                                              {"warehouse_id", d.warehouse_id}});
    }
    // A new member has to be placed by its name: "method" comes before "orphans_removed", which
    // comes before "rows_changed". The method value is fixed text that tells this answer from the
    // weighted replay's.
    return boost::json::object{
        {"details", std::move(details)},  {"keys_scanned", s.keys_scanned},
        {"method", "ledger_replay"},      {"orphans_removed", s.orphans_removed},
        {"rows_changed", s.rows_changed}, {"total_abs_cost_diff", core::finite_or_null(s.total_abs_cost_diff)}};
}

// Works like rebuild_summary_json, but its rows also carry the product's code and name, so a
// reader needs no second lookup by id.
boost::json::value weighted_replay_json(const WeightedReplayResult& r) {
    boost::json::array changes;
    for (const auto& c : r.changes) {
        // Byte order puts product_code before product_id and product_name, and the new values
        // before the old ones.
        changes.push_back(boost::json::object{{"lot_serial", c.lot_serial},
                                              {"new_avg_cost", core::finite_or_null(c.new_avg_cost)},
                                              {"new_quantity", core::finite_or_null(c.new_quantity)},
                                              {"old_avg_cost", core::finite_or_null(c.old_avg_cost)},
                                              {"old_quantity", core::finite_or_null(c.old_quantity)},
                                              {"product_code", c.product_code},
                                              {"product_id", c.product_id},
                                              {"product_name", c.product_name},
                                              {"warehouse_id", c.warehouse_id}});
    }
    // The array is moved, not copied, so it must not be used after this; the result itself is
    // const and its strings are copied.
    return boost::json::object{{"applied", r.applied},
                               {"changes", std::move(changes)},
                               {"inventory_rows_updated", r.inventory_rows_updated},
                               {"method", "weighted_average_replay"},
                               {"movements_updated", r.movements_updated},
                               {"updated_lines", r.updated_lines}};
}

}  // namespace mervane::cost_replay
