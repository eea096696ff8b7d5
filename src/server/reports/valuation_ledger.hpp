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
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mervane::db {
class Session;
class Tx;
}

namespace mervane::reports {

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
    // Position in the replay order over the whole ledger, from 1; 0 for anchors.
    std::int64_t seq = 0;
    double quantity = 0;  // effective: negated for a reversal row
    double unit_cost = 0;
    // Present exactly on anchor rows: the snapshot's average cost.
    std::optional<double> anchor_cost;
    bool is_in = false;        // effective direction "in"
    bool is_transfer = false;  // ref_type "transfer" or "transfer_reverse"

    bool is_anchor() const noexcept { return anchor_cost.has_value(); }
};

class ValuationLedger {
public:
    ValuationLedger();
    ValuationLedger(ValuationLedger&&) noexcept = default;
    ValuationLedger& operator=(ValuationLedger&&) noexcept = default;

    // Grouped by (product, warehouse, lot) in byte order, each group in replay order.
    std::vector<ValuationLedgerRow> rows;

    std::string_view name(LedgerName id) const { return names_[id]; }
    LedgerName intern(std::string_view text);

private:
    std::deque<std::string> names_;  // a deque keeps the views of the index valid
    std::unordered_map<std::string_view, LedgerName> index_;
};

struct ValuationLedgerFilter {
    std::optional<std::string> product_id;
    std::optional<std::string> warehouse_id;
    bool lotless_only = false;  // only movements without lot or serial
};

// Streams the movements dated on or before `cutoff` through a cursor (the
// caller's transaction; a read-only one is enough) and places the anchors of
// the months still closed: an anchor comes after every movement of its key
// dated up to its anchor second and before the first one dated later; anchors
// after the cut-off and anchors of keys without movements are left out.
// Failures are internal errors (the anchor read labelled "all_period_anchors:
// đọc bản chụp kỳ khoá").
ValuationLedger load_valuation_ledger(db::Tx& tx, const ValuationLedgerFilter& filter, std::int64_t cutoff);

// The effective document date of the inventory_movements row aliased `m`.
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
std::optional<ProductInfo> clone_product_info(const ProductInfo* info);

}  // namespace mervane::reports
