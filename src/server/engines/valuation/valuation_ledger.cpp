#include "engines/valuation/valuation_ledger.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <future>
#include <limits>
#include <numeric>
#include <string_view>
#include <unordered_set>

#include "platform/core/app_error.hpp"
#include "platform/core/failure.hpp"
#include "platform/core/report_values.hpp"
#include "platform/db/inventory_ledger.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/db/side_read.hpp"
#include "engines/cost_replay/position_replay.hpp"

namespace mervane::valuation {
namespace {

constexpr db::NamedStatement kCloseLedgerRows{"valuation.close_ledger_rows", "CLOSE valuation_ledger_rows"};
constexpr db::NamedStatement kNoWriteYet{"valuation.no_write_yet", "SELECT pg_current_xact_id_if_assigned() IS NULL"};
constexpr db::NamedStatement kLedgerProducts{
    "valuation.ledger_products", "SELECT id::TEXT AS id, code::TEXT AS code, name::TEXT AS name, unit::TEXT AS unit "
                                 "FROM products"};
constexpr db::NamedStatement kLedgerWarehouses{"valuation.ledger_warehouses",
                                               "SELECT id::TEXT AS id, name::TEXT AS name FROM warehouses"};

constexpr std::size_t kLedgerFetchRows = 20'000;

}  // namespace

// The movements up to the cut-off, product by product, each product's rows in
// the replay order over the stored date. Only the relative order of one
// product's rows matters downstream: inside a stock key it is the key's
// replay order, and the company-wide walk of a product compares the rows of
// its warehouses by it. The costing-order index hands the rows over product by
// product already, so the server sorts each product's few rows, never the
// whole ledger.
std::string valuation_ledger_sql(const ValuationLedgerFilter& filter, bool stale_products, bool byte_order,
                                 bool product_range, bool sorted_here) {
    auto eff = db::effective_movement_sql("m");
    // $2: rows up to it are left to the opening checkpoints; $3..$4: rows in
    // that span are left to the closing checkpoints.
    std::string spans = "($2::BIGINT IS NULL OR m.doc_date > $2) AND ($3::BIGINT IS NULL OR m.doc_date < $3 OR "
                        "m.doc_date > $4::BIGINT)";
    int next = 5;
    std::string where;
    if (filter.product_id) where += " AND m.product_id = $" + std::to_string(next++);
    if (filter.warehouse_id) where += " AND m.warehouse_id = $" + std::to_string(next++);
    if (filter.products) where += " AND m.product_id = ANY($" + std::to_string(next++) + "::TEXT[])";
    // Products the sets lack are read whole.
    if (stale_products) spans = "(m.product_id = ANY($" + std::to_string(next++) + "::TEXT[]) OR (" + spans + "))";
    if (product_range) {
        // Compared as the rows are sorted.
        const std::string product = byte_order ? "m.product_id COLLATE \"C\"" : "m.product_id";
        const std::string lo = std::to_string(next++), hi = std::to_string(next++);
        where += " AND ($" + lo + "::TEXT IS NULL OR " + product + " >= $" + lo + ") AND ($" + hi +
                 "::TEXT IS NULL OR " + product + " < $" + hi + ")";
    }
    where = " WHERE m.doc_date <= $1 AND " + spans + where;
    if (filter.lotless_only) where += " AND COALESCE(m.lot_serial, '') = ''";
    std::string columns =
        "SELECT m.product_id::TEXT, m.warehouse_id::TEXT, COALESCE(m.lot_serial, '')::TEXT AS lot, (" + eff.direction +
        ")::TEXT AS movement_type, (" + eff.quantity +
        ")::FLOAT8 AS quantity, m.unit_cost::FLOAT8, m.doc_date::BIGINT AS doc_date,"
        " COALESCE(m.ref_type, '')::TEXT AS ref_type";
    // The keys of the stored order after the date, as it compares them
    // (stored_movement_order_sql): the caller sorts by them.
    if (sorted_here)
        return columns + ", COALESCE(m.ref_id, '')::TEXT, (CASE WHEN " + db::reversal_test_sql("m") +
               " THEN 1 ELSE 0 END)::INT4, (CASE WHEN m.movement_type = 'in' THEN 1 ELSE 0 END)::INT4,"
               " m.created_at::BIGINT, m.id::TEXT FROM inventory_movements m" +
               where;
    return columns + " FROM inventory_movements m" + where +
           (byte_order ? " ORDER BY m.product_id COLLATE \"C\", " + db::stored_movement_byte_order_sql("m")
                       : " ORDER BY m.product_id, " + db::stored_movement_order_sql("m"));
}

namespace {

struct LedgerKeyIds {
    LedgerName product, warehouse, lot;
    bool operator==(const LedgerKeyIds&) const = default;
};

template <class T> T ledger_cell(const db::Row& row, int col, T fallback) {
    if (row.is_null(col)) return fallback;
    try {
        return row.get<T>(col);
    } catch (...) {
        return fallback;
    }
}

}  // namespace

ValuationLedger::ValuationLedger() { intern(""); }

LedgerName ValuationLedger::intern(std::string_view text) {
    auto found = index_.find(text);
    if (found != index_.end()) return found->second;
    auto id = static_cast<LedgerName>(names_.size());
    names_.emplace_back(text);
    index_.emplace(names_.back(), id);
    return id;
}

std::optional<LedgerName> ValuationLedger::find(std::string_view text) const {
    auto found = index_.find(text);
    if (found == index_.end()) return std::nullopt;
    return found->second;
}

std::string movement_doc_date_expr() { return "m.doc_date"; }

namespace {

bool checkpoint_in_filter(const StockCheckpoint& c, const ValuationLedgerFilter& filter) {
    if (filter.product_id && c.product_id != *filter.product_id) return false;
    if (filter.products && !std::binary_search(filter.products->begin(), filter.products->end(), c.product_id))
        return false;
    if (filter.warehouse_id && c.warehouse_id != *filter.warehouse_id) return false;
    return !filter.lotless_only || c.lot.empty();
}

std::optional<LedgerCheckpoints> filtered_checkpoints(const std::optional<LedgerCheckpoints>& all,
                                                      const ValuationLedgerFilter& filter) {
    if (!all) return std::nullopt;
    LedgerCheckpoints out{all->at, {}, {}};
    for (const auto& c : all->rows)
        if (checkpoint_in_filter(c, filter)) out.rows.push_back(c);
    for (const auto& p : all->stale)
        if ((!filter.product_id || p == *filter.product_id) &&
            (!filter.products || std::binary_search(filter.products->begin(), filter.products->end(), p)))
            out.stale.push_back(p);
    return out;
}

// The products either set lacks, sorted and once each.
std::vector<std::string> stale_products_of(const LedgerStart& start, bool gap) {
    std::vector<std::string> out;
    if (start.opening) out = start.opening->stale;
    if (gap) out.insert(out.end(), start.closing->stale.begin(), start.closing->stale.end());
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace

namespace {

ValuationLedgerRow ledger_row(const db::Row& r, ValuationLedger& names) {
    ValuationLedgerRow row;
    row.product = names.intern(ledger_cell<std::string>(r, 0, ""));
    row.warehouse = names.intern(ledger_cell<std::string>(r, 1, ""));
    row.lot = names.intern(ledger_cell<std::string>(r, 2, ""));
    row.is_in = ledger_cell<std::string>(r, 3, "") == "in";
    row.quantity = ledger_cell<double>(r, 4, 0.0);
    row.unit_cost = ledger_cell<double>(r, 5, 0.0);
    row.doc_date = ledger_cell<std::int64_t>(r, 6, 0);
    row.is_transfer = cost_replay::is_transfer_ref_type(ledger_cell<std::string>(r, 7, ""));
    return row;
}

// The keys of the stored order after the date of the rows a read sorts
// here (valuation_ledger_sql with `sorted_here`), kept beside the rows
// until they are sorted; the two texts of all rows in one buffer.
class StoredOrderKeys {
public:
    void add(const db::Row& r) {
        Key k;
        k.ref = text_at(ledger_cell<std::string>(r, 8, ""));
        k.reversal = ledger_cell<std::int32_t>(r, 9, 0) != 0;
        k.stored_in = ledger_cell<std::int32_t>(r, 10, 0) != 0;
        k.created_at = ledger_cell<std::int64_t>(r, 11, 0);
        k.id = text_at(ledger_cell<std::string>(r, 12, ""));
        keys_.push_back(k);
    }

    // Puts rows[first..] (one a key, in the order the keys came, their
    // names numbered in `by`) in the order the server's sort gives:
    // product, then the stored order, the texts byte by byte as the
    // cluster's collation compares them. Their names are then numbered in
    // `names` by first appearance in that order, as a sorted read numbers
    // them.
    void sort(std::vector<ValuationLedgerRow>& rows, std::size_t first, const ValuationLedger& by,
              ValuationLedger& names) const {
        // Products by their text's rank: a product's rows are together, in
        // byte order of the products as the server's sort puts them.
        std::vector<LedgerName> by_text(by.name_count());
        std::iota(by_text.begin(), by_text.end(), LedgerName{0});
        std::sort(by_text.begin(), by_text.end(), [&](LedgerName a, LedgerName b) { return by.name(a) < by.name(b); });
        std::vector<std::uint32_t> rank(by_text.size());
        for (std::uint32_t i = 0; i < by_text.size(); ++i) rank[by_text[i]] = i;
        std::vector<std::uint32_t> order(keys_.size());
        std::iota(order.begin(), order.end(), 0U);
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            const ValuationLedgerRow& x = rows[first + a];
            const ValuationLedgerRow& y = rows[first + b];
            if (x.product != y.product) return rank[x.product] < rank[y.product];
            if (x.doc_date != y.doc_date) return x.doc_date < y.doc_date;
            const Key& p = keys_[a];
            const Key& q = keys_[b];
            if (const int c = text(p.ref).compare(text(q.ref)); c != 0) return c < 0;
            if (p.reversal != q.reversal) return q.reversal;
            if (p.stored_in != q.stored_in) return q.stored_in;
            if (p.created_at != q.created_at) return p.created_at < q.created_at;
            return text(p.id) < text(q.id);
        });
        std::vector<ValuationLedgerRow> sorted;
        sorted.reserve(order.size());
        for (const auto i : order) {
            ValuationLedgerRow row = rows[first + i];
            row.product = names.intern(by.name(row.product));
            row.warehouse = names.intern(by.name(row.warehouse));
            row.lot = names.intern(by.name(row.lot));
            sorted.push_back(row);
        }
        std::copy(sorted.begin(), sorted.end(), rows.begin() + static_cast<std::ptrdiff_t>(first));
    }

private:
    struct Text {
        std::size_t at = 0, size = 0;
    };
    struct Key {
        Text ref, id;
        std::int64_t created_at = 0;
        bool reversal = false, stored_in = false;
    };
    Text text_at(const std::string& t) {
        Text out{texts_.size(), t.size()};
        texts_ += t;
        return out;
    }
    // std::string_view compares as unsigned bytes, as memcmp and the "C" collation do.
    std::string_view text(Text t) const { return std::string_view(texts_).substr(t.at, t.size); }

    std::string texts_;
    std::vector<Key> keys_;
};

// The rows of the cursor declared for `sql`, each row's names interned in
// `names` (the ledger's own table, or one of a read beside it), in the
// order the cursor hands them over. `at_once`: one statement instead, for a
// read of a month or two, which the server then sorts on parallel workers
// (it never plans a cursor's read for them: the month's read of a close,
// 370,000 rows at ten years, took 2 s alone in the cursor's first fetch and
// 0.7 s so).
void fetch_ledger_rows(db::Tx& tx, const std::string& sql, const db::ParamList& params, ValuationLedger& names,
                       std::vector<ValuationLedgerRow>& arrived, bool at_once = false, bool sorted_here = false) {
    const std::size_t first = arrived.size();
    // Rows sorted here take their names' numbers once sorted.
    StoredOrderKeys keys;
    ValuationLedger read_names;
    auto take = [&](const db::Row& r) {
        arrived.push_back(ledger_row(r, sorted_here ? read_names : names));
        if (sorted_here) keys.add(r);
    };
    // The spans left to checkpoints decide which index serves: planned
    // once for any values, the read scans every movement to return the
    // few after the last month end. Planned for the values at hand, it
    // reads that tail by date.
    tx.exec("SET LOCAL plan_cache_mode = force_custom_plan");
    if (at_once) {
        const db::Result rows = tx.run(db::NamedStatement::shaped("valuation.ledger_rows", sql), params);
        arrived.reserve(arrived.size() + rows.size());
        for (const auto& r : rows) take(r);
        if (sorted_here) keys.sort(arrived, first, read_names, names);
        return;
    }
    // Every row of the cursor is fetched: planned for its first rows (the
    // cursor default), the tail read walks the whole costing-order index
    // for the sake of handing its first rows over unsorted, 0.5-5 s for
    // a few rows after the last month end.
    tx.exec("SET LOCAL cursor_tuple_fraction = 1");
    tx.run(db::NamedStatement::shaped("valuation.declare_ledger_rows",
                                      "DECLARE valuation_ledger_rows NO SCROLL CURSOR FOR " + sql),
           params);
    const std::string fetch = "FETCH " + std::to_string(kLedgerFetchRows) + " FROM valuation_ledger_rows";
    for (;;) {
        db::Result batch = tx.query(db::NamedStatement{"valuation.fetch_ledger_rows", fetch});
        for (const auto& r : batch) take(r);
        if (batch.size() < kLedgerFetchRows) break;
    }
    tx.exec(kCloseLedgerRows);
    if (sorted_here) keys.sort(arrived, first, read_names, names);
}

constexpr std::size_t kSideRanges = 3;

// A read of every key is millions of rows at ten years (the sets made again
// after an old month is closed under the monthly average, or the year's
// summary read around them: ~4 M rows each, ~5-9 s on the server and as long
// again to take them in). Split by product: the first range is read here
// while the others are read at once, each on a connection that is free now,
// all in this transaction's snapshot. Each range is the read's own
// statement (valuation_ledger_sql without a filter, with `stale_products`
// and `byte_order`) with two parameters more, the range's bounds, compared
// in the order it sorts products in; each range comes in the read's order (product
// first) and holds the products between its bounds, so put one after the
// other they are that read's rows in its order, and their names are
// numbered here as it numbers them (by first appearance). Only for a
// transaction that has written nothing yet: the other connections would not
// see its rows. False: nothing was read (no connection free, or nothing to
// split), and the caller reads alone.
bool fetch_split(db::Pool& pool, db::Tx& tx, bool stale_products, bool byte_order, bool sorted_here,
                 const db::ParamList& params, ValuationLedger& ledger, std::vector<ValuationLedgerRow>& arrived) {
    if (!tx.query_one(kNoWriteYet).get<bool>(0)) return false;
    std::vector<db::Conn> sides = db::free_connections(pool, kSideRanges);
    if (sides.empty()) return false;
    // Bounds that share the products out evenly, in the order the read
    // compares them in (every movement's product is one of them).
    std::vector<std::string> bounds;
    for (const auto& r : tx.query(
             db::NamedStatement::shaped(
                 "valuation.product_bounds",
                 byte_order ? "SELECT MIN(id COLLATE \"C\") FROM (SELECT id, ntile($1) OVER (ORDER BY id COLLATE"
                              " \"C\") AS part FROM products) p GROUP BY part ORDER BY 1 OFFSET 1"
                            : "SELECT MIN(id) FROM (SELECT id, ntile($1) OVER (ORDER BY id) AS part FROM products) p"
                              " GROUP BY part ORDER BY 1 OFFSET 1"),
             static_cast<std::int32_t>(sides.size() + 1)))
        bounds.push_back(r.get<std::string>(0));
    if (bounds.empty()) return false;
    sides.erase(sides.begin() + static_cast<std::ptrdiff_t>(bounds.size()), sides.end());
    const auto snapshot = db::export_snapshot(tx);
    if (!snapshot) return false;
    const std::string ranged_sql = valuation_ledger_sql({}, stale_products, byte_order, true, sorted_here);
    auto range_params = [&](std::size_t part) {
        db::ParamList p = params;
        p.add(part == 0 ? std::nullopt : std::optional<std::string>(bounds[part - 1]));
        p.add(part == bounds.size() ? std::nullopt : std::optional<std::string>(bounds[part]));
        return p;
    };
    struct Range {
        ValuationLedger names;
        std::vector<ValuationLedgerRow> rows;
    };
    std::vector<std::future<Range>> later;
    for (std::size_t part = 1; part <= bounds.size(); ++part)
        later.push_back(db::read_in_snapshot(
            std::move(sides[part - 1]), *snapshot, [p = range_params(part), &ranged_sql, sorted_here](db::Tx& side) {
                Range range;
                fetch_ledger_rows(side, ranged_sql, p, range.names, range.rows, false, sorted_here);
                return range;
            }));
    fetch_ledger_rows(tx, ranged_sql, range_params(0), ledger, arrived, false, sorted_here);
    for (auto& f : later) {
        Range range = f.get();
        std::vector<LedgerName> renamed(range.names.name_count());
        for (std::size_t id = 0; id < renamed.size(); ++id)
            renamed[id] = ledger.intern(range.names.name(static_cast<LedgerName>(id)));
        arrived.reserve(arrived.size() + range.rows.size());
        for (auto& row : range.rows) {
            row.product = renamed[row.product];
            row.warehouse = renamed[row.warehouse];
            row.lot = renamed[row.lot];
            arrived.push_back(row);
        }
    }
    return true;
}

// The read of load_valuation_ledger; `before_placing` (no filter) may fill
// in the sets' rows of `start` once the movements are read.
ValuationLedger load_ledger(db::Tx& tx, const ValuationLedgerFilter& filter, std::int64_t cutoff,
                            const LedgerStart& start, const std::function<void()>& before_placing,
                            db::Pool* side_pool = nullptr, const LedgerReadWays& ways = {}) {
    ValuationLedger ledger;
    std::vector<ValuationLedgerRow> arrived;  // replay order of each product's rows
    const bool gap = start.closing && start.closing->at >= start.from;
    // Without a filter every checkpoint is kept: the sets are not copied.
    const bool unfiltered = !filter.product_id && !filter.warehouse_id && !filter.lotless_only && !filter.products;
    const LedgerStart narrowed = unfiltered
                                     ? LedgerStart{}
                                     : LedgerStart{filtered_checkpoints(start.opening, filter), start.from,
                                                   gap ? filtered_checkpoints(start.closing, filter) : std::nullopt};
    const LedgerStart& kept = unfiltered ? start : narrowed;
    const std::vector<std::string> stale = stale_products_of(kept, gap);
    db::ParamList params;
    params.add(cutoff);
    params.add(start.opening ? std::optional<std::int64_t>(start.opening->at) : std::nullopt);
    params.add(gap ? std::optional<std::int64_t>(start.from) : std::nullopt);
    params.add(gap ? std::optional<std::int64_t>(start.closing->at) : std::nullopt);
    if (filter.product_id) params.add(*filter.product_id);
    if (filter.warehouse_id) params.add(*filter.warehouse_id);
    if (filter.products) params.add(*filter.products);
    if (!stale.empty()) params.add(stale);
    // The whole ledger comes in the costing index's order, each product's
    // rows finished by a small sort. A read from a set (a report over a
    // range around its month sets, a set made from the one before) is the
    // month or two after it: read by date in no order and sorted here. The
    // server's sort of those rows was most of the read (this month's
    // 400,000 movements at ten years: 1.6 s of 2 s on one connection, all
    // a report beside ten sellers gets), and it holds a connection the
    // sellers wait for.
    const bool around_sets = gap && start.from > std::numeric_limits<std::int64_t>::min();
    const bool sorted_here = unfiltered && (start.opening || gap);
    static const std::string plain_sql = valuation_ledger_sql({});
    const std::string sql = !unfiltered || !stale.empty() || sorted_here
                                ? valuation_ledger_sql(filter, !stale.empty(), around_sets, false, sorted_here)
                                : plain_sql;
    if (!unfiltered || !side_pool ||
        !fetch_split(*side_pool, tx, !stale.empty(), around_sets, sorted_here, params, ledger, arrived))
        fetch_ledger_rows(tx, sql, params, ledger, arrived, ways.at_once, sorted_here);
    for (std::size_t i = 0; i < arrived.size(); ++i) arrived[i].seq = static_cast<std::int64_t>(i) + 1;
    const db::AllPeriodAnchors read_anchors = ways.anchors ? db::AllPeriodAnchors{} : db::all_period_anchors(tx);
    if (before_placing) before_placing();
    place_ledger_rows(ledger, std::move(arrived), ways.anchors ? *ways.anchors : read_anchors, cutoff, kept);
    return ledger;
}

}  // namespace

ValuationLedger load_valuation_ledger(db::Tx& tx, const ValuationLedgerFilter& filter, std::int64_t cutoff,
                                      const LedgerStart& start, db::Pool* side_pool) {
    return load_ledger(tx, filter, cutoff, start, {}, side_pool);
}

ValuationLedger load_valuation_ledger(db::Tx& tx, const ValuationLedgerFilter& filter, std::int64_t cutoff,
                                      const LedgerStart& start, const LedgerReadWays& ways) {
    return load_ledger(tx, filter, cutoff, start, {}, nullptr, ways);
}

ValuationLedger load_valuation_ledger(db::Tx& tx, std::int64_t cutoff, LedgerStart start,
                                      const std::function<void(LedgerStart&)>& complete_rows, db::Pool* side_pool) {
    return load_ledger(
        tx, {}, cutoff, start, [&] { complete_rows(start); }, side_pool);
}

namespace {

// Keys of the rows and of the checkpoints; a key with checkpoints only
// still has its group. Names are small dense numbers and a product has
// few warehouses and lots: a key is found in its product's short sorted
// list, not by hashing hundreds of thousands of keys.
class LedgerKeyTable {
public:
    explicit LedgerKeyTable(std::size_t name_count) : of_product_(name_count) {}

