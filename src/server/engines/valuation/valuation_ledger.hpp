#pragma once
// The valuation ledger: every inventory movement up to a cut-off, grouped by
// stock key (product, warehouse, lot) and in replay order inside each group,
// with the closing average costs of closed months standing in it as anchor
// rows. The stock valuation (stock_valuation.hpp) replays it in memory.
//
// Ids are interned: a row holds small numbers into the ledger's name table,
// so a ledger of a million movements stays a few dozen megabytes.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/db/inventory_ledger.hpp"

namespace mervane::db {
class Pool;
class Session;
class Tx;
}  // namespace mervane::db

namespace mervane::valuation {

// An index into ValuationLedger's names; 0 is always the empty text (no lot).
using LedgerName = std::uint32_t;
inline constexpr LedgerName kNoLot = 0;

struct ValuationLedgerRow {
    LedgerName product = 0;
    LedgerName warehouse = 0;
    LedgerName lot = kNoLot;
    // Movement: its effective document date; anchor: the closed month's last
    // second at UTC+7.
    std::int64_t doc_date = 0;
    // Position in the replay order, from 1; 0 for anchors. Rows of one product
    // compare by it as in the replay order over the whole ledger.
    std::int64_t seq = 0;
    double quantity = 0;  // effective: negated for a reversal row
    double unit_cost = 0;
    // Present exactly on anchor rows: the snapshot's average cost.
    std::optional<double> anchor_cost;
    bool is_in = false;        // effective direction "in"
    bool is_transfer = false;  // ref_type "transfer" or "transfer_reverse"
    // A checkpoint row stands for every row of its key dated up to its
    // doc_date (a month's last second): an index into the ledger's checkpoints.
    std::int32_t checkpoint = -1;

    bool is_anchor() const noexcept { return anchor_cost.has_value(); }
    bool is_checkpoint() const noexcept { return checkpoint >= 0; }
};

// A stock key's replay state after every row dated up to a month's last
// second, with the totals of its movements up to there. Per-warehouse scope
// (and goods with a lot in both scopes): the key's quantity and average.
// Company-wide scope, goods without a lot: one row per warehouse with the
// warehouse's quantity, the product's company average and company quantity,
// and transfers in counted at the company average.
struct StockCheckpoint {
    std::string product_id, warehouse_id, lot;
    double quantity = 0;
    double avg_cost = 0;
    double company_qty = 0;
    double in_qty = 0, in_value = 0, out_qty = 0;
    bool operator==(const StockCheckpoint&) const = default;
};

// The checkpoints of one month end standing in for the ledger up to it.
// A back-dated change takes only its products' rows out of a set; those
// products are listed as stale, and their rows are read from the first
// movement on, as if no set were there.
struct LedgerCheckpoints {
    std::int64_t at = 0;  // the month's last second at UTC+7
    std::vector<StockCheckpoint> rows;
    std::vector<std::string> stale{};  // product ids
};

// What a ledger may be loaded from instead of every movement: the rows up to
// `opening.at` replaced by its checkpoints, and, when `closing` is given (its
// `at` at or after `from`), the rows from `from` up to `closing.at` replaced by
// its checkpoints too. What a report over [from, ...] needs stays: the state
// before `from` and the totals from `from` on.
struct LedgerStart {
    std::optional<LedgerCheckpoints> opening;
    std::int64_t from = 0;
    std::optional<LedgerCheckpoints> closing;
};

class ValuationLedger {
public:
    ValuationLedger();
    ValuationLedger(ValuationLedger&&) noexcept = default;
    ValuationLedger& operator=(ValuationLedger&&) noexcept = default;

    // Grouped by (product, warehouse, lot) in byte order, each group in replay order.
    std::vector<ValuationLedgerRow> rows;
    std::vector<StockCheckpoint> checkpoints;  // the checkpoint rows' figures

