/*
 * Refuses a change that leaves later outgoing documents without stock, with a message naming those
 * documents. stock_in_use_message compares the current ledger with a snapshot: ledger_lows gives
 * each key's lowest running balance cheaply, and only a key that fell below its floor has its
 * ledger fetched, walked and passed to refuse, which throws. The low comes from a cost mark, a
 * month set or the whole ledger. The ledger queries here share one movement order, which they
 * must, or the quick low and the full walk could disagree.
 */
#include "engines/checks/stock_use.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "platform/blockers/blockers.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/stock_tolerance.hpp"
#include "platform/db/inventory_ledger.hpp"
#include "platform/db/session.hpp"
#include "engines/checkpoints/stock_checkpoint_store.hpp"
#include "engines/checks/stock_labels.hpp"
#include "engines/cost_replay/marked_replay.hpp"

namespace mervane::checks {
namespace {

// Starting from the unnested keys gives every key a row, with 0 when it has no stock. A NULL lot
// counts as the empty lot, and the SUM joins the inventory rows that fall together that way.
constexpr db::NamedStatement kOnHandOfKeys{"stock_checks.on_hand_of_keys",
                                           "SELECT k.p, k.w, k.l, COALESCE((SELECT SUM(i.quantity) FROM inventory i"
                                           " WHERE i.product_id = k.p AND i.warehouse_id = k.w"
                                           " AND COALESCE(i.lot_serial, '') = k.l), 0)::FLOAT8"
                                           " FROM unnest($1::text[], $2::text[], $3::text[]) AS k(p, w, l)"};

constexpr std::size_t kNamedDocuments = 10;

// One document's uncovered quantity, summed over its movements in the lot.
struct Group {
    std::string ref_type;
    std::string ref_id;
    double quantity = 0;
};

// Always leaves by throwing. The shortfall must come from this same ledger, because its positions
// are used as indexes into it without a check.
[[noreturn]] void refuse(db::Session& db, const LotKey& key, const std::vector<LotMovement>& ledger,
                         const LotShortfall& shortfall, std::string_view action) {
    ProductLabel product = product_label(db, key.product_id);
    std::string warehouse = warehouse_label(db, key.warehouse_id);

    std::vector<Group> groups;
    for (const auto& [pos, qty] : shortfall.entries) {
        const auto& m = ledger[pos];
        // A document with two uncovered movements of 2 and 3 is listed once with 5. The linear
        // search keeps the groups in order of first appearance, so the documents hit earliest in
        // the ledger are named first.
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const Group& g) { return g.ref_type == m.ref_type && g.ref_id == m.ref_id; });
        if (it == groups.end())
            groups.push_back({m.ref_type, m.ref_id, qty});
        else
            it->quantity += qty;
    }
    std::string list;
    std::vector<core::DocRef> refs;
    // With 12 groups the first 10 are named and the tail of the message says that 2 others follow.
    // The refs stop at the same limit, so the links match the documents in the text.
    for (std::size_t i = 0; i < groups.size() && i < kNamedDocuments; ++i) {
        const auto& g = groups[i];
        if (i) list += ", ";
        std::string qty = format_qty(g.quantity) + " " + product.unit;
        // Only a type with a known label yields a document reference; any other is shown by its
        // raw type, without a number or a link.
        if (const auto* t = blockers::doc_type_label(g.ref_type)) {
            // The id stands in when the document row is gone or has no number.
            std::string no = blockers::doc_number(db, *t, g.ref_id).value_or(g.ref_id);
            list += std::string(t->stock_label) + " [" + no + "] (" + qty + ")";
            refs.push_back(core::new_doc_ref(g.ref_type, g.ref_id, no));
        } else {
            list += "bút toán " + g.ref_type + " (" + qty + ")";
        }
    }
    if (groups.size() > kNamedDocuments)
        list += " và " + std::to_string(groups.size() - kNamedDocuments) + " chứng từ khác";

    // The deficit is the deepest point of the whole walk, while the date belongs to the movement
    // where the balance first crossed the floor; the two can be different movements. The lot and
    // the document list are left out when empty.
    std::string message = "Không thể " + std::string(action) + ": sau thay đổi, kho " + warehouse + " sẽ âm " +
                          format_qty(shortfall.max_deficit) + " " + product.unit + " " + product.code + " – " +
                          product.name + (key.lot.empty() ? "" : " (lô " + key.lot + ")") + " từ ngày " +
                          movement_day_text(ledger[shortfall.first_negative].date) +
                          (list.empty() ? "" : " do " + list) + ". Hãy xử lý các chứng từ xuất này trước.";
    throw core::AppError::blocked(std::move(message), std::move(refs));
}

}  // namespace

