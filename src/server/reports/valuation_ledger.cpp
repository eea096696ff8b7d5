/*
 * Builds the in-memory ledger that the stock valuation replays, and loads the names that reports
 * show. One SQL query yields the movements in replay order over all stock keys; the loader reads
 * them in batches through a cursor, interns their ids and numbers them. It then reads the closed
 * months' average costs in the same transaction, regroups the rows by key without disturbing the
 * replay order inside a key, and slips the anchor rows in between. The query text and the
 * parameter list are built in two functions and must agree on the order of the filters.
 */
#include "reports/valuation_ledger.hpp"

#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "core/app_error.hpp"
#include "core/failure.hpp"
#include "cost_replay/position_replay.hpp"
#include "db/inventory_ledger.hpp"
#include "db/session.hpp"
#include "reports/report_values.hpp"

namespace mervane::reports {
namespace {

// The document date of a movement through one join per document table instead
// of a sub-select per row; it gives what db::movement_date_sql gives (a test
// holds the two together). Each join matches only its own ref_type, and every
// joined id is a primary key, so a movement stays one row.
constexpr std::string_view kLedgerDateJoins =
    " LEFT JOIN sale_orders vl_so ON im.ref_type = 'sale' AND vl_so.id = im.ref_id"
    " LEFT JOIN purchase_orders vl_po ON im.ref_type = 'purchase' AND vl_po.id = im.ref_id"
    " LEFT JOIN sale_returns vl_sr ON im.ref_type = 'sale_return' AND vl_sr.id = im.ref_id"
    " LEFT JOIN purchase_returns vl_pr ON im.ref_type = 'purchase_return' AND vl_pr.id = im.ref_id"
    " LEFT JOIN stock_transfers vl_st ON im.ref_type = 'transfer' AND vl_st.id = im.ref_id"
    " LEFT JOIN stock_disposals vl_sd ON im.ref_type IN ('disposal', 'disposal_reverse') AND vl_sd.id = im.ref_id"
    " LEFT JOIN stock_adjustments vl_sa ON im.ref_type IN ('adjustment', 'adjustment_reverse') AND vl_sa.id = "
    "im.ref_id"
    " LEFT JOIN consignment_outs vl_co ON im.ref_type = 'consignment' AND vl_co.id = im.ref_id"
    " LEFT JOIN consignment_returns vl_cr ON im.ref_type = 'consignment_return' AND vl_cr.id = im.ref_id";

// An opening gets date 0 and so sorts before any positive date. A ref_type without a case here, or
// one whose document row is gone and leaves the join null, falls back to the movement's
// created_at.
constexpr std::string_view kLedgerJoinedDate =
    "COALESCE(CASE im.ref_type WHEN 'opening' THEN 0::BIGINT WHEN 'opening_reverse' THEN 0::BIGINT"
    " WHEN 'sale' THEN vl_so.order_date WHEN 'purchase' THEN vl_po.order_date"
    " WHEN 'sale_return' THEN vl_sr.return_date WHEN 'purchase_return' THEN vl_pr.return_date"
    " WHEN 'transfer' THEN vl_st.transfer_date WHEN 'disposal' THEN vl_sd.disposal_date"
    " WHEN 'disposal_reverse' THEN vl_sd.disposal_date WHEN 'adjustment' THEN vl_sa.adjust_date"
    " WHEN 'adjustment_reverse' THEN vl_sa.adjust_date WHEN 'consignment' THEN vl_co.consign_date"
    " WHEN 'consignment_return' THEN vl_cr.return_date ELSE NULL END, im.created_at)";

// Bounds how many rows one FETCH holds in memory. A batch shorter than this ends the loop: 45,000
// movements take three fetches, the last with 5,000 rows, and exactly 40,000 also take three, the
// last one empty.
constexpr std::size_t kLedgerFetchRows = 20'000;

// The replay order of the engine with its first key (the date) read from the
// joined column instead of recomputed.
std::string ledger_replay_order() {
    // The swap works on text: the order clause must begin with the very date expression that
    // db::movement_date_sql gives. If it does not, an internal error is raised, since cutting at
    // that length would leave a broken or different order.
    std::string order = db::movement_order_sql("m");
    std::string date = db::movement_date_sql("m");
    if (order.compare(0, date.size(), date) != 0) {
        throw core::AppError::internal(std::make_exception_ptr(
            std::logic_error("the replay order no longer starts with the movement date")));
    }
    return "m.vl_doc_date" + order.substr(date.size());
}

std::string ledger_query(const ValuationLedgerFilter& filter) {
    auto eff = db::effective_movement_sql("m");
    // The subselect passes on every column of im, so the expressions built for the alias m still
    // find theirs and can also use vl_doc_date.
    std::string inner = "SELECT im.*, " + std::string(kLedgerJoinedDate) + " AS vl_doc_date FROM inventory_movements im" +
                        std::string(kLedgerDateJoins) + " WHERE TRUE";
    // $1 is the cut-off. The filters number themselves from $2 in the order product, warehouse,
    // and load_valuation_ledger must add its parameters in that same order; with only a warehouse
    // given, the warehouse is $2. The lotless filter takes no parameter.
    int next = 2;
    if (filter.product_id) inner += " AND im.product_id = $" + std::to_string(next++);
    if (filter.warehouse_id) inner += " AND im.warehouse_id = $" + std::to_string(next++);
    if (filter.lotless_only) inner += " AND COALESCE(im.lot_serial, '') = ''";
    return "SELECT m.product_id::TEXT, m.warehouse_id::TEXT, COALESCE(m.lot_serial, '')::TEXT AS lot, (" +
           eff.direction + ")::TEXT AS movement_type, (" + eff.quantity + ")::FLOAT8 AS quantity, m.unit_cost::FLOAT8, "
           "m.vl_doc_date::BIGINT AS doc_date, COALESCE(m.ref_type, '')::TEXT AS ref_type FROM (" + inner +
           ") m WHERE m.vl_doc_date <= $1 ORDER BY " + ledger_replay_order();
}

// A stock key as three interned ids. Within one ledger equal text has equal ids, so keys are
// compared and hashed without touching strings.
struct LedgerKeyIds {
    LedgerName product, warehouse, lot;
    bool operator==(const LedgerKeyIds&) const = default;
};
struct LedgerKeyIdsHash {
    std::size_t operator()(const LedgerKeyIds& k) const noexcept {
        // Multiplying between the steps makes the position of an id count, so swapping the product
        // and warehouse ids changes the computation; overflow simply wraps, as the type is
        // unsigned.
        std::size_t h = k.product;
        h = h * 0x9E3779B97F4A7C15ULL + k.warehouse;
        return h * 0x9E3779B97F4A7C15ULL + k.lot;
    }
};

// Gives the fallback both for a null cell and for one that cannot be converted, so a single odd
// cell does not stop the load.
template <class T>
T ledger_cell(const db::Row& row, int col, T fallback) {
    if (row.is_null(col)) return fallback;
    try {
        return row.get<T>(col);
    } catch (...) {
        return fallback;
    }
}

}  // namespace

// The empty text must be interned first: it then gets id 0, the value of kNoLot and of the default
// fields of a row.
ValuationLedger::ValuationLedger() { intern(""); }

LedgerName ValuationLedger::intern(std::string_view text) {
    auto found = index_.find(text);
    if (found != index_.end()) return found->second;
    auto id = static_cast<LedgerName>(names_.size());
    names_.emplace_back(text);
    // The key must view the stored copy, not the argument, which may be a temporary that is gone
    // after the call.
    index_.emplace(names_.back(), id);
    return id;
}

std::string movement_doc_date_expr() { return db::movement_date_sql("m"); }

// Needs an open transaction, since the cursor lives in it and the anchors are read through it.
// Rows are first collected as they arrive, then counted, placed by key and merged with the
// anchors.
ValuationLedger load_valuation_ledger(db::Tx& tx, const ValuationLedgerFilter& filter, std::int64_t cutoff) {
    ValuationLedger ledger;
    std::vector<ValuationLedgerRow> arrived;  // replay order over the whole ledger
    std::vector<std::uint32_t> key_of;        // arrived[i]'s key
    std::vector<LedgerKeyIds> keys;
    std::unordered_map<LedgerKeyIds, std::uint32_t, LedgerKeyIdsHash> key_index;
    try {
        db::ParamList params;
        params.add(cutoff);
        if (filter.product_id) params.add(*filter.product_id);
        if (filter.warehouse_id) params.add(*filter.warehouse_id);
        // The unfiltered query is built once and reused by later calls; any filter builds its own
        // text.
        static const std::string plain_sql = ledger_query({});
        std::string sql = filter.product_id || filter.warehouse_id || filter.lotless_only ? ledger_query(filter) : plain_sql;
        tx.run("DECLARE valuation_ledger_rows NO SCROLL CURSOR FOR " + sql, params);
        const std::string fetch = "FETCH " + std::to_string(kLedgerFetchRows) + " FROM valuation_ledger_rows";
        std::int64_t seq = 0;
        for (;;) {
            db::Result batch = tx.query(fetch);
            for (const auto& r : batch) {
                ValuationLedgerRow row;
                LedgerKeyIds ids{ledger.intern(ledger_cell<std::string>(r, 0, "")),
                                 ledger.intern(ledger_cell<std::string>(r, 1, "")),
                                 ledger.intern(ledger_cell<std::string>(r, 2, ""))};
                row.product = ids.product;
                row.warehouse = ids.warehouse;
                row.lot = ids.lot;
                row.is_in = ledger_cell<std::string>(r, 3, "") == "in";
                row.quantity = ledger_cell<double>(r, 4, 0.0);
                row.unit_cost = ledger_cell<double>(r, 5, 0.0);
                row.doc_date = ledger_cell<std::int64_t>(r, 6, 0);
                row.is_transfer = cost_replay::is_transfer_ref_type(ledger_cell<std::string>(r, 7, ""));
                // Numbered before the grouping, so a row keeps its place in the replay across all
                // keys even after it moves next to its own key's rows.
                row.seq = ++seq;
                // The candidate index is used only if the key is new; a key seen before returns
                // its first index, which keeps keys and key_index in step.
                auto [it, added] = key_index.try_emplace(ids, static_cast<std::uint32_t>(keys.size()));
                if (added) keys.push_back(ids);
                key_of.push_back(it->second);
                arrived.push_back(row);
            }
            if (batch.size() < kLedgerFetchRows) break;
        }
        tx.exec("CLOSE valuation_ledger_rows");
    } catch (const core::AppError&) {
        throw;
    } catch (...) {
        throw core::AppError::internal_current();
    }
    db::AllPeriodAnchors anchors = [&] {
        try {
            return db::all_period_anchors(tx);
        } catch (const core::AppError&) {
            throw;
        } catch (...) {
            throw core::AppError::internal_current();
        }
    }();

    // Groups in byte order of (product, warehouse, lot); a counting sort keeps
    // each group's rows in the replay order they arrived in.
    std::vector<std::uint32_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0U);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const auto& x = keys[a];
        const auto& y = keys[b];
        // Ids are numbered by first arrival, so their order means nothing and the texts decide.
        // Comparing the ids first only spares a string comparison when they are equal.
        if (x.product != y.product) return ledger.name(x.product) < ledger.name(y.product);
        if (x.warehouse != y.warehouse) return ledger.name(x.warehouse) < ledger.name(y.warehouse);
        return ledger.name(x.lot) < ledger.name(y.lot);
    });
    // Sorted group g occupies start[g] up to but not including start[g + 1]. Groups of 2, 3 and 1
    // rows give 0, 2, 5, 6.
    std::vector<std::size_t> start(keys.size() + 1, 0);
    {
        std::vector<std::size_t> count(keys.size(), 0);
        for (auto k : key_of) ++count[k];
        std::vector<std::uint32_t> rank(keys.size());
        // The inverse of order: from a key's index to its sorted position.
        for (std::uint32_t i = 0; i < order.size(); ++i) rank[order[i]] = i;
        for (std::size_t i = 0; i < order.size(); ++i) start[i + 1] = start[i] + count[order[i]];
        // A moving copy of the group starts, because start itself is needed again below. Take rows
        // with keys 0, 1, 0 where key 1 sorts first: start is 0, 1, 3, and placed becomes 1, 0, 2,
        // so key 0 keeps its rows 0 and 2 in that order.
        std::vector<std::size_t> next(start.begin(), start.end() - 1);
        std::vector<std::uint32_t> placed(arrived.size());
        for (std::uint32_t i = 0; i < arrived.size(); ++i) placed[next[rank[key_of[i]]]++] = i;
        key_of.clear();
        key_of.shrink_to_fit();

        ledger.rows.reserve(arrived.size());
        for (std::size_t g = 0; g < order.size(); ++g) {
            const auto& ids = keys[order[g]];
            const std::vector<db::PeriodAnchor>* key_anchors = nullptr;
            // Only keys that have movements are looked up, which is how anchors of other keys drop
            // out.
            auto found = anchors.find(db::StockPositionKey{std::string(ledger.name(ids.product)),
                                                           std::string(ledger.name(ids.warehouse)),
                                                           std::string(ledger.name(ids.lot))});
            if (found != anchors.end()) key_anchors = &found->second;
            std::size_t next_anchor = 0;
            // The anchor row keeps seq 0 and zero quantity and cost; anchor_cost is what marks it.
            auto emit_anchor = [&](const db::PeriodAnchor& a) {
                ValuationLedgerRow row;
                row.product = ids.product;
                row.warehouse = ids.warehouse;
                row.lot = ids.lot;
                row.doc_date = a.period_end;
                row.anchor_cost = a.avg_cost;
                ledger.rows.push_back(row);
            };
            for (std::size_t at = start[g]; at < start[g + 1]; ++at) {
                const auto& row = arrived[placed[at]];
                // The comparison with the movement's date is strict: an anchor at 100 comes after
                // a movement dated 100 and before one dated 101. The index only moves forward, so
                // the key's anchors must come in ascending period_end.
                while (key_anchors && next_anchor < key_anchors->size() &&
                       (*key_anchors)[next_anchor].period_end <= cutoff &&
                       (*key_anchors)[next_anchor].period_end < row.doc_date) {
                    emit_anchor((*key_anchors)[next_anchor++]);
                }
                ledger.rows.push_back(row);
            }
            // Anchors later than or level with the last movement are still owed, as long as they
            // lie within the cut-off.
            for (; key_anchors && next_anchor < key_anchors->size(); ++next_anchor) {
                if ((*key_anchors)[next_anchor].period_end <= cutoff) emit_anchor((*key_anchors)[next_anchor]);
            }
        }
    }
    return ledger;
}

ReportNameMaps load_product_warehouse_names(db::Session& db) {
    ReportNameMaps maps;
    try {
        for (const auto& r : db.query("SELECT id::TEXT AS id, code::TEXT AS code, name::TEXT AS name, unit::TEXT AS unit "
                                      "FROM products")) {
            maps.products.emplace(row_string(r, "id"),
                                  ProductInfo{row_string(r, "code"), row_string(r, "name"), row_string(r, "unit")});
        }
        for (const auto& r : db.query("SELECT id::TEXT AS id, name::TEXT AS name FROM warehouses"))
            maps.warehouses.emplace(row_string(r, "id"), row_string(r, "name"));
    } catch (...) {
        throw core::AppError::internal_current();
    }
    return maps;
}

// Returns a copy, so the result does not depend on the map the pointer leads into; a null pointer
// gives nullopt.
std::optional<ProductInfo> clone_product_info(const ProductInfo* info) {
    if (!info) return std::nullopt;
    return *info;
}

}  // namespace mervane::reports
