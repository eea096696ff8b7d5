#pragma once
// The decisions disposals and stocktakes share, taken without the database:
// the catalogue rules every line must pass before any lock, and the
// quantity a line comes to in its product's base unit.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mervane::handlers::stock_disposals_api {

// Where each request line takes its stock from: the line's own warehouse,
// else the document's (BadRequest `no_warehouse` when neither is
// given), and its lot by the one lot rule (trimmed, blank = none). The
// document's warehouse is the header's, else the first line's.
struct StockDocPlaces {
    std::vector<std::string> warehouses;
    std::vector<std::optional<std::string>> lots;
    std::string doc_warehouse;
};
struct StockDocPlaceInput {
    const std::optional<std::string>* warehouse_id = nullptr;
    const std::optional<std::string>* lot_serial = nullptr;
};
StockDocPlaces stock_doc_places(std::string_view no_warehouse, const std::optional<std::string>& header_warehouse,
                                const std::vector<StockDocPlaceInput>& lines);

// One line as the checks see it: quantity in the entered unit.
struct StockDocLine {
    std::string product_id;
    double quantity = 0;
    std::optional<std::string> unit;
};

// What the lines' products are, read once for all lines.
struct StockDocProduct {
    std::string code;         // "" when NULL
    std::string name;         // "" when NULL
    std::string base_unit;    // "" when NULL
    bool track_lot = false;   // NULL is false
    bool must_round = false;  // the base unit takes whole quantities only
};
struct StockDocCatalogue {
    std::unordered_map<std::string, StockDocProduct> products;
    // (product, unit name as stored) -> the first factor above 0 found.
    std::map<std::pair<std::string, std::string>, double> factors;
};

// quantity x the factor of the entered unit (its exact text, none = ""):
// 1 when the unit has no usable factor, as db::unit_factor_or_one.
double stock_doc_base_qty(const StockDocCatalogue& cat, const StockDocLine& line);

// Every product must exist ("unknown" refusal) and a lot-tracked one needs a
// lot ("Hàng {code} – {name} theo dõi theo lô/serial — bắt buộc chọn
// Lô/Serial khi {action}"); all lines pass this before the rounding rule, by
// which a base unit listed in units_must_round takes whole base quantities
// only. `lots` runs beside `lines` (already normalised). Throws AppError
// BadRequest.
void check_stock_doc_catalogue(const StockDocCatalogue& cat, const std::vector<StockDocLine>& lines,
                               const std::vector<std::optional<std::string>>& lots, std::string_view unknown_message,
                               std::string_view action);

}  // namespace mervane::handlers::stock_disposals_api