std::vector<LotMovement> lot_movement_ledger(db::Session& db, const LotKey& key) {
    // Built once, on the first call. Any type other than 'in' is read as an outflow, so the sign
    // is settled here and the walk only has to add.
    static const std::string sql =
        "SELECT CASE WHEN m.movement_type = 'in' THEN m.quantity ELSE -m.quantity END::FLOAT8, m.doc_date::BIGINT,"
        " COALESCE(m.ref_type, ''), COALESCE(m.ref_id, '') FROM inventory_movements m WHERE m.product_id = $1"
        " AND m.warehouse_id = $2 AND COALESCE(m.lot_serial, '') = $3 ORDER BY " +
        db::stored_movement_order_sql("m");
    auto rows = db.query(db::NamedStatement{"stock_checks.lot_movement_ledger", sql}, key.product_id, key.warehouse_id,
                         key.lot);
    std::vector<LotMovement> out;
    out.reserve(rows.size());
    for (const auto& r : rows)
        out.push_back({r.get<double>(0), r.get<std::int64_t>(1), r.get<std::string>(2), r.get<std::string>(3)});
    return out;
}

// Each asked key is present in the result, with 0 when nothing is on hand, and a key given twice
// simply fills the same entry twice.
std::unordered_map<LotKey, double> on_hand_of(db::Session& db, const std::vector<LotKey>& keys) {
    std::unordered_map<LotKey, double> out;
    if (keys.empty()) return out;
    const auto a = db::stock_key_columns(keys);
    for (const auto& r : db.query(kOnHandOfKeys, a.products, a.warehouses, a.lots))
        out[{r.get<std::string>(0), r.get<std::string>(1), r.get<std::string>(2)}] = r.get<double>(3);
    return out;
}

namespace {

// The lows of keys read whole, into `out`.
void whole_ledger_lows(db::Session& db, const std::vector<LotKey>& keys, std::unordered_map<LotKey, double>& out) {
    // A ROWS frame from the first row adds one movement at a time, as the walk
    // over the fetched ledger does, so every running sum is the same double;
    // the covering costing-order index serves each key in that order.
    static const std::string sql =
        "SELECT k.p, k.w, k.l, (SELECT MIN(s.running) FROM (SELECT SUM(CASE WHEN m.movement_type = 'in'"
        " THEN m.quantity ELSE -m.quantity END::FLOAT8) OVER (ORDER BY " +
        db::stored_movement_order_sql("m") +
        " ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW) AS running FROM inventory_movements m"
        " WHERE m.product_id = k.p AND m.warehouse_id = k.w AND COALESCE(m.lot_serial, '') = k.l) s)"
        " FROM unnest($1::text[], $2::text[], $3::text[]) AS k(p, w, l)";
    // No keys means no query, which is the usual case when every key has a mark or a month set.
    if (keys.empty()) return;
    const auto a = db::stock_key_columns(keys);
    for (const auto& r :
         db.query(db::NamedStatement{"stock_checks.whole_ledger_lows", sql}, a.products, a.warehouses, a.lots))
        // std::min keeps 0 against a missing (or NaN) lowest sum, as the walk does.
        out[{r.get<std::string>(0), r.get<std::string>(1), r.get<std::string>(2)}] =
            r.is_null(3) ? 0.0 : std::min(0.0, r.get<double>(3));
}

// The lows of keys whose walk a month set holds: the walk goes on from
// there over the movements dated after the set, as the whole walk would,
// one movement at a time.
void lows_after_sets(db::Session& db, const std::vector<LotKey>& keys,
                     const std::vector<checkpoints::LedgerWalkStart>& starts, std::unordered_map<LotKey, double>& out) {
    if (keys.empty()) return;
    // The strict comparison leaves movements dated exactly at the set to the stored walk, so they
    // are not added twice. The inner join returns nothing for a key without later movements, and
    // the final order delivers each key's movements in replay order.
    static const std::string sql =
        "SELECT k.i, t.q FROM unnest($1::text[], $2::text[], $3::text[], $4::BIGINT[]) WITH ORDINALITY AS"
        " k(p, w, l, at, i) JOIN LATERAL (SELECT CASE WHEN m.movement_type = 'in' THEN m.quantity ELSE -m.quantity"
        " END::FLOAT8 AS q, ROW_NUMBER() OVER (ORDER BY " +
        db::stored_movement_order_sql("m") +
        ") AS n FROM inventory_movements m WHERE m.product_id = k.p AND m.warehouse_id = k.w"
        " AND COALESCE(m.lot_serial, '') = k.l AND m.doc_date > k.at) t ON TRUE ORDER BY k.i, t.n";
    const auto a = db::stock_key_columns(keys);
    std::vector<std::int64_t> ats;
    std::vector<checkpoints::LedgerWalk> walks;
    // keys and starts are parallel: the start at index i belongs to the key at index i, and walks
    // keeps that same index.
    for (const auto& s : starts) {
        ats.push_back(s.at);
        walks.push_back(s.walk);
    }
    for (const auto& r :
         db.query(db::NamedStatement{"stock_checks.lows_after_sets", sql}, a.products, a.warehouses, a.lots, ats)) {
        // ORDINALITY counts from 1 and the vector from 0, so the first key's rows, numbered 1, go
        // to walks[0].
        walks[static_cast<std::size_t>(r.get<std::int64_t>(0) - 1)].add(r.get<double>(1));
    }
    // Looping over the keys and not over the rows also covers a key with nothing after its set; it
    // keeps the low its stored walk already had.
    for (std::size_t i = 0; i < keys.size(); ++i) out[keys[i]] = walks[i].low;
}

}  // namespace

