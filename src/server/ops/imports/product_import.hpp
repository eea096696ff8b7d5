#pragma once
// Products from a spreadsheet, in one transaction: new codes created, stored
// ones skipped or updated, groups and unit names added where missing, and the
// extra selling units of each product written from its units cell.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ops/imports/import_run.hpp"

namespace mervane::imports {

// One entry of a units cell: "Thùng=24=250000" or "Lốc=6".
struct ExtraUnitEntry {
    std::string name;
    double factor = 0;
    std::optional<double> price;
};

// The entries of a units cell; the first faulty entry adds one error to
// `errors` and ends the reading. `base_unit` is the row's effective base unit.
std::vector<ExtraUnitEntry> parse_units_cell(std::string_view text, std::string_view base_unit,
                                             std::vector<std::string>& errors);

ImportTotals import_products(db::Pool& pool, std::string_view user_id, const ProductImportRequest& request,
                             std::int64_t now);

}  // namespace mervane::imports