    // The key's number, numbering it when it is new.
    std::uint32_t number(const LedgerKeyIds& ids) {
        if (ids.product >= of_product_.size()) of_product_.resize(std::size_t{ids.product} + 1);
        auto& list = of_product_[ids.product];
        const std::uint64_t place = place_of(ids.warehouse, ids.lot);
        auto at = std::lower_bound(list.begin(), list.end(), place,
                                   [](const auto& entry, std::uint64_t p) { return entry.first < p; });
        if (at != list.end() && at->first == place) return at->second;
        const auto k = static_cast<std::uint32_t>(keys_.size());
        keys_.push_back(ids);
        list.insert(at, {place, k});
        return k;
    }

    // The number of a key numbered before; none for a key never seen.
    std::optional<std::uint32_t> find(LedgerName product, LedgerName warehouse, LedgerName lot) const {
        if (product >= of_product_.size()) return std::nullopt;
        const auto& list = of_product_[product];
        const std::uint64_t place = place_of(warehouse, lot);
        auto at = std::lower_bound(list.begin(), list.end(), place,
                                   [](const auto& entry, std::uint64_t p) { return entry.first < p; });
        if (at != list.end() && at->first == place) return at->second;
        return std::nullopt;
    }

    const std::vector<LedgerKeyIds>& keys() const noexcept { return keys_; }

private:
    static std::uint64_t place_of(LedgerName warehouse, LedgerName lot) {
        return (std::uint64_t{warehouse} << 32) | lot;
    }