// Every key asked for ends up with an entry, since each takes exactly one of the three routes.
std::unordered_map<LotKey, double> ledger_lows(db::Session& db, const std::vector<LotKey>& keys) {
    std::unordered_map<LotKey, double> out;
    if (keys.empty()) return out;
    // The latest cost mark is normally the key's last movement (every write
    // leaves one), so its walk leaves little or nothing to read; a key
    // without one goes on from its month set, else is read whole.
    std::vector<LotKey> unmarked;
    // The result lines up with keys by index, and an empty element means the key has no usable
    // mark.
    const auto marked = cost_replay::walks_from_marks(db, keys);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (marked[i])
            out[keys[i]] = marked[i]->low;
        else
            unmarked.push_back(keys[i]);
    }
    if (unmarked.empty()) return out;
    std::vector<LotKey> whole, after_sets;
    std::vector<checkpoints::LedgerWalkStart> starts;
    const auto found = checkpoints::ledger_walk_starts(db, unmarked);
    for (std::size_t i = 0; i < unmarked.size(); ++i) {
        if (found[i]) {
            // Both vectors grow together, which keeps the index pairing that lows_after_sets
            // relies on.
            after_sets.push_back(unmarked[i]);
            starts.push_back(*found[i]);
        } else {
            whole.push_back(unmarked[i]);
        }
    }
    whole_ledger_lows(db, whole, out);
    lows_after_sets(db, after_sets, starts, out);
    return out;
}

// Call it after the change has been written, on the same session, because the lows are read from
// the ledger as it stands now while the snapshot supplies the earlier ones. It returns quietly
// when no key got worse than its floor and throws otherwise.
void stock_in_use_message(db::Session& db, const StockSnapshot& snapshot, std::string_view action) {
    std::vector<LotKey> keys;
    keys.reserve(snapshot.on_hand.size());
    for (const auto& [key, qty] : snapshot.on_hand) keys.push_back(key);
    // Sorting makes the key reported first the same on every run, whatever order the snapshot
    // yields.
    std::sort(keys.begin(), keys.end());
    // A key whose running balance never drops below its floor has no
    // shortfall: only a key that does is read whole, to name what lost cover.
    auto lows = ledger_lows(db, keys);
    for (const auto& key : keys) {
        auto low = snapshot.ledger_low.find(key);
        // The earlier low is the floor, so a lot that was already short does not block an
        // unrelated change: with floor -5 a low of -5 passes and -6 is refused. A key absent from
        // the snapshot's lows is held to 0.
        const double floor = low == snapshot.ledger_low.end() ? 0.0 : low->second;
        // The same threshold as in find_stock_shortfalls. The negated form also skips a NaN low,
        // for which every comparison is false.
        if (!(lows[key] < std::min(floor, 0.0) - core::kStockTolerance)) continue;
        auto ledger = lot_movement_ledger(db, key);
        std::vector<double> quantities;
        quantities.reserve(ledger.size());
        for (const auto& m : ledger) quantities.push_back(m.quantity);
        auto shortfall = find_stock_shortfalls(quantities, floor);
        // The full walk has the last word; if it finds no crossing, the key passes despite the
        // quick low.
        if (!shortfall) continue;
        // This throws, so only the first short key in sorted order is reported and the later ones
        // are not walked.
        refuse(db, key, ledger, *shortfall, action);
    }
}

}  // namespace mervane::checks
