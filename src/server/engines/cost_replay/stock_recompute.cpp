/*
 * Recalculates the quantities and average costs held in the inventory table from the movement
 * ledger and writes them back, for one key, a set of keys, lot-less pairs or whole products. Under
 * company-wide costing the lot-less rows of a product share one average, so the product is
 * replayed as a whole; lots and per-warehouse costing go key by key. Period anchors are read
 * beside the movements and handed to the replay. Bulk paths gather results in parallel column
 * arrays and send them through one batched upsert. The full rebuild also reports differences and
 * deletes rows whose key has no movement.
 */
#include "engines/cost_replay/stock_recompute.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/core/app_error.hpp"
#include "platform/core/failure.hpp"
#include "platform/core/ulid.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/inventory_ledger.hpp"
#include "platform/db/session.hpp"
#include "platform/shop_settings/cost_settings.hpp"
#include "engines/cost_replay/company_replay.hpp"
#include "engines/cost_replay/marked_replay.hpp"
#include "engines/cost_replay/replay_io.hpp"

namespace mervane::cost_replay {
namespace {

// There is no warehouse filter, so the product's lot-less rows in every warehouse take the same
// average.
constexpr db::NamedStatement kSetLotlessAvgCost{
    "cost_replay.set_lotless_avg_cost",
    "UPDATE inventory SET avg_cost = $2 WHERE product_id = $1 AND COALESCE(lot_serial, '') = ''"};
// The conflict target treats a NULL lot and an empty one as the same key, and PostgreSQL needs a
// unique index on that same expression. On conflict the existing row keeps its id and the new one
// is dropped.
constexpr db::NamedStatement kUpsertLotlessRow{
    "cost_replay.upsert_lotless_row",
    "INSERT INTO inventory (id, product_id, warehouse_id, lot_serial, quantity, avg_cost) VALUES ($1, "
    "$2, $3, NULL, $4, $5) ON CONFLICT(product_id, warehouse_id, COALESCE(lot_serial, '')) DO UPDATE "
    "SET quantity = $4, avg_cost = $5"};
constexpr db::NamedStatement kDeleteLotlessRow{
    "cost_replay.delete_lotless_row",
    "DELETE FROM inventory WHERE product_id = $1 AND warehouse_id = $2 AND COALESCE(lot_serial, '') = ''"};
constexpr db::NamedStatement kDeleteLotlessRowsOf{
    "cost_replay.delete_lotless_rows_of",
    "DELETE FROM inventory WHERE product_id = $1 AND warehouse_id = ANY($2) AND COALESCE(lot_serial, '') "
    "= ''"};
constexpr db::NamedStatement kDeleteLotRow{
    "cost_replay.delete_lot_row",
    "DELETE FROM inventory WHERE product_id = $1 AND warehouse_id = $2 AND COALESCE(lot_serial, '') = "
    "COALESCE($3, '')"};
// A NULL product array reads the whole table. The lot comes back as empty text rather than NULL so
// that it compares equal to the lot in replayed keys.
constexpr db::NamedStatement kInventoryRows{
    "cost_replay.inventory_rows",
    "SELECT product_id, warehouse_id, COALESCE(lot_serial, ''), quantity, avg_cost FROM inventory WHERE "
    "($1::TEXT[] IS NULL OR product_id = ANY($1))"};

// Rows per batched statement: large enough that round trips vanish, small
// enough that one statement's arrays stay a few hundred kilobytes.
constexpr std::size_t kBatchRows = 5000;
// Caps only the list of changed rows in a rebuild summary; the counters and the cost total go on
// past it.
constexpr std::size_t kDetailCap = 500;
// This threshold and the quantity one decide what a rebuild reports as changed, not what it
// writes.
constexpr double kAvgChanged = 0.005;
constexpr double kQtyChanged = 1e-6;

constexpr db::NamedStatement kUpsertSql{
    "cost_replay.upsert_row",
    "INSERT INTO inventory (id, product_id, warehouse_id, lot_serial, quantity, avg_cost) VALUES ($1, $2, $3, $4, "
    "$5, $6) ON CONFLICT(product_id, warehouse_id, COALESCE(lot_serial, '')) DO UPDATE SET quantity = $5, avg_cost "
    "= $6"};

// The six arrays are read in parallel, one row per position, and an empty lot is stored as NULL.
// PostgreSQL rejects an ON CONFLICT update that touches the same row twice in one statement, so
// callers must pass each product, warehouse and lot key once.
constexpr db::NamedStatement kUpsertBatchSql{
    "cost_replay.upsert_rows",
    "INSERT INTO inventory (id, product_id, warehouse_id, lot_serial, quantity, avg_cost) SELECT u.id, u.p, u.w, "
    "NULLIF(u.l, ''), u.q, u.c FROM unnest($1::text[], $2::text[], $3::text[], $4::text[], $5::float8[], "
    "$6::float8[]) AS u(id, p, w, l, q, c) ON CONFLICT(product_id, warehouse_id, COALESCE(lot_serial, '')) DO "
    "UPDATE SET quantity = EXCLUDED.quantity, avg_cost = EXCLUDED.avg_cost"};

// Removes stock rows whose exact product, warehouse and lot have no movement at all. A NULL
// product array covers the whole table.
constexpr db::NamedStatement kOrphanSql{
    "cost_replay.delete_orphan_rows",
    "DELETE FROM inventory i WHERE ($1::TEXT[] IS NULL OR i.product_id = ANY($1)) AND NOT EXISTS ( SELECT 1 FROM "
    "inventory_movements m WHERE m.product_id = i.product_id AND m.warehouse_id = i.warehouse_id AND "
    "COALESCE(m.lot_serial, '') = COALESCE(i.lot_serial, '') )"};

// Stock rows inserted or overwritten in batches, one array per column.
void upsert_positions(db::Session& db, const std::vector<std::string>& ids, const std::vector<std::string>& ps,
                      const std::vector<std::string>& ws, const std::vector<std::string>& ls,
                      const std::vector<double>& qs, const std::vector<double>& cs) {
    // 12000 rows go out as three statements of 5000, 5000 and 2000, and no rows send no statement.
    // The six vectors must have equal length, since the same offsets slice each of them.
    for (std::size_t at = 0; at < ids.size(); at += kBatchRows) {
        auto slice = [&](const auto& v) {
            std::size_t end = std::min(v.size(), at + kBatchRows);
            return std::decay_t<decltype(v)>(v.begin() + static_cast<std::ptrdiff_t>(at),
                                             v.begin() + static_cast<std::ptrdiff_t>(end));
        };
        db.exec(kUpsertBatchSql, slice(ids), slice(ps), slice(ws), slice(ls), slice(qs), slice(cs));
    }
}

// Replays the whole product without a cutoff, then returns this warehouse's quantity together with
// the company average.
Position recompute_company(db::Session& db, std::string_view product_id, std::string_view warehouse_id) {
    CompanyPosition c = company_replay(db, product_id, std::nullopt);
    try {
        // This reaches only rows that already exist, in all warehouses. The requested warehouse
        // may not have one yet, which is why its own row is upserted afterwards with the same
        // average.
        db.exec(kSetLotlessAvgCost, product_id, c.avg_cost);
    } catch (...) {
        core::rethrow_with_context("recompute_company: đồng bộ giá các kho");
    }
    auto wh = c.warehouse_quantities.find(std::string(warehouse_id));
    if (wh != c.warehouse_quantities.end()) {
        try {
            db.exec(kUpsertLotlessRow, core::new_ulid(), product_id, warehouse_id, wh->second, c.avg_cost);
        } catch (...) {
            core::rethrow_with_context("recompute_company: ghi tồn");
        }
        return {wh->second, c.avg_cost};
    }
    // The replay found no quantity entry for this warehouse, so its lot-less row goes and zeros
    // are returned, even if the company average is above 0.
    try {
        db.exec(kDeleteLotlessRow, product_id, warehouse_id);
    } catch (...) {
        core::rethrow_with_context("recompute_company: xoá dòng mồ côi");
    }
    return {0, 0};
}

// The product's company-wide position, replayed once, written to each of
// the warehouses' lot-less rows as recompute_company writes one of them.
void recompute_company_warehouses(db::Session& db, std::string_view product_id,
                                  const std::vector<std::string>& warehouses) {
    CompanyPosition c = company_replay(db, product_id, std::nullopt);
    db.exec(kSetLotlessAvgCost, product_id, c.avg_cost);
    std::vector<std::string> ids, ps, ws, ls, gone;
    std::vector<double> qs, cs;
    // Splits the warehouses into those the replay has a quantity for, which are upserted, and
    // those it lacks, whose rows are deleted. The list must hold no duplicates because of the
    // batched upsert.
    for (const auto& w : warehouses) {
        auto wh = c.warehouse_quantities.find(w);
        if (wh == c.warehouse_quantities.end()) {
            gone.push_back(w);
            continue;
        }
        ids.push_back(core::new_ulid());
        ps.emplace_back(product_id);
        ws.push_back(w);
        ls.emplace_back();
        qs.push_back(wh->second);
        cs.push_back(c.avg_cost);
    }
    if (!gone.empty()) db.exec(kDeleteLotlessRowsOf, product_id, gone);
    upsert_positions(db, ids, ps, ws, ls, qs, cs);
}

}  // namespace

// Recalculates one key from its full history, stores the result and returns what was stored. A
// lot-less key under company-wide costing takes the company route, which also changes the average
// in the product's other warehouses.
Position recompute_stock_cost(db::Session& db, std::string_view product_id, std::string_view warehouse_id,
                              std::optional<std::string_view> lot) {
    // A blank lot means no lot. Without this, it would miss the company-wide branch and be looked
    // up as a lot of its own.
    if (lot && core::is_blank(*lot)) lot.reset();
    if (!lot && shop_settings::company_cost_scope(db)) return recompute_company(db, product_id, warehouse_id);
    auto rows = db::ledger_rows(db, product_id, warehouse_id, lot, std::nullopt);
    // Without movements there is nothing to cost, so a leftover stock row is deleted rather than
    // set to zero.
    if (rows.empty()) {
        try {
            db.exec(kDeleteLotRow, product_id, warehouse_id, lot);
        } catch (...) {
            core::rethrow_with_context("recompute_stock_cost: xoá dòng tồn mồ côi");
        }
        return {0, 0};
    }
    Position p = replay_key(rows, db::period_anchors(db, product_id, warehouse_id, lot));
    try {
        db.exec(kUpsertSql, core::new_ulid(), product_id, warehouse_id, lot, p.quantity, p.avg_cost);
    } catch (...) {
        core::rethrow_with_context("recompute_stock_cost: ghi lại tồn/giá vốn");
    }
    return p;
}

// Recalculates many lot-less pairs with one ledger query. Per warehouse, only the requested pairs
// are written; company-wide, each replayed lot-less key of the products is, since they share the
// average. A product without lot-less movements is never replayed, so nothing is written for it.
void recompute_lotless_costs(db::Session& db, const std::vector<std::pair<std::string, std::string>>& pairs) {
    if (pairs.empty()) return;
    const bool company = shop_settings::company_cost_scope(db);
    std::vector<std::string> products;
    for (const auto& [product, warehouse] : pairs) products.push_back(product);
    std::sort(products.begin(), products.end());
    products.erase(std::unique(products.begin(), products.end()), products.end());
    // Each product's rows in the replay order over the stored date: the
    // replay below keeps every key's (and under company-wide costing every
    // product's) figures apart, so the order across products is free and
    // the costing-order index serves the read. Per warehouse only each
    // key's own order matters, so the rows come key after key exactly as
    // that index holds them and the server sorts nothing; company-wide a
    // product's warehouses interleave by date, sorted product by product.
    // Only what the replay reads is selected.
    auto recost_sql = [](std::string_view keys) {
        auto eff = db::effective_movement_sql("m");
        return "SELECT m.product_id, m.warehouse_id, " + eff.direction + ", " + eff.quantity +
               ", m.unit_cost, COALESCE(m.ref_type, ''), m.doc_date"
               " FROM inventory_movements m WHERE m.product_id = ANY($1) AND COALESCE(m.lot_serial, '') = ''"
               " ORDER BY " +
               std::string(keys) + db::stored_movement_order_sql("m");
    };
    // Both texts start their order with the product, which the product-by-product replay below
    // depends on. They are static, so each is built once, and the cost scope picks one per call.
    static const std::string company_sql = recost_sql("m.product_id, ");
    static const std::string warehouse_sql = recost_sql("m.product_id, m.warehouse_id, ");
    const std::string& sql = company ? company_sql : warehouse_sql;
    // Only one kind of anchor is read: with company-wide costing the per-key map stays empty,
    // otherwise the company pointer handed to the replay is null.
    std::optional<CompanyAnchors> company_anchors;
    db::AllPeriodAnchors anchors;
    if (company)
        company_anchors = all_company_anchors(db);
    else
        anchors = db::all_period_anchors(db);
    // The query selects by product and so also returns warehouses nobody asked for; this set
    // filters them out again in the per-warehouse case.
    std::unordered_set<checks::LotKey> wanted;
    for (const auto& [product, warehouse] : pairs) wanted.insert({product, warehouse, ""});
    std::vector<std::string> ids, ps, ws, ls, averaged;
    std::vector<double> qs, cs, averages;
    // One read of the ledger for every product, folded product by
    // product as its rows arrive: a product's figures depend on its own
    // rows only, so replaying each product alone gives what one replay of
    // them all gives, with only one product's history held as replay rows.
    std::vector<ReplayMovement> ledger;
    // Replays the movements gathered for one product, adds its rows to the output arrays and
    // empties the buffer for the next. Calling it with nothing gathered does no harm, which covers
    // a query without rows.
    auto replay_product = [&] {
        if (ledger.empty()) return;
        const std::string* last_product = nullptr;
        for (const auto& row : rebuild_positions(ledger, anchors, company_anchors ? &*company_anchors : nullptr)) {
            if (!row.key.lot.empty()) continue;
            if (company) {
                // All of a product's rows carry the same company average, so it is recorded once,
                // at the first row. The pointer refers into the replay result, which the range-for
                // keeps alive until the loop ends.
                if (!last_product || *last_product != row.key.product_id) {
                    averaged.push_back(row.key.product_id);
                    averages.push_back(row.position.avg_cost);
                    last_product = &row.key.product_id;
                }
            } else if (!wanted.contains(row.key)) {
                continue;
            }
            ids.push_back(core::new_ulid());
            ps.push_back(row.key.product_id);
            ws.push_back(row.key.warehouse_id);
            ls.push_back("");
            qs.push_back(row.position.quantity);
            cs.push_back(row.position.avg_cost);
        }
        ledger.clear();
    };
    for (const auto& r : db.query(db::NamedStatement::shaped("cost_replay.recost_lotless_rows", sql), products)) {
        std::string product = r.get<std::string>(0);
        // The check must come before the new row is appended, or that row would join the previous
        // product's replay. For rows A, A, B the arrival of B replays the two A rows, and B then
        // starts an empty buffer.
        if (!ledger.empty() && ledger.back().product_id != product) replay_product();
        ReplayMovement& m = ledger.emplace_back();
        m.product_id = std::move(product);
        m.warehouse_id = r.get<std::string>(1);
        m.eff_type = r.get<std::string>(2);
        m.eff_qty = r.get<double>(3);
        m.unit_cost = r.get<double>(4);
        m.ref_type = r.get<std::string>(5);
        m.doc_date = r.get<std::int64_t>(6);
    }
    // The last product has no following row to trigger its replay, so it is flushed here.
    replay_product();
    // Company-wide: the average reaches the product's lot-less rows of
    // warehouses without movements too, as the one-key recompute writes it.
    detail::write_costs(
        db,
        db::NamedStatement{"cost_replay.set_company_avg_costs",
                           "UPDATE inventory i SET avg_cost = u.c FROM unnest($1::text[], $2::float8[]) AS u(p, c)"
                           " WHERE i.product_id = u.p AND COALESCE(i.lot_serial, '') = ''"},
        averaged, averages);
    // The output is written only after the ledger has been read to its end, and the arrays stay in
    // step because each kept row pushes to all six.
    upsert_positions(db, ids, ps, ws, ls, qs, cs);
}

// Returns one list per pair, where list i belongs to products[i] and warehouses[i]; the two
// vectors must therefore be of equal length. The date test is strict, so a movement dated exactly
// at the start is left to the starting state.
std::vector<std::vector<db::LedgerRow>> lotless_rows_after(db::Session& db, std::int64_t after,
                                                           const std::vector<std::string>& products,
                                                           const std::vector<std::string>& warehouses) {
    // Each pair's lot-less rows after the start: a range of the costing-order
    // index, read in its order and numbered in it, so only those rows are
    // read (not the product's other warehouses) and the server sorts nothing.
    static const std::string sql = [] {
        auto eff = db::effective_movement_sql("m");
        return "SELECT k.n, x.rn, x.d, x.t, x.q, x.c FROM unnest($1::TEXT[], $2::TEXT[]) WITH ORDINALITY AS k(p, w, n)"
               " CROSS JOIN LATERAL (SELECT row_number() OVER (ORDER BY " +
               db::stored_movement_order_sql("m") + ") AS rn, m.doc_date AS d, " + eff.direction + " AS t, " +
               eff.quantity +
               " AS q, m.unit_cost AS c FROM inventory_movements m WHERE m.product_id = k.p AND m.warehouse_id = k.w"
               " AND COALESCE(m.lot_serial, '') = '' AND m.doc_date > $3) x";
    }();
    // Sized up front so that a pair with no later movements still has its own, empty list.
    std::vector<std::vector<db::LedgerRow>> rows(products.size());
    if (products.empty()) return rows;
    for (const auto& r :
         db.query(db::NamedStatement{"cost_replay.lotless_rows_after", sql}, products, warehouses, after)) {
        // Ordinality counts pairs from 1, the vector from 0.
        auto& key_rows = rows[static_cast<std::size_t>(r.get<std::int64_t>(0) - 1)];
        const auto at = static_cast<std::size_t>(r.get<std::int64_t>(1) - 1);
        // The outer query has no ORDER BY, so rows are placed by their number and not by arrival.
        // If number 3 came first, the list would grow to three slots and the first two would be
        // filled when their rows arrive.
        if (key_rows.size() <= at) key_rows.resize(at + 1);
        key_rows[at] = {r.get<std::int64_t>(2), r.get<std::string>(3), r.get<double>(4), r.get<double>(5)};
    }
    return rows;
}

// Pairs that carry a starting state replay only the movements after it; pairs without one are
// recalculated from their whole history. The cost scope is consulted only for the latter, so a
// pair with a state is costed from its own warehouse's rows.
void recompute_lotless_costs_after(db::Session& db, std::int64_t after, const std::vector<LotlessStart>& pairs,
                                   const LotlessRowsRead& read, const db::AllPeriodAnchors* held_anchors) {
    std::vector<std::pair<std::string, std::string>> whole;
    std::vector<const LotlessStart*> from;
    std::vector<std::string> products, warehouses;
    for (const auto& p : pairs) {
        if (!p.state) {
            whole.emplace_back(p.product_id, p.warehouse_id);
            continue;
        }
        // The pointers refer into the caller's vector, and from, products and warehouses share one
        // index for the rest of the method.
        from.push_back(&p);
        products.push_back(p.product_id);
        warehouses.push_back(p.warehouse_id);
    }
    recompute_lotless_costs(db, whole);
    if (from.empty()) return;
    // A caller may supply its own way to read the rows, which must return one list per pair in the
    // order passed.
    const std::vector<std::vector<db::LedgerRow>> rows =
        read ? read(products, warehouses) : lotless_rows_after(db, after, products, warehouses);
    // Results are matched by index alone, so a list count that differs from the pairs would pair
    // rows with the wrong state or run past the end.
    if (rows.size() != from.size()) throw core::Failure("recompute_lotless_costs_after: rows for another set of pairs");
    // Anchors the caller already holds save a read. The local map is a named object so that the
    // reference below stays valid either way.
    const db::AllPeriodAnchors read_anchors = held_anchors ? db::AllPeriodAnchors{} : db::all_period_anchors(db);
    const db::AllPeriodAnchors& anchors = held_anchors ? *held_anchors : read_anchors;
    const std::vector<db::PeriodAnchor> none;
    std::vector<std::string> ids, ls;
    std::vector<double> qs, cs;
    for (std::size_t i = 0; i < from.size(); ++i) {
        auto a = anchors.find(db::StockPositionKey{products[i], warehouses[i], ""});
        // Continues from the stored state instead of from zero. A key without anchors uses the
        // shared empty list.
        const Position p = replay_key_after(*from[i]->state, after, rows[i], a == anchors.end() ? none : a->second);
        ids.push_back(core::new_ulid());
        ls.emplace_back();
        qs.push_back(p.quantity);
        cs.push_back(p.avg_cost);
    }
    upsert_positions(db, ids, products, warehouses, ls, qs, cs);
}

// Sorts the keys into two routes: lot-less keys under company-wide costing are grouped by product
// so each product is replayed once, and the rest go to replay_keys_from_marks.
void recompute_stock_costs(db::Session& db, const std::unordered_set<checks::LotKey>& keys) {
    if (keys.empty()) return;
    // One read of the scope for the whole write, not one per key.
    const bool company = shop_settings::company_cost_scope(db);
    std::vector<checks::LotKey> marked;
    std::map<std::string, std::vector<std::string>> company_products;
    for (const auto& key : keys) {
        // Lots made only of whitespace become the empty lot, so keys that differed in the incoming
        // set can now be equal. The duplicates are removed after sorting.
        std::string lot = core::is_blank(key.lot) ? std::string() : key.lot;
        if (company && lot.empty())
            company_products[key.product_id].push_back(key.warehouse_id);
        else
            marked.push_back({key.product_id, key.warehouse_id, std::move(lot)});
    }
    std::sort(marked.begin(), marked.end());
    marked.erase(std::unique(marked.begin(), marked.end()), marked.end());
    replay_keys_from_marks(db, marked);
    for (auto& [product, warehouses] : company_products) {
        // Sorting makes the order independent of the hash set's iteration, and removing duplicates
        // keeps the batched upsert from meeting a warehouse twice.
        std::sort(warehouses.begin(), warehouses.end());
        warehouses.erase(std::unique(warehouses.begin(), warehouses.end()), warehouses.end());
        recompute_company_warehouses(db, product, warehouses);
    }
}

namespace detail {

// Loads the movements of the selected products, lots included, in replay order. No product filter
// means the whole ledger.
std::vector<ReplayMovement> load_replay_ledger(db::Session& db, const ProductFilter& products) {
    static const std::string sql = [] {
        auto eff = db::effective_movement_sql("m");
        return "SELECT m.id, m.product_id, m.warehouse_id, COALESCE(m.lot_serial, '') AS lot, m.movement_type AS "
               "raw_type, " +
               eff.direction + " AS eff_type, " + eff.quantity +
               " AS eff_qty, m.unit_cost, COALESCE(m.ref_type, '') AS ref_type, COALESCE(m.ref_id, '') AS ref_id, " +
               db::movement_date_sql("m") +
               " AS doc_date FROM inventory_movements m WHERE ($1::TEXT[] IS NULL OR m.product_id = ANY($1)) ORDER "
               "BY " +
               db::movement_order_sql("m");
    }();
    auto rows = db.query(db::NamedStatement{"cost_replay.replay_ledger", sql}, products);
    std::vector<ReplayMovement> out;
    out.reserve(rows.size());
    for (const auto& r : rows) {
        // The struct is filled by position, so the SELECT columns, these reads and the fields of
        // ReplayMovement must keep the same order.
        out.push_back({r.get<std::string>(0), r.get<std::string>(1), r.get<std::string>(2), r.get<std::string>(3),
                       r.get<std::string>(4), r.get<std::string>(5), r.get<double>(6), r.get<double>(7),
                       r.get<std::string>(8), r.get<std::string>(9), r.get<std::int64_t>(10)});
    }
    return out;
}

// Maps each stored key to its position. A key missing from the map has no row, which the rebuild
// tells apart from a row holding zeros.
std::unordered_map<checks::LotKey, Position> read_inventory(db::Session& db, const ProductFilter& products) {
    auto rows = db.query(kInventoryRows, products);
    std::unordered_map<checks::LotKey, Position> out;
    out.reserve(rows.size());
    for (const auto& r : rows)
        out.emplace(checks::LotKey{r.get<std::string>(0), r.get<std::string>(1), r.get<std::string>(2)},
                    Position{r.get<double>(3), r.get<double>(4)});
    return out;
}

// The statement must take the ids as $1 and the costs as $2. Both vectors need the same length,
// since the batch bounds come from the ids alone.
void write_costs(db::Session& db, const db::NamedStatement& update_sql, const std::vector<std::string>& ids,
                 const std::vector<double>& costs) {
    for (std::size_t at = 0; at < ids.size(); at += kBatchRows) {
        std::size_t end = std::min(ids.size(), at + kBatchRows);
        std::vector<std::string> batch_ids(ids.begin() + static_cast<std::ptrdiff_t>(at),
                                           ids.begin() + static_cast<std::ptrdiff_t>(end));
        std::vector<double> batch_costs(costs.begin() + static_cast<std::ptrdiff_t>(at),
                                        costs.begin() + static_cast<std::ptrdiff_t>(end));
        db.exec(update_sql, batch_ids, batch_costs);
    }
}

// Replays the ledger, compares the result with the stored rows, writes the differences and removes
// orphans. The filter must match the one the ledger was loaded with: a narrower one would make
// existing rows look absent in the comparison.
RebuildSummary rebuild_from_ledger(db::Session& db, const std::vector<ReplayMovement>& ledger,
                                   const db::AllPeriodAnchors& anchors, const CompanyAnchors* company,
                                   const ProductFilter& products) {
    std::vector<RebuiltRow> rows = rebuild_positions(ledger, anchors, company);
    // Read before the writes, so the summary compares against the values from before the rebuild.
    auto stored = read_inventory(db, products);

    RebuildSummary summary;
    summary.keys_scanned = static_cast<std::int64_t>(rows.size());
    // Keys are visited in key order. Under company-wide costing the first
    // lot-less key of a product writes the company average to every lot-less
    // row of the product, so the keys after it see that average as their old
    // value: only the first can report the average's change.
    const std::string* synced_product = nullptr;
    std::vector<std::string> ids, ps, ws, ls;
    std::vector<double> qs, cs;
    for (const auto& row : rows) {
        const auto& key = row.key;
        auto found = stored.find(key);
        // A missing row counts as a default position, so a new key reports its full quantity and
        // cost as change.
        Position old = found == stored.end() ? Position{} : found->second;
        if (company && key.lot.empty()) {
            // With stored averages of 100 in two warehouses and a new average of 110, the first
            // key reports 10 and the second nothing, so the total is 10 and not 20. Only the local
            // copy is adjusted; the second row is still written, because the equality test below
            // uses the stored value.
            if (synced_product && *synced_product == key.product_id) {
                if (found != stored.end()) old.avg_cost = row.position.avg_cost;
            } else {
                synced_product = &key.product_id;
            }
        }
        double d = std::fabs(row.position.avg_cost - old.avg_cost);
        // Either difference marks the row as changed. A cost difference of 0.004 alone is not
        // reported, yet the row is still written since it is not exactly equal.
        if (d > kAvgChanged || std::fabs(row.position.quantity - old.quantity) > kQtyChanged) {
            ++summary.rows_changed;
            summary.total_abs_cost_diff += d;
            if (summary.details.size() < kDetailCap)
                summary.details.push_back({key.product_id, key.warehouse_id, key.lot, old.avg_cost,
                                           row.position.avg_cost, old.quantity, row.position.quantity});
        }
        // A row already holding exactly these values is left alone.
        if (found != stored.end() && found->second == row.position) continue;
        ids.push_back(core::new_ulid());
        ps.push_back(key.product_id);
        ws.push_back(key.warehouse_id);
        ls.push_back(key.lot);
        qs.push_back(row.position.quantity);
        cs.push_back(row.position.avg_cost);
    }
    upsert_positions(db, ids, ps, ws, ls, qs, cs);
    // Covers keys the replay could not produce because they have no movements. The statement's
    // result is reported as the number of rows removed.
    summary.orphans_removed = db.exec(kOrphanSql, products);
    return summary;
}

}  // namespace detail

// Rebuilds the stock rows of the given products, or of all products when no list is given, and
// returns the summary of changes.
RebuildSummary rebuild_inventory_from_movements(db::Session& db,
                                                const std::optional<std::vector<std::string>>& product_ids) {
    auto ledger = detail::load_replay_ledger(db, product_ids);
    // The per-key anchors are loaded even with company-wide costing, because this ledger includes
    // lots, which are not costed through the company average.
    auto anchors = db::all_period_anchors(db);
    std::optional<CompanyAnchors> company;
    if (shop_settings::company_cost_scope(db)) company = all_company_anchors(db);
    return detail::rebuild_from_ledger(db, ledger, anchors, company ? &*company : nullptr, product_ids);
}

}  // namespace mervane::cost_replay