    std::vector<LedgerKeyIds> keys_;
    std::vector<std::vector<std::pair<std::uint64_t, std::uint32_t>>> of_product_;
};

// The dates the checkpoints stand for, and the products replayed whole.
struct CheckpointSpans {
    std::optional<std::int64_t> opening_at;
    std::optional<std::int64_t> closing_at;
    std::int64_t from = 0;
    std::int64_t cutoff = 0;
    // A product either set lacks is replayed from its first row, so its rows
    // stand in neither set: its checkpoints in the other set are left out too.
    std::unordered_set<LedgerName> stale;

    // Inside a checkpointed span: left to the checkpoint.
    bool covered(LedgerName product, std::int64_t d) const {
        if (stale.contains(product)) return false;
        return (opening_at && d <= *opening_at) || (closing_at && d >= from && d <= *closing_at);
    }
};

// Per key: the index into ledger.checkpoints of its opening and closing
// checkpoint, -1 for none.
using KeyCheckpoints = std::vector<std::pair<std::int32_t, std::int32_t>>;

void add_set_checkpoints(ValuationLedger& ledger, LedgerKeyTable& table, const CheckpointSpans& spans,
                         const std::optional<LedgerCheckpoints>& set, bool opening, KeyCheckpoints& key_checkpoints) {
    if (!set) return;
    ledger.checkpoints.reserve(ledger.checkpoints.size() + set->rows.size());
    for (const auto& c : set->rows) {
        const LedgerName product = ledger.intern(c.product_id);
        if (spans.stale.contains(product)) continue;
        const auto k = table.number({product, ledger.intern(c.warehouse_id), ledger.intern(c.lot)});
        if (k >= key_checkpoints.size()) key_checkpoints.resize(std::size_t{k} + 1, {-1, -1});
        (opening ? key_checkpoints[k].first : key_checkpoints[k].second) =
            static_cast<std::int32_t>(ledger.checkpoints.size());
        ledger.checkpoints.push_back(c);
    }
}

using KeyAnchors = std::unordered_map<std::uint32_t, const std::vector<db::PeriodAnchor>*>;

// The anchors by key number; a key none of whose names the ledger holds
// has no rows here.
KeyAnchors anchors_by_key(const ValuationLedger& ledger, const LedgerKeyTable& table,
                          const db::AllPeriodAnchors& anchors) {
    KeyAnchors key_anchors_of;
    for (const auto& [key, list] : anchors) {
        const auto product = ledger.find(key.product_id), warehouse = ledger.find(key.warehouse_id),
                   lot = ledger.find(key.lot);
        if (!product || !warehouse || !lot) continue;
        if (const auto k = table.find(*product, *warehouse, *lot)) key_anchors_of.emplace(*k, &list);
    }
    return key_anchors_of;
}

// The key numbers in byte order of (product, warehouse, lot), compared by
// each name's rank among the ledger's names.
std::vector<std::uint32_t> keys_in_name_order(const ValuationLedger& ledger, const std::vector<LedgerKeyIds>& keys) {
    std::vector<std::uint32_t> name_rank(ledger.name_count());
    {
        std::vector<LedgerName> by_text(ledger.name_count());
        std::iota(by_text.begin(), by_text.end(), LedgerName{0});
        std::sort(by_text.begin(), by_text.end(),
                  [&](LedgerName a, LedgerName b) { return ledger.name(a) < ledger.name(b); });
        for (std::uint32_t i = 0; i < by_text.size(); ++i) name_rank[by_text[i]] = i;
    }
    std::vector<std::uint32_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0U);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const auto& x = keys[a];
        const auto& y = keys[b];
        if (x.product != y.product) return name_rank[x.product] < name_rank[y.product];
        if (x.warehouse != y.warehouse) return name_rank[x.warehouse] < name_rank[y.warehouse];
        return name_rank[x.lot] < name_rank[y.lot];
    });
    return order;
}

