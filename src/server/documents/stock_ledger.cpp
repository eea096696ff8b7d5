/*
 * Keeps the stock movements of documents and the on-hand inventory rows in step. Posting inserts a
 * document's movements, reads the touched rows once, folds the movements into them in memory,
 * writes the results back in one statement and then fills in missing lot expiries. Reversing
 * undoes the same arithmetic and deletes the movements. Other functions change only one side, such
 * as inserting or deleting movements or rewriting costs. Since folded quantities overwrite the
 * stored ones, the caller must hold the stock locks of the keys from before the read until its
 * transaction ends.
 */
#include "documents/stock_ledger.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "platform/core/failure.hpp"
#include "platform/core/stock_key.hpp"
#include "platform/core/ulid.hpp"
#include "platform/db/session.hpp"

namespace mervane::documents::stock_ledger {
namespace {

constexpr db::NamedStatement kStockLedgerReadStockRows{
    "stock_ledger.read_stock_rows", "SELECT i.product_id, i.warehouse_id, COALESCE(i.lot_serial, ''), i.quantity,"
                                    " i.avg_cost FROM inventory i JOIN unnest($1::text[], $2::text[], $3::text[])"
                                    " AS u(p, w, l) ON i.product_id = u.p AND i.warehouse_id = u.w"
                                    " AND COALESCE(i.lot_serial, '') = u.l"};
// Quantity and average cost are replaced, not added to, so they must be final values. An empty lot
// is stored as null, while the conflict key treats null and empty as one. The he flag tells "no
// expiry" from an expiry of 0, and a row written without an expiry keeps the one it has. The
// generated id matters only when the row is new.
constexpr db::NamedStatement kStockLedgerWriteStockRows{
    "stock_ledger.write_stock_rows",
    "INSERT INTO inventory (id, product_id, warehouse_id, lot_serial, quantity, avg_cost, expires_at)"
    " SELECT u.id, u.p, u.w, NULLIF(u.l, ''), u.q, u.c, CASE WHEN u.he = 1 THEN u.e END"
    " FROM unnest($1::text[], $2::text[], $3::text[], $4::text[], $5::float8[], $6::float8[], $7::int8[],"
    " $8::int8[]) AS u(id, p, w, l, q, c, he, e)"
    " ON CONFLICT (product_id, warehouse_id, COALESCE(lot_serial, '')) DO UPDATE SET"
    " quantity = EXCLUDED.quantity, avg_cost = EXCLUDED.avg_cost,"
    " expires_at = COALESCE(EXCLUDED.expires_at, inventory.expires_at)"};
// The hl flag keeps a movement without a lot null, apart from one whose lot is an empty text.
// Type, id and dates are single values shared by the whole document, and ORDINALITY inserts the
// rows in the order given.
constexpr db::NamedStatement kStockLedgerInsertMovementRows{
    "stock_ledger.insert_movement_rows",
    "INSERT INTO inventory_movements (id, product_id, warehouse_id, lot_serial, movement_type, quantity,"
    " unit_cost, ref_type, ref_id, created_at, doc_date)"
    " SELECT x.i, x.p, x.w, CASE WHEN x.hl = 1 THEN x.l END, x.k, x.q, x.c, $9, $10, $11, $12"
    " FROM unnest($1::text[], $2::text[], $3::text[], $4::text[], $5::int8[], $6::text[], $7::float8[],"
    " $8::float8[]) WITH ORDINALITY AS x(i, p, w, l, hl, k, q, c, n) ORDER BY x.n"};
// DISTINCT ON picks one donor row per target: the same product and lot in another warehouse,
// preferring the source warehouse f, then the earliest expiry. If the source expires at 500 and a
// third warehouse at 300, the target gets 500; without a source row it gets 300. Targets that
// already have an expiry are left alone.
constexpr db::NamedStatement kStockLedgerCarryLotExpiry{
    "stock_ledger.carry_lot_expiry",
    "UPDATE inventory t SET expires_at = s.e FROM ("
    " SELECT DISTINCT ON (k.p, k.w, k.l) k.p, k.w, k.l, i.expires_at AS e"
    " FROM unnest($1::text[], $2::text[], $3::text[], $4::text[]) AS k(p, w, l, f)"
    " JOIN inventory i ON i.product_id = k.p AND COALESCE(i.lot_serial, '') = k.l"
    "  AND i.warehouse_id <> k.w AND i.expires_at IS NOT NULL"
    " ORDER BY k.p, k.w, k.l, (i.warehouse_id = k.f) DESC, i.expires_at) AS s"
    " WHERE t.product_id = s.p AND t.warehouse_id = s.w AND COALESCE(t.lot_serial, '') = s.l"
    " AND t.expires_at IS NULL"};
constexpr db::NamedStatement kStockLedgerReverseReadMovements{
    "stock_ledger.reverse_read_movements",
    "SELECT product_id, warehouse_id, lot_serial, movement_type, quantity::float8,"
    " COALESCE(unit_cost, 0)::float8 FROM inventory_movements"
    " WHERE ref_type = $1 AND ref_id = $2"};
constexpr db::NamedStatement kStockLedgerReverseDeleteMovements{
    "stock_ledger.reverse_delete_movements", "DELETE FROM inventory_movements WHERE ref_type = $1 AND ref_id = $2"};
constexpr db::NamedStatement kStockLedgerDeleteMovements{
    "stock_ledger.delete_movements", "DELETE FROM inventory_movements WHERE ref_type = $1 AND ref_id = $2"
                                     " RETURNING product_id, warehouse_id, lot_serial"};
constexpr db::NamedStatement kStockLedgerStampExpiry{
    "stock_ledger.stamp_expiry", "UPDATE inventory SET expires_at = $4 WHERE product_id = $1 AND warehouse_id = $2"
                                 " AND COALESCE(lot_serial, '') = $3"};
// The stored lot is trimmed of the characters in $5 before comparing, but $4 is not, so the old
// lot must be passed already trimmed.
constexpr db::NamedStatement kStockLedgerRenameLotOnHand{
    "stock_ledger.rename_lot_on_hand", "UPDATE inventory SET lot_serial=$1 WHERE product_id=$2 AND warehouse_id=$3"
                                       " AND btrim(COALESCE(lot_serial,''),$5)=$4"};
constexpr db::NamedStatement kStockLedgerRenameLotMovements{
    "stock_ledger.rename_lot_movements",
    "UPDATE inventory_movements SET lot_serial=$1 WHERE product_id=$2 AND warehouse_id=$3"
    " AND btrim(COALESCE(lot_serial,''),$5)=$4"};
// Only a quantity of exactly 0 matches; a negative quantity or a tiny remainder keeps its row.
constexpr db::NamedStatement kStockLedgerDropEmptyRows{"stock_ledger.drop_empty_rows",
                                                       "DELETE FROM inventory WHERE product_id = $1 AND quantity = 0"};
constexpr db::NamedStatement kStockLedgerSetMovementCosts{
    "stock_ledger.set_movement_costs",
    "UPDATE inventory_movements m SET unit_cost = u.c FROM unnest($1::TEXT[], $2::FLOAT8[]) AS u(id, c)"
    " WHERE m.id = u.id"};
constexpr db::NamedStatement kStockLedgerSetUnitCosts{
    "stock_ledger.set_unit_costs",
    "UPDATE inventory_movements m SET unit_cost = u.c"
    " FROM unnest($3::text[], $4::text[], $5::text[], $6::float8[]) AS u(p, w, l, c)"
    " WHERE m.ref_type = $1 AND m.ref_id = $2 AND m.product_id = u.p AND m.warehouse_id = u.w"
    " AND COALESCE(m.lot_serial, '') = u.l"};

struct StockRow {
    bool exists = false;  // read from the table (else created here)
    double quantity = 0;
    double avg_cost = 0;
    // Set only from incoming movements. read_stock_rows leaves it empty, and the upsert takes
    // empty as "keep the stored expiry".
    std::optional<std::int64_t> expires_at;
};

using RowMap = std::unordered_map<db::StockPositionKey, std::optional<StockRow>>;

// The stored rows of the keys, one read; a key without a row maps to none.
RowMap read_stock_rows(db::Session& tx, const std::vector<db::StockPositionKey>& keys) {
    RowMap rows;
    std::vector<std::string> p, w, l;
    for (const auto& k : keys) {
        // A repeated key is sent to the query once, however many movements share it.
        if (!rows.emplace(k, std::nullopt).second) continue;
        p.push_back(k.product_id);
        w.push_back(k.warehouse_id);
        l.push_back(k.lot);
    }
    if (p.empty()) return rows;
    for (const auto& r : tx.query(kStockLedgerReadStockRows, p, w, l))
        rows[db::StockPositionKey{r.get<std::string>(0), r.get<std::string>(1), r.get<std::string>(2)}] =
            StockRow{true, r.get<double>(3), r.get<double>(4), std::nullopt};
    return rows;
}

// Writes every row that exists after the change, one statement. The keys are
// locked by the caller, so the values folded here are the row's values.
void write_stock_rows(db::Session& tx, const std::vector<db::StockPositionKey>& order, const RowMap& rows) {
    std::vector<std::string> ids, p, w, l;
    std::vector<double> q, c;
    std::vector<std::int64_t> has_expiry, expiry;
    for (const auto& key : order) {
        // at() throws for a key missing from the map, so order must come from the same keys that
        // were read.
        const auto& row = rows.at(key);
        // No row before and none created by the fold: nothing is inserted for this key.
        if (!row) continue;
        ids.push_back(core::new_ulid());
        p.push_back(key.product_id);
        w.push_back(key.warehouse_id);
        l.push_back(key.lot);
        q.push_back(row->quantity);
        c.push_back(row->avg_cost);
        has_expiry.push_back(row->expires_at ? 1 : 0);
        expiry.push_back(row->expires_at.value_or(0));
    }
    if (ids.empty()) return;
    tx.exec(kStockLedgerWriteStockRows, ids, p, w, l, q, c, has_expiry, expiry);
}

// The order in which keys first appear, each once.
std::vector<db::StockPositionKey> first_seen(const std::vector<db::StockPositionKey>& keys) {
    // The upsert depends on this: PostgreSQL rejects an ON CONFLICT DO UPDATE that would touch the
    // same row twice in one statement.
    std::vector<db::StockPositionKey> out;
    Keys seen;
    for (const auto& k : keys)
        if (seen.insert(k).second) out.push_back(k);
    return out;
}

// The movements as one statement, in their order; the stock key of each, beside it.
std::vector<db::StockPositionKey> insert_movement_rows(db::Session& tx, const DocRef& doc,
                                                       const std::vector<Movement>& movements) {
    std::vector<std::string> ids, p, w, l, kinds;
    std::vector<std::int64_t> has_lot;
    std::vector<double> q, c;
    std::vector<db::StockPositionKey> keys;
    for (const auto& m : movements) {
        ids.push_back(core::new_ulid());
        p.push_back(m.product_id);
        w.push_back(m.warehouse_id);
        l.push_back(m.lot.value_or(""));
        has_lot.push_back(m.lot ? 1 : 0);
        kinds.push_back(m.in ? "in" : "out");
        q.push_back(m.quantity);
        c.push_back(m.unit_cost);
        // The key carries the lot as normalised by lot_text, while the movement row stores the lot
        // as given. Keys stay parallel to movements, so keys[n] belongs to movements[n].
        keys.push_back({m.product_id, m.warehouse_id, core::lot_text(m.lot)});
    }
    tx.exec(kStockLedgerInsertMovementRows, ids, p, w, l, has_lot, kinds, q, c, doc.type, doc.id, doc.created_at,
            doc.date);
    return keys;
}

}  // namespace

// Records movements without touching inventory and returns the distinct keys they name. An expiry
// is stored on the inventory row, not on the movement, so one given here would be lost; the check
// runs before the insert, so a refusal writes nothing.
Keys insert_movements(db::Session& tx, const DocRef& doc, const std::vector<Movement>& movements) {
    for (const auto& m : movements)
        if (m.expires_at) throw core::Failure("a movement with an expiry needs its stock row written (post)");
    if (movements.empty()) return {};
    const auto keys = insert_movement_rows(tx, doc, movements);
    return Keys(keys.begin(), keys.end());
}

// Movements are folded in their given order, so a later one sees the quantity and average left by
// an earlier one for the same key. The rows are written once at the end, and the distinct keys are
// returned in a set.
Keys post(db::Session& tx, const DocRef& doc, const std::vector<Movement>& movements, CostFold fold) {
    if (movements.empty()) return {};
    const std::vector<db::StockPositionKey> keys = insert_movement_rows(tx, doc, movements);
    RowMap rows = read_stock_rows(tx, keys);
    for (std::size_t n = 0; n < movements.size(); ++n) {
        const auto& m = movements[n];
        auto& row = rows[keys[n]];
        if (!m.in) {
            // Stock going out leaves the average cost alone and may take the quantity below zero.
            // A key without a row gets none from an outgoing movement.
            if (row) row->quantity = row->quantity - m.quantity;
            continue;
        }
        if (!row) {
            // The first incoming movement of a missing row sets the average to its own unit cost,
            // whichever fold was asked for.
            row = StockRow{false, m.quantity, m.unit_cost, m.expires_at};
            continue;
        }
        // The average must be worked out before the quantity changes. With 10 on hand at 600,
        // receiving 5 at 900 gives (6000 + 4500) / 15 = 700. When the new total is zero or
        // negative the old average stays, which also avoids a division by zero.
        if (fold == CostFold::weighted && row->quantity + m.quantity > 0)
            row->avg_cost = (row->avg_cost * row->quantity + m.unit_cost * m.quantity) / (row->quantity + m.quantity);
        row->quantity = row->quantity + m.quantity;
        if (m.expires_at) row->expires_at = m.expires_at;
    }
    const auto order = first_seen(keys);
    write_stock_rows(tx, order, rows);
    // Comes after the write because it only updates inventory rows, and the rows created by this
    // document must already exist.
    carry_lot_expiry(tx, movements);
    return Keys(order.begin(), order.end());
}

// Gives lots that arrive without an expiry, as in a transfer between warehouses, the expiry known
// for the same product and lot elsewhere.
void carry_lot_expiry(db::Session& tx, const std::vector<Movement>& movements) {
    // The warehouse these movements first took each product's lot out of.
    std::unordered_map<db::StockPositionKey, std::string> source;  // warehouse_id left empty
    // emplace keeps the first warehouse when the same lot leaves several.
    for (const auto& m : movements)
        if (!m.in) source.emplace(db::StockPositionKey{m.product_id, "", core::lot_text(m.lot)}, m.warehouse_id);
    std::vector<std::string> p, w, l, from;
    Keys seen;
    for (const auto& m : movements) {
        if (!m.in || m.expires_at) continue;
        std::string lot = core::lot_text(m.lot);
        // Stock without a lot inherits no expiry, and each product, warehouse and lot is sent
        // once.
        if (lot.empty() || !seen.insert({m.product_id, m.warehouse_id, lot}).second) continue;
        const auto out = source.find({m.product_id, "", lot});
        p.push_back(m.product_id);
        w.push_back(m.warehouse_id);
        // An empty source expresses no preference, so the statement falls back to the earliest
        // expiry in another warehouse.
        from.push_back(out == source.end() ? std::string() : out->second);
        l.push_back(std::move(lot));
    }
    if (p.empty()) return;
    tx.exec(kStockLedgerCarryLotExpiry, p, w, l, from);
}

// Takes a document's movements back out of inventory, then deletes them. They are read first
// because their quantities and costs drive the arithmetic. The result names the keys touched,
// including those without an inventory row, and is empty when the document has no movements.
Keys reverse(db::Session& tx, std::string_view ref_type, std::string_view ref_id) {
    struct Gone {
        db::StockPositionKey key;
        bool out = false;
        double quantity = 0, unit_cost = 0;
    };
    std::vector<Gone> gone;
    std::vector<db::StockPositionKey> keys;
    for (const auto& r : tx.query(kStockLedgerReverseReadMovements, ref_type, ref_id)) {
        // Stored lots read under the one lot rule: " L1 " and "L1" are one row.
        Gone g{{r.get<std::string>(0), r.get<std::string>(1), core::lot_text(r.get<std::optional<std::string>>(2))},
               r.get<std::string>(3) == "out",
               r.get<double>(4),
               r.get<double>(5)};
        // A NaN or infinite cost would spread into the row's average, so it counts as 0.
        if (!std::isfinite(g.unit_cost)) g.unit_cost = 0;
        keys.push_back(g.key);
        gone.push_back(std::move(g));
    }
    if (gone.empty()) return {};
    RowMap rows = read_stock_rows(tx, keys);
    for (const auto& g : gone) {
        auto& row = rows[g.key];
        if (!row) continue;  // a missing row is left to the cost rebuild
        if (g.out) {
            // Returned stock comes back at the current average, mirroring post, where going out
            // did not change it.
            row->quantity = row->quantity + g.quantity;
            continue;
        }
        // The inverse of the weighted fold: 15 on hand at 700 less 5 received at 900 gives (10500
        // - 4500) / 10 = 600. When nearly nothing or less would remain, the average is kept, since
        // dividing by a rounding remainder would give a meaningless cost.
        if (row->quantity - g.quantity > 0.0000001)
            row->avg_cost = (row->avg_cost * row->quantity - g.unit_cost * g.quantity) / (row->quantity - g.quantity);
        row->quantity = row->quantity - g.quantity;
    }
    const auto order = first_seen(keys);
    write_stock_rows(tx, order, rows);
    tx.exec(kStockLedgerReverseDeleteMovements, ref_type, ref_id);
    return Keys(order.begin(), order.end());
}

// Unlike reverse, this leaves inventory quantities and costs as they are. RETURNING gives one row
// per movement, and the set reduces them to distinct keys, so the caller knows which positions
// lost movements.
Keys delete_movements(db::Session& tx, std::string_view ref_type, std::string_view ref_id) {
    Keys keys;
    for (const auto& r : tx.query(kStockLedgerDeleteMovements, ref_type, ref_id))
        // Under the one lot rule, as reverse() names them.
        keys.insert(
            {r.get<std::string>(0), r.get<std::string>(1), core::lot_text(r.get<std::optional<std::string>>(2))});
    return keys;
}

// Overwrites any stored expiry, where carry_lot_expiry only fills an empty one. A key without an
// inventory row changes nothing.
void stamp_expiry(db::Session& tx, const db::StockPositionKey& key, std::int64_t expires_at) {
    tx.exec(kStockLedgerStampExpiry, key.product_id, key.warehouse_id, key.lot, expires_at);
}

// Renames the lot in both tables so that on-hand stock and its movements keep naming the same one.
// The product must not already have a row of the new lot in this warehouse, because the upsert's
// conflict key allows a single row per position.
void rename_lot(db::Session& tx, std::string_view product_id, std::string_view warehouse_id, std::string_view old_lot,
                std::string_view new_lot) {
    // An older release's untrimmed text of the lot is the same lot.
    const std::string& spaces = core::lot_trim_characters();
    tx.exec(kStockLedgerRenameLotOnHand, new_lot, product_id, warehouse_id, old_lot, spaces);
    tx.exec(kStockLedgerRenameLotMovements, new_lot, product_id, warehouse_id, old_lot, spaces);
}

void drop_empty_rows(db::Session& tx, std::string_view product_id) { tx.exec(kStockLedgerDropEmptyRows, product_id); }

void set_movement_costs(db::Session& tx, const std::vector<std::string>& ids, const std::vector<double>& costs) {
    // A whole-ledger replay rewrites millions of costs: in pieces, so that no
    // one statement carries arrays of hundreds of megabytes.
    constexpr std::size_t kPiece = 5000;
    // For 12000 ids this runs pieces of 5000, 5000 and 2000; with no ids it runs nothing. The
    // bounds come from ids alone, so costs must hold a value for each id at the same position.
    for (std::size_t at = 0; at < ids.size(); at += kPiece) {
        const auto end = static_cast<std::ptrdiff_t>(std::min(ids.size(), at + kPiece));
        const auto from = static_cast<std::ptrdiff_t>(at);
        tx.exec(kStockLedgerSetMovementCosts, std::vector<std::string>(ids.begin() + from, ids.begin() + end),
                std::vector<double>(costs.begin() + from, costs.begin() + end));
    }
}

// Gives all movements of the document at a position, incoming and outgoing alike, the cost listed
// for it. Each key should appear once, because an UPDATE joined to several matching rows uses just
// one of them, and which one is not defined.
void set_unit_costs(db::Session& tx, std::string_view ref_type, std::string_view ref_id,
                    const std::vector<std::pair<db::StockPositionKey, double>>& costs) {
    if (costs.empty()) return;
    std::vector<std::string> p, w, l;
    std::vector<double> c;
    for (const auto& [key, cost] : costs) {
        p.push_back(key.product_id);
        w.push_back(key.warehouse_id);
        l.push_back(key.lot);
        c.push_back(cost);
    }
    tx.exec(kStockLedgerSetUnitCosts, ref_type, ref_id, p, w, l, c);
}

}  // namespace mervane::documents::stock_ledger
