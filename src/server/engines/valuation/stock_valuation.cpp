/*
 * Replays a stock ledger into closing positions, period summaries and checkpoints. One replay runs
 * per product, warehouse and lot, each key with its own average cost; the other runs over a
 * product's lot-less rows in date order, with one average shared by its warehouses. A checkpoint
 * row replaces the state and totals built up before it, so a replay can start from it. The per-key
 * replay needs the ledger's rows grouped by key and, within a key, already in replay order.
 */
#include "engines/valuation/stock_valuation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>

#include "engines/valuation/average_cost.hpp"
#include "engines/valuation/average_cost.hpp"

namespace mervane::valuation {
namespace {

using cost_replay::kOnHand;
using cost_replay::Position;

// Float residue smaller than kOnHand counts as no stock, which also keeps it from carrying a
// value. Larger negative quantities pass through unchanged.
double valuation_dust_free(double q) { return std::fabs(q) < kOnHand ? 0.0 : q; }

// Callers compare neighbouring rows with this to find where a key's run ends, so a key whose rows
// were split up would be handled as two separate positions.
bool same_ledger_key(const ValuationLedgerRow& a, const ValuationLedgerRow& b) {
    return a.product == b.product && a.warehouse == b.warehouse && a.lot == b.lot;
}

struct MovementTotals {
    double in_qty = 0, in_value = 0, out_qty = 0;
};

// Per-warehouse figures of the company walk.
struct CompanyWarehouseFigures {
    double opening_qty = 0, opening_value = 0, in_qty = 0, in_value = 0, out_qty = 0, closing_qty = 0,
           closing_value = 0;
};

// Plain addition keeps out_value correct, because it is opening plus inbound minus closing and
// that balance still holds for sums. The ids are left alone, so both summaries must belong to the
// same product and warehouse.
void add_summary_into(StockPeriodSummary& into, const StockPeriodSummary& s) {
    into.opening_qty += s.opening_qty;
    into.opening_value += s.opening_value;
    into.in_qty += s.in_qty;
    into.in_value += s.in_value;
    into.out_qty += s.out_qty;
    into.out_value += s.out_value;
    into.closing_qty += s.closing_qty;
    into.closing_value += s.closing_value;
}

// Walks one product's rows (walk order) through a CompanyLedgerWalk, calling
// `before(row, average)` for every row before it is applied.
template <class Before>
void walk_company_rows(CompanyLedgerWalk& walk, const std::vector<const ValuationLedgerRow*>& rows, Before&& before) {
    // One buffer serves every run; it is cleared before each use.
    std::vector<const ValuationLedgerRow*> run;
    for (std::size_t i = 0; i < rows.size();) {
        const ValuationLedgerRow& row = *rows[i];
        if (!row.is_anchor() && !row.is_checkpoint()) {
            before(row, walk.average());
            walk.apply_movement(row);
            ++i;
            continue;
        }
        // Anchors or checkpoints of one date are collected and applied together, because an anchor
        // run needs all its costs at once to weigh them. A run ends at a change of date or of row
        // kind, so a movement between two checkpoints splits them.
        const bool checkpoints = row.is_checkpoint();
        run.clear();
        std::size_t j = i;
        for (; j < rows.size() && rows[j]->is_checkpoint() == checkpoints && !rows[j]->is_anchor() == checkpoints &&
               rows[j]->doc_date == row.doc_date;
             ++j) {
            // The walk does not change while a run is collected, so each row of the run is
            // reported with the average from before the whole run.
            before(*rows[j], walk.average());
            run.push_back(rows[j]);
        }
        if (checkpoints)
            walk.apply_checkpoint_run(run);
        else
            walk.apply_anchor_run(run);
        i = j;
    }
}

}  // namespace

// The row kinds are tested in a fixed order: checkpoint, anchor, inbound, outbound. With 10 held
// at 7.5, an inbound 10 at 12.5 gives 20 at (75 + 125) / 20 = 10, and a following outbound 5 gives
// 15, still at 10.
void apply_movement_to_position(Position& p, const ValuationLedgerRow& row, const ValuationLedger& ledger) {
    // A checkpoint overwrites quantity and cost whatever was replayed so far; nothing is added to
    // the earlier position.
    if (row.is_checkpoint()) {
        const auto& c = ledger.checkpoints[static_cast<std::size_t>(row.checkpoint)];
        p.quantity = c.quantity;
        p.avg_cost = c.avg_cost;
    } else if (row.is_anchor()) {
        // An anchor sets the cost of stock on hand. With an empty or negative position it is
        // ignored, and the next inbound row sets the cost.
        if (p.quantity > kOnHand) p.avg_cost = *row.anchor_cost;
    } else if (row.is_in) {
        auto [q, c] = moving_average_cost(p.quantity, p.avg_cost, row.quantity, row.quantity * row.unit_cost);
        p.quantity = q;
        p.avg_cost = c;
    } else {
        // Taking out more than is held is allowed and leaves a negative quantity, which the next
        // inbound row then prices afresh at its own unit cost.
        p.quantity -= row.quantity;
    }
}

// A position is written when the key changes and once more after the loop for the last key. An
// empty ledger gives no positions, while a key that ends at zero quantity is still listed.
std::vector<ClosingPosition> closing_positions_from_ledger(const ValuationLedger& ledger) {
    std::vector<ClosingPosition> out;
    const ValuationLedgerRow* last = nullptr;
    Position p;
    auto flush = [&] {
        if (!last) return;
        out.push_back({std::string(ledger.name(last->product)), std::string(ledger.name(last->warehouse)),
                       std::string(ledger.name(last->lot)), p.quantity, p.avg_cost});
    };
    for (const auto& row : ledger.rows) {
        if (!last || !same_ledger_key(*last, row)) {
            flush();
            // Without this reset the next key would start from the previous key's quantity and
            // cost.
            p = {};
        }
        apply_movement_to_position(p, row, ledger);
        last = &row;
    }
    flush();
    return out;
}

namespace {

// The runs of the ledger (only those with a lot when `lots_only`) summarised
// into `out`, a run added into the summary before it when both are of one
// product and warehouse.
void summarize_ledger_runs(const ValuationLedger& ledger, std::int64_t start, std::int64_t end, bool lots_only,
                           std::vector<StockPeriodSummary>& out) {
    const auto& rows = ledger.rows;
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t j = i;
        while (j < rows.size() && same_ledger_key(rows[i], rows[j])) ++j;
        // The company replay handles the lot-less keys itself, so counting them here as well would
        // double them in the merged result.
        if (lots_only && rows[i].lot == kNoLot) {
            i = j;
            continue;
        }
        Position p;
        bool opening_taken = false;
        StockPeriodSummary s;
        s.product_id = ledger.name(rows[i].product);
        s.warehouse_id = ledger.name(rows[i].warehouse);
        MovementTotals running;  // since the key's first row, as the checkpoints count
        for (std::size_t k = i; k < j; ++k) {
            const auto& row = rows[k];
            // Rows after the end date are skipped, yet the key still gets a summary: one whose
            // rows all lie later comes out with zeros.
            if (row.doc_date > end) continue;
            const bool in_range = row.doc_date >= start;
            // The opening is the position just before the first row dated on or after the start,
            // so this must run before that row is applied.
            if (in_range && !opening_taken) {
                s.opening_qty = valuation_dust_free(p.quantity);
                s.opening_value = s.opening_qty == 0 ? 0 : p.avg_cost * p.quantity;
                opening_taken = true;
            }
            if (row.is_checkpoint()) {
                // The rows it stands for that fall in the range.
                const auto& c = ledger.checkpoints[static_cast<std::size_t>(row.checkpoint)];
                if (in_range) {
                    // Only the part not yet counted is added. If 15 units came in so far, 5 of
                    // them in the range, and the checkpoint says 18, then 3 more are added and the
                    // range shows 8.
                    s.in_qty += c.in_qty - running.in_qty;
                    s.in_value += c.in_value - running.in_value;
                    s.out_qty += c.out_qty - running.out_qty;
                }
                // The totals also move on for checkpoints before the start. With one at 30 before
                // the range and the next at 42 inside it, the range receives 12 and not 42.
                running = {c.in_qty, c.in_value, c.out_qty};
            } else if (!row.is_anchor()) {
                if (row.is_in) {
                    running.in_qty += row.quantity;
                    running.in_value += row.quantity * row.unit_cost;
                    if (in_range) {
                        s.in_qty += row.quantity;
                        s.in_value += row.quantity * row.unit_cost;
                    }
                } else {
                    running.out_qty += row.quantity;
                    if (in_range) s.out_qty += row.quantity;
                }
            }
            // Applied last, since the opening above needs the position without this row.
            apply_movement_to_position(p, row, ledger);
        }
        s.closing_qty = valuation_dust_free(p.quantity);
        s.closing_value = s.closing_qty == 0 ? 0 : p.avg_cost * p.quantity;
        // No row fell in the range, so nothing moved and the opening equals the closing.
        if (!opening_taken) {
            s.opening_qty = s.closing_qty;
            s.opening_value = s.closing_value;
        }
        // The outbound value is the balancing figure, not a sum over outbound rows: opening 100,
        // inbound 50 and closing 90 give 60. A cost change by an anchor therefore ends up here
        // too; 10 units raised from 7 to 8 with no movement give 70 - 80 = -10.
        s.out_value = s.in_value + s.opening_value - s.closing_value;
        // Looking at the last summary alone is enough when the lots of one product and warehouse
        // follow each other in the ledger.
        if (!out.empty() && out.back().product_id == s.product_id && out.back().warehouse_id == s.warehouse_id) {
            add_summary_into(out.back(), s);
        } else {
            out.push_back(std::move(s));
        }
        i = j;
    }
}

}  // namespace