// The arrived rows' indexes group by group: group g's rows are
// placed[first[g]] up to placed[first[g + 1]].
struct LedgerGroups {
    std::vector<std::size_t> first;
    std::vector<std::uint32_t> placed;
};

// A counting sort: it keeps each group's rows in the replay order they
// arrived in. `key_of` (arrived[i]'s key) is let go once used.
LedgerGroups group_arrived_rows(const std::vector<std::uint32_t>& order, std::vector<std::uint32_t> key_of) {
    LedgerGroups groups;
    groups.first.assign(order.size() + 1, 0);
    std::vector<std::size_t> count(order.size(), 0);
    for (auto k : key_of) ++count[k];
    std::vector<std::uint32_t> rank(order.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) rank[order[i]] = i;
    for (std::size_t i = 0; i < order.size(); ++i) groups.first[i + 1] = groups.first[i] + count[order[i]];
    std::vector<std::size_t> next(groups.first.begin(), groups.first.end() - 1);
    groups.placed.resize(key_of.size());
    for (std::uint32_t i = 0; i < key_of.size(); ++i) groups.placed[next[rank[key_of[i]]]++] = i;
    return groups;
}

// One key's rows in the ledger: its opening checkpoint, its rows outside the
// checkpointed spans with the anchors and the closing checkpoint placed
// among them by date, then the anchors and the closing checkpoint left. The
// key's rows are taken out of `arrived`.
void place_key_group(ValuationLedger& ledger, const CheckpointSpans& spans, const LedgerKeyIds& ids,
                     std::pair<std::int32_t, std::int32_t> cps, const std::vector<db::PeriodAnchor>* key_anchors,
                     std::vector<ValuationLedgerRow>& arrived, const std::uint32_t* rows_begin,
                     const std::uint32_t* rows_end) {
    auto emit_special = [&](std::int64_t date, std::optional<double> anchor_cost, std::int32_t checkpoint) {
        ValuationLedgerRow row;
        row.product = ids.product;
        row.warehouse = ids.warehouse;
        row.lot = ids.lot;
        row.doc_date = date;
        row.anchor_cost = anchor_cost;
        row.checkpoint = checkpoint;
        ledger.rows.push_back(row);
    };
    bool closing_placed = cps.second < 0;
    auto place_closing_before = [&](std::int64_t date) {
        if (!closing_placed && *spans.closing_at < date) {
            emit_special(*spans.closing_at, std::nullopt, cps.second);
            closing_placed = true;
        }
    };
    if (cps.first >= 0) emit_special(*spans.opening_at, std::nullopt, cps.first);
    std::size_t next_anchor = 0;
    // Anchors dated before `date` (all when none), each after the closing
    // checkpoint when dated after it.
    auto place_anchors_before = [&](std::optional<std::int64_t> date) {
        for (; key_anchors && next_anchor < key_anchors->size(); ++next_anchor) {
            const auto& a = (*key_anchors)[next_anchor];
            if (date && !(a.period_end < *date)) break;
            if (a.period_end > spans.cutoff || spans.covered(ids.product, a.period_end)) continue;
            place_closing_before(a.period_end);
            emit_special(a.period_end, a.avg_cost, -1);
        }
    };
    for (const std::uint32_t* at = rows_begin; at != rows_end; ++at) {
        auto& row = arrived[*at];
        if (spans.covered(row.product, row.doc_date)) continue;
        place_anchors_before(row.doc_date);
        place_closing_before(row.doc_date);
        ledger.rows.push_back(row);
    }
    place_anchors_before(std::nullopt);
    if (!closing_placed) emit_special(*spans.closing_at, std::nullopt, cps.second);
}

}  // namespace

