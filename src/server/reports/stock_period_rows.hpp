#pragma once
// The rows of the inventory summary and of the inventory value: one stock
// key's period figures with its product and warehouse names, written as JSON
// text as they come. A hundred thousand rows of years of stock never become
// a tree of JSON values to be sorted member by member and walked again for
// the rounding; the text is what that tree gave, byte for byte.
#include <string>
#include <string_view>
#include <vector>

#include "engines/valuation/stock_valuation.hpp"
#include "engines/valuation/valuation_ledger.hpp"

namespace mervane::reports {

// One row with the names it is shown with (empty when the product or the
// warehouse is gone).
struct NamedStockPeriod {
    const valuation::StockPeriodSummary* figures = nullptr;
    const valuation::ProductInfo* product = nullptr;
    const std::string* warehouse_name = nullptr;
};

// The figures in `summaries` (only those `keep` keeps) named from `names`, in
// their order.
template <class Keep>
std::vector<NamedStockPeriod> name_stock_periods(const std::vector<valuation::StockPeriodSummary>& summaries,
                                                 const valuation::ReportNameMaps& names, Keep&& keep);

// What a figure the row cannot show becomes: the summary writes a figure
// that is not a number as null, the inventory value as 0.
enum class UnshownFigure : std::uint8_t { null, zero };

// The row's members in name order: money to the whole dong, quantities and
// the average to four decimals (null when scaling overflows); without
// `costs` every money figure and the average are null.
void write_stock_period_row(std::string& out, const NamedStockPeriod& row, bool costs, UnshownFigure not_finite);

// Implementation of the template above.
const valuation::ProductInfo& stock_period_product(const valuation::ReportNameMaps& names,
                                                   const std::string& product_id);
const std::string& stock_period_warehouse(const valuation::ReportNameMaps& names, const std::string& warehouse_id);

template <class Keep>
std::vector<NamedStockPeriod> name_stock_periods(const std::vector<valuation::StockPeriodSummary>& summaries,
                                                 const valuation::ReportNameMaps& names, Keep&& keep) {
    std::vector<NamedStockPeriod> out;
    out.reserve(summaries.size());
    for (const auto& s : summaries)
        if (keep(s))
            out.push_back(
                {&s, &stock_period_product(names, s.product_id), &stock_period_warehouse(names, s.warehouse_id)});
    return out;
}

}  // namespace mervane::reports