// Both dates are inclusive. Lots are averaged separately and then added up per warehouse.
std::vector<StockPeriodSummary> summarize_ledger_period(const ValuationLedger& ledger, std::int64_t start,
                                                        std::int64_t end) {
    std::vector<StockPeriodSummary> out;
    summarize_ledger_runs(ledger, start, end, false, out);
    return out;
}

// Products keep the order of their first lot-less row. The pointers lead into ledger.rows, so the
// ledger must outlive the result and its rows must not be changed meanwhile.
std::vector<std::pair<LedgerName, std::vector<const ValuationLedgerRow*>>>
group_ledger_by_product(const ValuationLedger& ledger) {
    std::vector<std::pair<LedgerName, std::vector<const ValuationLedgerRow*>>> out;
    std::unordered_map<LedgerName, std::size_t> at;
    for (const auto& row : ledger.rows) {
        if (row.lot != kNoLot) continue;
        // The map stores positions in `out`, not references, because the vector may move its
        // elements as it grows.
        auto [it, added] = at.try_emplace(row.product, out.size());
        if (added) out.push_back({row.product, {}});
        out[it->second].second.push_back(&row);
    }
    return out;
}

// Puts the rows of several warehouses on one timeline, dropping those after `end`. On one date the
// anchors come after everything else, so they price the stock left at the end of the day and form
// a single run; within each group, seq decides.
std::vector<const ValuationLedgerRow*> company_walk_order(std::vector<const ValuationLedgerRow*> rows,
                                                          std::int64_t end) {
    std::erase_if(rows, [&](const ValuationLedgerRow* r) { return r->doc_date > end; });
    std::stable_sort(rows.begin(), rows.end(), [](const ValuationLedgerRow* a, const ValuationLedgerRow* b) {
        if (a->doc_date != b->doc_date) return a->doc_date < b->doc_date;
        if (a->is_anchor() != b->is_anchor()) return !a->is_anchor();
        return a->seq < b->seq;
    });
    return rows;
}

