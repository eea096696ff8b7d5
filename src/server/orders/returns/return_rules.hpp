#pragma once
// Rules both kinds of return share: line units, the spread of a returned
// quantity over the source order's warehouses, price snapping, the costs a
// returned good moves at, the cut a customer return takes off its sale
// order, the stock keys of a document, the optimistic check of a stored
// return and the exact undo of a document's movements. Each runs on the
// caller's connection or transaction and never commits.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/core/stock_key.hpp"
#include "platform/doc_tables/doc_tables.hpp"
#include "engines/checks/lot_key.hpp"
#include "engines/checks/stock_labels.hpp"

namespace mervane::db {
class Session;
}

namespace mervane::write_kit {
class DocumentWrite;
}

namespace mervane::returns {

// The unit factors of a document's products, read once (reference data:
// before the locks). Throws db::Error when the read fails.
class UnitFactors {
public:
    static UnitFactors read(db::Session& db, const std::vector<std::string>& product_ids);
    // One factor of a product's unit; the first one given for a unit stays.
    void add(std::string product_id, std::string unit, double factor);
    // Base units per line unit: 1 for an absent or blank unit, else the
    // product's factor of the trimmed unit, 1 when there is none.
    double of(std::string_view product_id, const std::optional<std::string>& unit) const;

private:
    std::map<std::pair<std::string, std::string>, double, std::less<>> factors_;
};

// The products' labels and base units, one read; a product without a row
// gets the deleted product's label and no unit.
struct ReturnProduct {
    checks::ProductLabel label{"", "(mặt hàng đã xoá)", ""};
    std::optional<std::string> unit;  // products.unit as stored
};
using ReturnProducts = std::unordered_map<std::string, ReturnProduct>;
ReturnProducts read_return_products(db::Session& db, const std::vector<std::string>& product_ids);
// The unit stored with a line: the trimmed unit, else the product's base unit,
// else none.
std::optional<std::string> return_line_unit(const ReturnProducts& products, const std::string& product_id,
                                            const std::optional<std::string>& unit);

struct Placement {
    std::string warehouse_id;
    double quantity = 0;
    bool operator==(const Placement&) const = default;
};
using WarehouseQuantities = std::vector<Placement>;
// "product|warehouse" -> base units already placed there by earlier lines.
using TakenMap = std::unordered_map<std::string, double>;

struct ReturnSplit {
    std::vector<Placement> placements;
    double rest = 0;
    bool operator==(const ReturnSplit&) const = default;
};
// Places qty over the warehouses in order, each up to what it still holds
// after earlier lines of the same document. Pure.
ReturnSplit split_return_qty_by_warehouse(std::string_view product_id, const WarehouseQuantities& warehouses,
                                          double qty, TakenMap& taken);

// The finite candidate nearest to x when within 0.01 (the earlier on a tie), else x.
double snap_to_candidate(double x, const std::vector<double>& candidates);

// The average a good moves at in one cell: the lot's own average when the lot
// is given and priced, the company average of lot-less stock under company
// costing, the cell's own, then the warehouse-wide weighted average. At least 0.
double current_avg_cost(db::Session& db, std::string_view product_id, std::string_view warehouse_id,
                        const std::optional<std::string>& lot);
// The product's newest positive purchase cost, else its newest positive inbound cost.
std::optional<double> purchase_unit_cost(db::Session& db, std::string_view product_id);

struct LineAmount {
    std::string product_id;
    double quantity = 0;
    double price = 0;
    std::optional<std::string> unit{};  // as the line is stored; none: the product's rates
};
struct ReturnCuts {
    double net = 0;
    double gross = 0;
    bool operator==(const ReturnCuts&) const = default;
};
// The discount and VAT the goods were sold with, applied to the lines in whole
// dong: those of the order's lines in the line's own unit (the largest on any
// of them), else the largest on any line of the product. One read for the order.
ReturnCuts sale_return_cuts(db::Session& db, std::string_view sale_order_id, const std::vector<LineAmount>& lines);
// The rates key of a product's lines in one unit (trimmed).
std::string return_cut_key(std::string_view product_id, std::string_view unit);
// (discount, VAT) percentages keyed by product, or by return_cut_key for a unit.
using SaleReturnRates = std::unordered_map<std::string, std::pair<double, double>>;
// The largest discount and VAT of the sale order's lines of each product and
// of each unit (trimmed) it was sold in: one read.
SaleReturnRates read_sale_return_rates(db::Session& db, std::string_view sale_order_id,
                                       const std::vector<std::string>& products);
// The same arithmetic over those rates; a line's unit key wins over its
// product's. Pure.
ReturnCuts apply_return_cuts(const std::vector<LineAmount>& lines, const SaleReturnRates& rates);

// The (product, warehouse) pairs of a document's movements, sorted.
std::set<core::StockKey> movement_stock_keys(db::Session& tx, std::string_view ref_type, std::string_view ref_id);

struct StoredReturn {
    double total = 0;
    std::int64_t updated_at = 0;
    std::string return_no;
};
// Locks the stored return's row and refuses an edit of a missing, newer or
// moved return: NotFound, Conflict "Phiếu … đã được người khác sửa …" and
// Conflict "Phiếu … vừa được người khác sửa …".
StoredReturn check_return_unchanged(db::Session& tx, const doc_tables::DocTable& table, std::string_view ref_type,
                                    std::optional<std::int64_t> expected_updated_at, std::string_view id,
                                    const std::set<core::StockKey>& locked);

// Takes every movement of the document back out of (or into) its cell, the
// cost of an inbound one taken out of the average, deletes them and
// recomputes the touched cells from the remaining ledger at once. An edit
// that rewrites the document may leave them to the write (rebuild_now
// false), which recomputes them with its own cells, once.
void reverse_doc_movements(write_kit::DocumentWrite& w, std::string_view ref_type, std::string_view ref_id,
                           bool rebuild_now = true);
// The de-blended average after an inbound qty at unit cost leaves a cell of
// (quantity, average): kept when the cell empties (1e-7 or less remains). Pure.
double deblended_average(double quantity, double average, double qty, double unit_cost);

// What the returns of an order ("sale" or "purchase") took back of the
// products asked, in base units, per product and warehouse in that order.
struct OrderReturnedCell {
    std::string product_id;
    std::string warehouse_id;
    double quantity = 0;
};
std::vector<OrderReturnedCell> read_order_returned(db::Session& s, std::string_view kind, std::string_view order_id,
                                                   const std::vector<std::string>& products);

// What the order's lines of one product hold per warehouse: each line's
// warehouse, base units and lot in the lines' order, and what the order's
// returns took back per warehouse.
struct OrderProductCells {
    struct Line {
        std::string warehouse_id;
        double base = 0;
        std::optional<std::string> lot;
    };
    std::vector<Line> lines;
    std::vector<std::pair<std::string, double>> returned;
};
// The cells of every product, two statements for the whole document ("sale"
// or "purchase" order); a product the order lacks has none.
std::unordered_map<std::string, OrderProductCells> read_order_product_cells(db::Session& tx, std::string_view kind,
                                                                            std::string_view order_id,
                                                                            const std::vector<std::string>& products);
// Per warehouse of the order's lines of the product, the base units still
// returnable there; warehouses whose lines carry the wanted lot come first.
WarehouseQuantities order_line_warehouse_qty(const OrderProductCells& cells, const std::optional<std::string>& lot);

// Refuses an edit of a return with lines stored without a unit.
void check_legacy_unitless_lines(db::Session& tx, std::string_view header_table, std::string_view line_table,
                                 std::string_view ref_column, std::string_view id);

struct CostBasis {
    double discount_pct = 0;
    double vat_pct = 0;
    bool operator==(const CostBasis&) const = default;
};
// (1 - net / gross) x 100 within 0..100; 0 when |gross| <= 1e-9. Pure.
double implied_discount_pct(double gross, double net);

// The SQL expression of a return line's unit label (line alias i, product p).
// The three names come from our own constants only.
std::string return_line_unit_sql(std::string_view ref_type, std::string_view ref_column, std::string_view items_table);

// Money in whole dong, halves away from zero.
double round_dong(double x);

}  // namespace mervane::returns