void place_ledger_rows(ValuationLedger& ledger, std::vector<ValuationLedgerRow> arrived,
                       const db::AllPeriodAnchors& anchors, std::int64_t cutoff, const LedgerStart& start) {
    const bool gap = start.closing && start.closing->at >= start.from;
    CheckpointSpans spans;
    spans.opening_at = start.opening ? std::optional<std::int64_t>(start.opening->at) : std::nullopt;
    spans.closing_at = gap ? std::optional<std::int64_t>(start.closing->at) : std::nullopt;
    spans.from = start.from;
    spans.cutoff = cutoff;
    for (const auto& p : stale_products_of(start, gap)) spans.stale.insert(ledger.intern(p));

    LedgerKeyTable table(ledger.name_count());
    std::vector<std::uint32_t> key_of;  // arrived[i]'s key
    key_of.reserve(arrived.size());
    for (const auto& row : arrived) key_of.push_back(table.number({row.product, row.warehouse, row.lot}));
    KeyCheckpoints key_checkpoints;
    add_set_checkpoints(ledger, table, spans, start.opening, true, key_checkpoints);
    if (gap) add_set_checkpoints(ledger, table, spans, start.closing, false, key_checkpoints);
    const std::vector<LedgerKeyIds>& keys = table.keys();
    key_checkpoints.resize(keys.size(), {-1, -1});
    const KeyAnchors key_anchors_of = anchors_by_key(ledger, table, anchors);

    const std::vector<std::uint32_t> order = keys_in_name_order(ledger, keys);
    const LedgerGroups groups = group_arrived_rows(order, std::move(key_of));
    ledger.rows.reserve(arrived.size() + ledger.checkpoints.size());
    for (std::size_t g = 0; g < order.size(); ++g) {
        const std::vector<db::PeriodAnchor>* key_anchors = nullptr;
        if (auto found = key_anchors_of.find(order[g]); found != key_anchors_of.end()) key_anchors = found->second;
        place_key_group(ledger, spans, keys[order[g]], key_checkpoints[order[g]], key_anchors, arrived,
                        groups.placed.data() + groups.first[g], groups.placed.data() + groups.first[g + 1]);
    }
}