// Finds the warehouse's quantity by binary search, inserting a zero at the sorted place if it is
// new. Use the reference at once, as a later insertion may move the entries.
double& CompanyLedgerWalk::slot(std::string_view warehouse) {
    auto it = std::lower_bound(ordered_.begin(), ordered_.end(), warehouse,
                               [](const auto& e, std::string_view w) { return e.first < w; });
    if (it == ordered_.end() || it->first != warehouse) it = ordered_.insert(it, {warehouse, 0.0});
    return it->second;
}

// A plain lookup: an unknown warehouse reads as zero and is not added, so anchors alone never
// bring a warehouse into the results.
double CompanyLedgerWalk::warehouse_quantity(std::string_view warehouse) const noexcept {
    auto it = std::lower_bound(ordered_.begin(), ordered_.end(), warehouse,
                               [](const auto& e, std::string_view w) { return e.first < w; });
    return it != ordered_.end() && it->first == warehouse ? it->second : 0.0;
}

void CompanyLedgerWalk::apply_movement(const ValuationLedgerRow& row) {
    double& w = slot(ledger_->name(row.warehouse));
    w += row.is_in ? row.quantity : -row.quantity;
    if (row.is_transfer) return;  // between warehouses: the company holds as much as before
    if (row.is_in) {
        // The average is folded with the company's quantity, not the warehouse's, so a receipt
        // into an empty warehouse still blends with stock held elsewhere.
        auto [q, c] = moving_average_cost(quantity_, average_, row.quantity, row.quantity * row.unit_cost);
        quantity_ = q;
        average_ = c;
    } else {
        quantity_ -= row.quantity;
    }
}

