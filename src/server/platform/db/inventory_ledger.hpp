#pragma once
// The inventory movement ledger as every stock rule reads it: each movement
// with its effective document date, direction and quantity (reversal rows read
// with the opposite direction and negated quantity), replayed in one total
// order; and the average costs locked at month ends (cost anchors). Costing,
// stocktake, stock reports and the period close use these instead of SQL of
// their own, so they all replay the ledger alike.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mervane::db {

class Session;
class Pool;

// The effective document date of a row of inventory_movements, for that alias.
extern const std::string_view MOVEMENT_EFFECTIVE_DATE_SQL;

// MOVEMENT_EFFECTIVE_DATE_SQL written for `alias` (e.g. "m").
std::string movement_date_sql(std::string_view alias);
// The six ascending sort keys of the replay order: date, document id,
// non-reversal first, stored "out" before "in", created_at, id.
std::string movement_order_sql(std::string_view alias);
// The same order over the stored date column (doc_date, which the stock
// ledger writer and the document triggers keep equal to the expression). The
// text matches the costing-order index key by key, so a reader of one stock
// key gets its rows from that index in order, with no sort.
std::string stored_movement_order_sql(std::string_view alias);
// The same order with its texts compared byte by byte. The cluster's
// collation (C.UTF-8) orders text by code point, which is byte order in
// UTF-8, so the rows come in the same order; a sort of a few hundred
// thousand rows compares them several times faster. No index serves it: for
// reads that are sorted anyway, never for a read the index hands over.
std::string stored_movement_byte_order_sql(std::string_view alias);
// The test of the order's third key, true for a reversal row (ref_type
// ending in "_reverse"), over the inventory_movements row aliased `alias`.
std::string reversal_test_sql(std::string_view alias);
struct EffectiveMovementSql {
    std::string direction;
    std::string quantity;
};
EffectiveMovementSql effective_movement_sql(std::string_view alias);

struct LedgerRow {
    std::int64_t d = 0;  // effective document date, Unix seconds
    std::string t;       // effective direction
    double q = 0;        // effective quantity
    double unit_cost = 0;
    bool operator==(const LedgerRow&) const = default;
};

struct PeriodAnchor {
    std::int64_t period_end = 0;  // period_end_epoch of the locked month
    double avg_cost = 0;
    bool operator==(const PeriodAnchor&) const = default;
};

struct StockPositionKey {
    std::string product_id;
    std::string warehouse_id;
    std::string lot;  // "" for no lot
    // Product, then warehouse, then lot, each byte by byte: the order in which
    // stock checks visit keys and report the first one that fails.
    friend auto operator<=>(const StockPositionKey&, const StockPositionKey&) = default;
    friend bool operator==(const StockPositionKey&, const StockPositionKey&) = default;
};
struct StockPositionKeyHash {
    std::size_t operator()(const StockPositionKey& k) const noexcept;
};
using AllPeriodAnchors = std::unordered_map<StockPositionKey, std::vector<PeriodAnchor>, StockPositionKeyHash>;

// Keys as three parallel text arrays, element i of each from keys[i], so one
// statement reads or writes every key through `unnest($1, $2, $3)`.
struct StockKeyColumns {
    std::vector<std::string> products, warehouses, lots;
};
StockKeyColumns stock_key_columns(const std::vector<StockPositionKey>& keys);

// One position's rows in replay order; with `up_to`, rows dated after it are
// left out (a row dated exactly on it stays). A blank lot and no lot are the
// same position. Failures carry "ledger_rows: đọc sổ chuyển động".
std::vector<LedgerRow> ledger_rows(Session& db, std::string_view product_id, std::string_view warehouse_id,
                                   std::optional<std::string_view> lot, std::optional<std::int64_t> up_to);
// The statement ledger_rows runs ($1 product, $2 warehouse, $3 lot, $4 up_to).
const std::string& ledger_rows_sql();
// Snapshots of locked months only, ascending by period.
std::vector<PeriodAnchor> period_anchors(Session& db, std::string_view product_id, std::string_view warehouse_id,
                                         std::optional<std::string_view> lot);
// Every position's anchors from one read, each list ascending by period.
AllPeriodAnchors all_period_anchors(Session& db);

// 23:59:59 of the month's last day at UTC+7; month 13 counts as 12, month 0
// as December of the year before; out of the calendar: INT64_MAX - 1.
std::int64_t period_end_epoch(std::int32_t year, std::int32_t month);

// The conversion factor of a product's unit (exact name): 1 when the product
// has no line of that name with a factor above 0. Throws db::Error.
double unit_factor(Session& db, std::string_view product_id, std::string_view unit_name);

// quantity × the unit's conversion factor; the factor is 1 when the unit has
// no row, a factor that is not above 0, or the read fails. Never throws.
double unit_factor_or_one(Session& db, std::string_view product_id, std::string_view unit_name, double quantity);
double unit_factor_or_one(Pool& pool, std::string_view product_id, std::string_view unit_name, double quantity);

}  // namespace mervane::db

template <> struct std::hash<mervane::db::StockPositionKey> : mervane::db::StockPositionKeyHash {};
