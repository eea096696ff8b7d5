/*
 * Checks stored cost marks against the ledger by replaying each marked key from its first
 * movement, then deletes the marks that the replay does not reproduce. Marks are loaded per key,
 * movements are streamed key after key, and each finished key is checked before the next one is
 * collected. Marks and movements must come in the same costing order, since the check walks both
 * lists forward once.
 */
#include "engines/cost_replay/mark_check.hpp"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/db/inventory_ledger.hpp"
#include "platform/db/session.hpp"
#include "engines/cost_replay/marked_replay.hpp"

namespace mervane::cost_replay {
namespace {

// The movement id alone does not pick the row: key and document date must match too, so just the
// mark that was checked goes.
constexpr db::NamedStatement kDeleteCheckedMarks{
    "cost_replay.delete_checked_marks",
    "DELETE FROM stock_cost_marks s USING unnest($1::text[], $2::text[], $3::text[], $4::text[],"
    " $5::int8[]) AS u(p, w, l, id, d) WHERE s.product_id = u.p AND s.warehouse_id = u.w"
    " AND s.lot = u.l AND s.movement_id = u.id AND s.doc_date = u.d"};

// One stock_cost_marks row without its key. The fields up to movement_id are the mark's place in
// costing order; quantity, avg_cost and walk are what it claims to hold there.
struct StoredMark {
    std::int64_t doc_date = 0;
    std::string ref_id;
    std::int32_t reversal = 0, inbound = 0;
    std::int64_t created_at = 0;
    std::string movement_id;
    double quantity = 0, avg_cost = 0;
    std::optional<checkpoints::LedgerWalk> walk;
};

using MarksByKey = std::unordered_map<db::StockPositionKey, std::vector<StoredMark>, db::StockPositionKeyHash>;

// The sort after the key columns has to follow the movement order used below. A mark sorted
// differently would be searched for behind its movement and counted as missing.
constexpr db::NamedStatement kCheckedMarksSql{
    "cost_replay.checked_marks",
    "SELECT product_id, warehouse_id, lot, doc_date, ref_id, reversal, inbound, created_at, movement_id, quantity,"
    " avg_cost, walk_qty, walk_low FROM stock_cost_marks WHERE product_id = ANY($1::text[]) ORDER BY product_id, "
    "warehouse_id, lot, doc_date, ref_id,"
    " reversal, inbound, created_at, movement_id"};

// Every movement of the keys with a mark, key after key, each key's in
// costing order, with the fields the cost step reads of it.
const std::string& checked_movements_sql() {
    static const std::string sql = [] {
        const auto eff = db::effective_movement_sql("m");
        // Direction and quantity are the effective ones, while the last column is the signed
        // quantity as stored by movement_type. The escaped underscore is literal, so a type ending
        // in "_reverse" gives 1 and one ending in "reverse" without the underscore gives 0.
        return "SELECT m.product_id, m.warehouse_id, COALESCE(m.lot_serial, ''), m.doc_date, " + eff.direction + ", " +
               eff.quantity +
               ", m.unit_cost, COALESCE(m.ref_id, ''), CASE WHEN COALESCE(m.ref_type, '') LIKE '%\\_reverse' ESCAPE "
               "'\\' THEN 1 ELSE 0 END, CASE WHEN m.movement_type = 'in' THEN 1 ELSE 0 END, m.created_at, m.id,"
               " CASE WHEN m.movement_type = 'in' THEN m.quantity ELSE -m.quantity END::FLOAT8"
               " FROM inventory_movements m WHERE m.product_id = ANY($1::text[]) AND (m.product_id, m.warehouse_id,"
               " COALESCE(m.lot_serial, '')) IN (SELECT DISTINCT product_id, warehouse_id, lot FROM stock_cost_marks"
               " WHERE product_id = ANY($1::text[]))"
               " ORDER BY m.product_id, m.warehouse_id, COALESCE(m.lot_serial, ''), " +
               db::stored_movement_order_sql("m");
    }();
    return sql;
}

// The whole costing position has to match, not just the id: a movement that was redated or given
// another ref_id no longer bears out its old mark.
bool mark_at(const StoredMark& k, const MarkedRow& r) {
    return k.movement_id == r.id && k.doc_date == r.row.d && k.ref_id == r.ref_id && k.reversal == r.reversal &&
           k.inbound == r.inbound && k.created_at == r.created_at;
}

// Exact comparison on purpose: a mark must equal the replay to the last bit. A mark stored without
// a walk is judged by quantity and cost alone; one with a walk also needs the replay to yield the
// same walk.
bool mark_holds(const StoredMark& k, const CostMark& replayed) {
    if (k.quantity != replayed.state.quantity || k.avg_cost != replayed.state.avg_cost) return false;
    return !k.walk || (replayed.walk && *k.walk == *replayed.walk);
}

// The marks of one key that its ledger does not bear out, appended to `bad`.
void check_key_marks(const std::vector<StoredMark>& marks, const std::vector<MarkedRow>& rows,
                     const std::vector<db::PeriodAnchor>& anchors, std::vector<const StoredMark*>& bad) {
    std::optional<CostMark> from;
    std::size_t next = 0;
    std::vector<MarkedRow> segment;
    for (const auto& k : marks) {
        // Marks come in costing order, as the rows do: the replay goes on to
        // this mark's movement, or finds it missing.
        std::size_t at = next;
        while (at < rows.size() && !mark_at(k, rows[at])) ++at;
        // next stays where it was, so a missing mark uses up no movements. With rows m1 to m5 and
        // marks at m2, a deleted movement and m5, the replayed segments are m1-m2 and m3-m5.
        if (at == rows.size()) {
            bad.push_back(&k);
            continue;
        }
        segment.assign(rows.begin() + static_cast<std::ptrdiff_t>(next),
                       rows.begin() + static_cast<std::ptrdiff_t>(at + 1));
        // Goes on from the replayed state, not from the stored mark, so one wrong mark does not
        // make the correct ones after it look wrong.
        from = continue_replay(from, segment, anchors).mark;
        next = at + 1;
        if (!from || !mark_holds(k, *from)) bad.push_back(&k);
    }
}

}  // namespace

std::int64_t drop_untrue_cost_marks(db::Session& db, const std::vector<std::string>& products) {
    MarksByKey marks;
    for (const auto& r : db.query(kCheckedMarksSql, products)) {
        std::optional<checkpoints::LedgerWalk> walk;
        // Half a walk counts as none: both columns must be filled.
        if (!r.is_null(11) && !r.is_null(12)) walk = checkpoints::LedgerWalk{r.get<double>(11), r.get<double>(12)};
        marks[{r.get<std::string>(0), r.get<std::string>(1), r.get<std::string>(2)}].push_back(
            {r.get<std::int64_t>(3), r.get<std::string>(4), r.get<std::int32_t>(5), r.get<std::int32_t>(6),
             r.get<std::int64_t>(7), r.get<std::string>(8), r.get<double>(9), r.get<double>(10), walk});
    }
    if (marks.empty()) return 0;
    const auto anchors = db::all_period_anchors(db);
    static const std::vector<db::PeriodAnchor> no_anchors;
    // Points into the lists in marks, which must not change from here until the delete arrays are
    // filled.
    std::vector<const StoredMark*> bad;
    std::vector<db::StockPositionKey> bad_keys;
    std::vector<MarkedRow> rows;
    std::vector<db::StockPositionKey> replayed;
    // Expects rows to hold the complete ledger of this one key. bad_keys gets the key once per
    // mark just added to bad, which keeps the two lists parallel for the delete.
    const auto check = [&](const db::StockPositionKey& key) {
        const auto found = anchors.find(key);
        const std::size_t before = bad.size();
        check_key_marks(marks.at(key), rows, found == anchors.end() ? no_anchors : found->second, bad);
        bad_keys.insert(bad_keys.end(), bad.size() - before, key);
        replayed.push_back(key);
    };
    std::optional<db::StockPositionKey> current;
    for (const auto& r :
         db.query(db::NamedStatement{"cost_replay.checked_movements", checked_movements_sql()}, products)) {
        db::StockPositionKey key{r.get<std::string>(0), r.get<std::string>(1), r.get<std::string>(2)};
        // A change of key means the previous key's rows are complete. This depends on the query
        // returning each key's movements together.
        if (current && key != *current) {
            check(*current);
            rows.clear();
        }
        if (!current || key != *current) current = std::move(key);
        rows.push_back({{r.get<std::int64_t>(3), r.get<std::string>(4), r.get<double>(5), r.get<double>(6)},
                        r.get<std::string>(7),
                        r.get<std::int32_t>(8),
                        r.get<std::int32_t>(9),
                        r.get<std::int64_t>(10),
                        r.get<std::string>(11),
                        r.get<double>(12)});
    }
    // No further row follows the last key to trigger its check, so it is done here.
    if (current) check(*current);
    // The keys without a movement: none of their marks stands on anything.
    std::unordered_map<db::StockPositionKey, bool, db::StockPositionKeyHash> with_rows;
    for (const auto& k : replayed) with_rows[k] = true;
    for (const auto& [key, list] : marks) {
        if (with_rows.contains(key)) continue;
        for (const auto& k : list) {
            bad.push_back(&k);
            bad_keys.push_back(key);
        }
    }
    // Returns before the delete when the replay bears out all the marks.
    if (bad.empty()) return 0;
    std::vector<std::string> ps, ws, ls, ids;
    std::vector<std::int64_t> dates;
    for (std::size_t i = 0; i < bad.size(); ++i) {
        ps.push_back(bad_keys[i].product_id);
        ws.push_back(bad_keys[i].warehouse_id);
        ls.push_back(bad_keys[i].lot);
        ids.push_back(bad[i]->movement_id);
        dates.push_back(bad[i]->doc_date);
    }
    // The five arrays are read in step, one position per bad mark.
    return db.exec(kDeleteCheckedMarks, ps, ws, ls, ids, dates);
}

}  // namespace mervane::cost_replay