// Sets the company average from the anchors weighted by what each warehouse holds: 30 units
// anchored at 10 and 10 units at 14 give (300 + 140) / 40 = 11. Warehouses without an anchor in
// the run have no say.
void CompanyLedgerWalk::apply_anchor_run(const std::vector<const ValuationLedgerRow*>& run) {
    if (run.empty()) return;
    double weighted = 0;
    double weight = 0;
    for (const auto* a : run) {
        // A negative warehouse quantity weighs nothing; otherwise it could pull the average
        // outside the range of the anchor costs.
        double w = std::max(warehouse_quantity(ledger_->name(a->warehouse)), 0.0);
        weighted += w * *a->anchor_cost;
        weight += w;
    }
    // If the anchored warehouses hold nothing but the company does, the last anchor's cost is
    // taken, which avoids a division by zero.
    if (quantity_ > kOnHand) average_ = weight > kOnHand ? weighted / weight : *run.back()->anchor_cost;
}

void CompanyLedgerWalk::apply_checkpoint_run(const std::vector<const ValuationLedgerRow*>& run) {
    for (const auto* r : run) {
        const auto& c = ledger_->checkpoints[static_cast<std::size_t>(r->checkpoint)];
        slot(ledger_->name(r->warehouse)) = c.quantity;
        // Each row sets its own warehouse, but the company quantity and average are overwritten
        // each time, so the last row of the run decides them.
        quantity_ = c.company_qty;
        average_ = c.avg_cost;
    }
}