void add_month_end_anchors(ValuationLedger& ledger, std::int64_t at, const db::AllPeriodAnchors& anchors) {
    std::vector<ValuationLedgerRow> rows;
    rows.reserve(ledger.rows.size() + ledger.rows.size() / 4);
    for (std::size_t i = 0; i < ledger.rows.size(); ++i) {
        const ValuationLedgerRow& row = ledger.rows[i];
        rows.push_back(row);
        const bool last_of_key = i + 1 == ledger.rows.size() || ledger.rows[i + 1].product != row.product ||
                                 ledger.rows[i + 1].warehouse != row.warehouse || ledger.rows[i + 1].lot != row.lot;
        if (!last_of_key || (row.is_anchor() && row.doc_date == at)) continue;
        auto found = anchors.find(db::StockPositionKey{std::string(ledger.name(row.product)),
                                                       std::string(ledger.name(row.warehouse)),
                                                       std::string(ledger.name(row.lot))});
        if (found == anchors.end()) continue;
        for (const auto& a : found->second) {
            if (a.period_end != at) continue;
            ValuationLedgerRow anchor;
            anchor.product = row.product;
            anchor.warehouse = row.warehouse;
            anchor.lot = row.lot;
            anchor.doc_date = at;
            anchor.anchor_cost = a.avg_cost;
            rows.push_back(anchor);
        }
    }
    ledger.rows = std::move(rows);
}

ReportNameMaps load_product_warehouse_names(db::Session& db) {
    ReportNameMaps maps;
    for (const auto& r : db.query(kLedgerProducts)) {
        maps.products.emplace(
            core::row_string(r, "id"),
            ProductInfo{core::row_string(r, "code"), core::row_string(r, "name"), core::row_string(r, "unit")});
    }
    for (const auto& r : db.query(kLedgerWarehouses))
        maps.warehouses.emplace(core::row_string(r, "id"), core::row_string(r, "name"));
    return maps;
}

}  // namespace mervane::valuation