    std::string_view name(LedgerName id) const { return names_[id]; }
    LedgerName intern(std::string_view text);
    // The number of a text interned before; none for a text never seen.
    std::optional<LedgerName> find(std::string_view text) const;
    std::size_t name_count() const noexcept { return names_.size(); }

private:
    std::deque<std::string> names_;  // a deque keeps the views of the index valid
    std::unordered_map<std::string_view, LedgerName> index_;
};

struct ValuationLedgerFilter {
    std::optional<std::string> product_id;
    std::optional<std::string> warehouse_id;
    bool lotless_only = false;  // only movements without lot or serial
    // Only these products (sorted, each once), as a close replays the
    // products it moved and no other.
    std::optional<std::vector<std::string>> products{};
};

// Streams the movements dated on or before `cutoff` through a cursor (the
// caller's transaction; a read-only one is enough) and places the anchors of
// the months still closed: an anchor comes after every movement of its key
// dated up to its anchor second and before the first one dated later; anchors
// after the cut-off and anchors of keys without movements are left out. With
// checkpoints in `start`, the rows they stand for are not read: each key with
// a checkpoint gets one checkpoint row in their place (the filter applies to
// the checkpoints too). Failures are internal errors (the anchor read labelled "all_period_anchors:
// đọc bản chụp kỳ khoá"). With `side_pool`, a read without a filter goes in
// ranges of products, read at once on connections of that pool free now in
// the transaction's snapshot, when the transaction has written nothing: for
// a caller whose movements cannot change during the read (a repeatable-read
// transaction, or one that holds the month sets against every change).
ValuationLedger load_valuation_ledger(db::Tx& tx, const ValuationLedgerFilter& filter, std::int64_t cutoff,
                                      const LedgerStart& start = {}, db::Pool* side_pool = nullptr);

// How a read that cannot go in ranges beside itself (its transaction has
// written) reads: `anchors`, when given, are the closed months' anchors as
// db::all_period_anchors gives them now (a caller that holds them saves a
// second read of the snapshots, half a second at ten years); `at_once`
// reads the rows in one statement rather than through a cursor, for a read
// of a month or two whose rows fit in memory at once.
struct LedgerReadWays {
    const db::AllPeriodAnchors* anchors = nullptr;
    bool at_once = false;
};
ValuationLedger load_valuation_ledger(db::Tx& tx, const ValuationLedgerFilter& filter, std::int64_t cutoff,
                                      const LedgerStart& start, const LedgerReadWays& ways);

// As load_valuation_ledger without a filter, for sets whose rows are still
// being read on another connection of the same snapshot: `start` holds each
// set's month end and stale products, and `complete_rows` fills in their
// rows once the movements after them are read; `side_pool` as above.
ValuationLedger load_valuation_ledger(db::Tx& tx, std::int64_t cutoff, LedgerStart start,
                                      const std::function<void(LedgerStart&)>& complete_rows,
                                      db::Pool* side_pool = nullptr);

// The rows of `arrived` (movements in replay order, any key order) grouped by
// key in byte order with the anchors and the checkpoints of `start` placed in
// them; what load_valuation_ledger does after its read. Anchors and movements
// inside a checkpointed span are left out; so are anchors after the cut-off.
void place_ledger_rows(ValuationLedger& ledger, std::vector<ValuationLedgerRow> arrived,
                       const db::AllPeriodAnchors& anchors, std::int64_t cutoff, const LedgerStart& start);

// Places the anchors of the month ending at `at`, the ledger's cut-off, into a
// ledger loaded before that month's snapshot was written: each after every
// row of its key, where load_valuation_ledger would place it now; a key
// without rows gets none, nor one whose group already ends in it. The ledger
// then holds what a load after the snapshot gives, without a second read.
void add_month_end_anchors(ValuationLedger& ledger, std::int64_t at, const db::AllPeriodAnchors& anchors);

// The statement load_valuation_ledger declares its cursor for ($1 the cut-off,
// $2..$4 the spans left to checkpoints, then the product and the warehouse of
// the filter when given, then with `stale_products` the array of products
// read whole). With `byte_order` the texts are sorted byte by byte (the same
// order): for a read around month sets, which the server sorts anyway.
// With `product_range` two more: the products from (NULL: the first) and
// before (NULL: past the last). With `sorted_here` the rows come in no
// order, each with the keys of the stored order after its date (document
// id, reversal 1/0, stored "in" 1/0, created_at, id) for the caller to sort
// byte by byte: a read of the month or two after a set, which the server
// would sort anyway at several times the cost.
std::string valuation_ledger_sql(const ValuationLedgerFilter& filter, bool stale_products = false,
                                 bool byte_order = false, bool product_range = false, bool sorted_here = false);

// The effective document date of the inventory_movements row aliased `m`: its
// stored column, kept equal to db::movement_date_sql by the writers.
std::string movement_doc_date_expr();

struct ProductInfo {
    std::string code;
    std::string name;
    std::string unit;
};
struct ReportNameMaps {
    std::unordered_map<std::string, ProductInfo> products;
    std::unordered_map<std::string, std::string> warehouses;
};
// Every product and warehouse, inactive ones included. Failures are internal errors.
ReportNameMaps load_product_warehouse_names(db::Session& db);

}  // namespace mervane::valuation