// In company scope, keys with a lot are summarised per key, lot-less rows go through one walk per
// product, and the two parts are merged at the end.
std::vector<StockPeriodSummary> value_stock_from_ledger(const ValuationLedger& ledger, std::int64_t start,
                                                        std::int64_t end, bool company_scope) {
    if (!company_scope) return summarize_ledger_period(ledger, start, end);

    std::vector<StockPeriodSummary> built;
    summarize_ledger_runs(ledger, start, end, true, built);  // goods with a lot keep per-lot averages
    for (auto& [product, product_rows] : group_ledger_by_product(ledger)) {
        CompanyLedgerWalk walk(ledger);
        std::map<std::string_view, CompanyWarehouseFigures> figures;
        std::map<std::string_view, MovementTotals> running;  // as the checkpoints count
        bool opening_taken = false;
        // Freezes what every warehouse known so far holds, valued at the average passed in. A
        // warehouse first seen later keeps its zero opening.
        auto take_opening = [&](double average) {
            for (const auto& [warehouse, quantity] : walk.warehouses()) {
                auto& f = figures[warehouse];
                f.opening_qty = valuation_dust_free(quantity);
                f.opening_value = f.opening_qty * average;
            }
            opening_taken = true;
        };
        walk_company_rows(walk, company_walk_order(std::move(product_rows), end),
                          [&](const ValuationLedgerRow& row, double average) {
                              const bool in_range = row.doc_date >= start;
                              // This stands before the anchor return so that an anchor as the
                              // first row in the range cannot reprice the opening.
                              if (in_range && !opening_taken) take_opening(average);
                              if (row.is_anchor()) return;
                              const auto warehouse = ledger.name(row.warehouse);
                              auto& r = running[warehouse];
                              if (row.is_checkpoint()) {
                                  const auto& c = ledger.checkpoints[static_cast<std::size_t>(row.checkpoint)];
                                  if (in_range) {
                                      auto& f = figures[warehouse];
                                      f.in_qty += c.in_qty - r.in_qty;
                                      f.in_value += c.in_value - r.in_value;
                                      f.out_qty += c.out_qty - r.out_qty;
                                  }
                                  r = {c.in_qty, c.in_value, c.out_qty};
                                  return;
                              }
                              if (row.is_in) {
                                  // Goods received by transfer carry the company's current
                                  // average, not the row's own unit cost: 5 units at an average of
                                  // 12 bring in 60.
                                  const double value = row.quantity * (row.is_transfer ? average : row.unit_cost);
                                  r.in_qty += row.quantity;
                                  r.in_value += value;
                                  if (in_range) {
                                      auto& f = figures[warehouse];
                                      f.in_qty += row.quantity;
                                      f.in_value += value;
                                  }
                              } else {
                                  r.out_qty += row.quantity;
                                  if (in_range) figures[warehouse].out_qty += row.quantity;
                              }
                          });
        // Without a row in the range the final state of the walk is also the opening.
        if (!opening_taken) take_opening(walk.average());
        // The closing needs the finished walk, since the last rows still change the average that
        // values every warehouse.
        for (const auto& [warehouse, quantity] : walk.warehouses()) {
            auto& f = figures[warehouse];
            f.closing_qty = valuation_dust_free(quantity);
            f.closing_value = f.closing_qty * walk.average();
        }
        for (const auto& [warehouse, f] : figures) {
            // The values are given by position, so their order must follow the fields of
            // StockPeriodSummary. The eighth is the outbound value, again the balance of opening,
            // inbound and closing.
            StockPeriodSummary s{std::string(ledger.name(product)),
                                 std::string(warehouse),
                                 f.opening_qty,
                                 f.opening_value,
                                 f.in_qty,
                                 f.in_value,
                                 f.out_qty,
                                 f.opening_value + f.in_value - f.closing_value,
                                 f.closing_qty,
                                 f.closing_value};
            built.push_back(std::move(s));
        }
    }

    // Lot and lot-less parts of one product and warehouse make one summary,
    // at the place of the first.
    std::vector<StockPeriodSummary> merged;
    std::unordered_map<std::string, std::size_t> at;
    for (auto& s : built) {
        // The separator keeps different pairs apart: "ab" with "c" and "a" with "bc" would
        // otherwise share a key.
        std::string key = s.product_id + '\x1f' + s.warehouse_id;
        auto [it, added] = at.try_emplace(std::move(key), merged.size());
        if (added) {
            merged.push_back(std::move(s));
        } else {
            add_summary_into(merged[it->second], s);
        }
    }
    return merged;
}

// Positions with a lot come first at their own averages; the lot-less ones follow from the walk,
// each warehouse of a product at the same company average.
std::vector<ClosingPosition> company_closing_positions(const ValuationLedger& ledger) {
    std::vector<ClosingPosition> out;
    for (auto& p : closing_positions_from_ledger(ledger)) {
        if (!p.lot.empty()) out.push_back(std::move(p));
    }
    for (auto& [product, rows] : group_ledger_by_product(ledger)) {
        CompanyLedgerWalk walk(ledger);
        // The largest possible end date keeps every row, so this is the state after the whole
        // ledger.
        walk_company_rows(walk, company_walk_order(std::move(rows), std::numeric_limits<std::int64_t>::max()),
                          [](const ValuationLedgerRow&, double) {});
        for (const auto& [warehouse, quantity] : walk.warehouses())
            out.push_back({std::string(ledger.name(product)), std::string(warehouse), "", quantity, walk.average()});
    }
    return out;
}

