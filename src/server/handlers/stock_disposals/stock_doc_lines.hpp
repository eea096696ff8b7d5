#pragma once
// What disposals and stocktakes share about their lines: the catalogue checks
// run before any lock, the unit a stored line is shown in, and the stock
// keys of a stored document. Both documents key stock by the one lot rule
// (trimmed, blank = none), applied where the request is read.
#include <cstdint>
#include <optional>
#include <string_view>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "stock_checks/lot_key.hpp"

namespace mervane::db {
class Pool;
class Session;
}

namespace mervane::handlers::stock_disposals {

inline constexpr std::string_view kDisposalItemKeysSql =
    "SELECT product_id, warehouse_id, lot_serial FROM stock_disposal_items WHERE disposal_id = $1";
inline constexpr std::string_view kAdjustmentItemKeysSql =
    "SELECT product_id, warehouse_id, lot_serial FROM stock_adjustment_items WHERE adjust_id = $1";

// One line as the checks see it: quantity in the entered unit.
struct StockDocLine {
    std::string product_id;
    double quantity = 0;
    std::optional<std::string> unit;
};

// Every product must exist ("unknown" refusal) and a lot-tracked one needs a
// lot ("Hàng {code} – {name} theo dõi theo lô/serial — bắt buộc chọn
// Lô/Serial khi {action}"); all lines pass this before the rounding rule, by
// which a base unit listed in units_must_round takes whole base quantities
// only. `lots` runs beside `lines` (already normalised). Throws AppError
// BadRequest.
void check_stock_doc_catalogue(db::Pool& pool, const std::vector<StockDocLine>& lines,
                               const std::vector<std::optional<std::string>>& lots, std::string_view unknown_message,
                               std::string_view action);

// (display unit, factor): the entered unit with its factor when both are
// known and the factor is finite and above 0, unless the entered unit is the
// base unit itself; otherwise the base unit with factor 1.
std::pair<std::optional<std::string>, double> line_display_unit(const std::optional<std::string>& base_unit,
                                                               const std::optional<std::string>& entered_unit,
                                                               std::optional<double> entered_factor);

// The (product, warehouse, lot) of a document's lines and of its movements of
// `ref_type`; a blank line warehouse falls back to the document's, a NULL
// lot is "". `items_sql` selects product_id, warehouse_id, lot_serial of the
// lines with $1 the id.
std::unordered_set<stock_checks::LotKey> stored_stock_doc_keys(db::Session& db, std::string_view items_sql,
                                                               std::string_view ref_type, const std::string& id,
                                                               const std::string& doc_warehouse);

}  // namespace mervane::handlers::stock_disposals