namespace {

// Every key (only those with a lot when `lots_only`) as it stands after its
// rows dated up to `period_end`.
void key_checkpoints(const ValuationLedger& ledger, std::int64_t period_end, bool lots_only,
                     std::vector<StockCheckpoint>& out) {
    const auto& rows = ledger.rows;
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t j = i;
        while (j < rows.size() && same_ledger_key(rows[i], rows[j])) ++j;
        if (lots_only && rows[i].lot == kNoLot) {
            i = j;
            continue;
        }
        Position p;
        MovementTotals totals;
        bool seen = false;
        for (std::size_t k = i; k < j; ++k) {
            const auto& row = rows[k];
            // Rows after the period end are left out, and a key with no earlier row gets no
            // checkpoint because `seen` stays false.
            if (row.doc_date > period_end) continue;
            seen = true;
            if (row.is_checkpoint()) {
                const auto& c = ledger.checkpoints[static_cast<std::size_t>(row.checkpoint)];
                // Continuing from the earlier checkpoint's totals keeps them cumulative, which the
                // range arithmetic of the summaries relies on when it subtracts what was already
                // counted.
                totals = {c.in_qty, c.in_value, c.out_qty};
            } else if (!row.is_anchor()) {
                if (row.is_in) {
                    totals.in_qty += row.quantity;
                    totals.in_value += row.quantity * row.unit_cost;
                } else {
                    totals.out_qty += row.quantity;
                }
            }
            apply_movement_to_position(p, row, ledger);
        }
        // The 0 after the average is the company quantity, which a replay of a single key does not
        // know.
        if (seen)
            out.push_back({std::string(ledger.name(rows[i].product)), std::string(ledger.name(rows[i].warehouse)),
                           std::string(ledger.name(rows[i].lot)), p.quantity, p.avg_cost, 0, totals.in_qty,
                           totals.in_value, totals.out_qty});
        i = j;
    }
}

}  // namespace

// Captures the state up to and including `period_end`. In company scope the per-key part covers
// just the lots, and the walk below adds the lot-less warehouses.
std::vector<StockCheckpoint> checkpoints_from_ledger(const ValuationLedger& ledger, std::int64_t period_end,
                                                     bool company_scope) {
    std::vector<StockCheckpoint> out;
    key_checkpoints(ledger, period_end, company_scope, out);
    if (!company_scope) return out;
    for (auto& [product, product_rows] : group_ledger_by_product(ledger)) {
        CompanyLedgerWalk walk(ledger);
        std::map<std::string_view, MovementTotals> totals;
        walk_company_rows(walk, company_walk_order(std::move(product_rows), period_end),
                          [&](const ValuationLedgerRow& row, double average) {
                              if (row.is_anchor()) return;
                              auto& t = totals[ledger.name(row.warehouse)];
                              if (row.is_checkpoint()) {
                                  const auto& c = ledger.checkpoints[static_cast<std::size_t>(row.checkpoint)];
                                  t = {c.in_qty, c.in_value, c.out_qty};
                              } else if (row.is_in) {
                                  t.in_qty += row.quantity;
                                  // Transfers must be valued as in value_stock_from_ledger;
                                  // otherwise subtracting running totals from a checkpoint there
                                  // would leave a false inbound value.
                                  t.in_value += row.quantity * (row.is_transfer ? average : row.unit_cost);
                              } else {
                                  t.out_qty += row.quantity;
                              }
                          });
        // Every warehouse of the product receives the same average and company quantity, so a walk
        // resumed from these checkpoints gets the same company state whichever one it applies
        // last.
        for (const auto& [warehouse, quantity] : walk.warehouses()) {
            const auto& t = totals[warehouse];
            out.push_back({std::string(ledger.name(product)), std::string(warehouse), "", quantity, walk.average(),
                           walk.quantity(), t.in_qty, t.in_value, t.out_qty});
        }
    }
    return out;
}

}  // namespace mervane::valuation
