/*
 * Turns one stock key's period figures into a JSON object appended straight to the caller's
 * string. Two lookup helpers return references to a product and a warehouse name, and the template
 * in the header stores their addresses in the row that the writer later reads. The writer fills a
 * table of figures, each with its rounding and whether it may be shown, and then a table of texts.
 * Nothing sorts the members, so the order of the two tables is the order of the output.
 */
#include "reports/stock_period_rows.hpp"

#include <cmath>

#include "platform/core/json_codec.hpp"
#include "platform/core/report_values.hpp"

namespace mervane::reports {
namespace {

// A member's name and colon; the first member of a row opens it.
void period_row_member(std::string& out, std::string_view name, bool first = false) {
    out += first ? '{' : ',';
    core::json_detail::write_string(out, name);
    out += ':';
}

enum class PeriodRounding : std::uint8_t { dong, decimals };

// A hidden figure becomes null under either UnshownFigure value. With zero, an infinite or NaN
// figure skips the null branch and goes on to the rounding helpers.
void period_row_number(std::string& out, double x, PeriodRounding rounding, bool shown, UnshownFigure not_finite) {
    if (!shown || (not_finite == UnshownFigure::null && !std::isfinite(x))) {
        out += "null";
        return;
    }
    if (rounding == PeriodRounding::dong) {
        core::json_detail::write_number(out, core::round_whole_dong(x));
        return;
    }
    if (const auto r = core::round_four_decimals(x))
        core::json_detail::write_number(out, *r);
    else
        out += "null";
}

}  // namespace

const valuation::ProductInfo& stock_period_product(const valuation::ReportNameMaps& names,
                                                   const std::string& product_id) {
    // Static because the returned reference is kept as a pointer in NamedStockPeriod and must
    // outlive this call.
    static const valuation::ProductInfo none;
    auto it = names.products.find(product_id);
    return it == names.products.end() ? none : it->second;
}

const std::string& stock_period_warehouse(const valuation::ReportNameMaps& names, const std::string& warehouse_id) {
    static const std::string none;
    auto it = names.warehouses.find(warehouse_id);
    return it == names.warehouses.end() ? none : it->second;
}

void write_stock_period_row(std::string& out, const NamedStockPeriod& row, bool costs, UnshownFigure not_finite) {
    const auto& s = *row.figures;
    const auto& info = *row.product;
    // A quantity within 1e-9 of zero gives an average of 0, so a rounding residue is never the
    // divisor; NaN fails the comparison too and also gives 0. A value of 10 over a quantity of 4
    // gives 2.5.
    const double avg = std::fabs(s.closing_qty) > 1e-9 ? s.closing_value / s.closing_qty : 0.0;
    const struct {
        std::string_view name;
        double value;
        PeriodRounding rounding;
        bool shown;
    } figures[] = {
        {"avg_cost", avg, PeriodRounding::decimals, costs},
        {"closing_qty", s.closing_qty, PeriodRounding::decimals, true},
        {"closing_value", s.closing_value, PeriodRounding::dong, costs},
        {"in_qty", s.in_qty, PeriodRounding::decimals, true},
        {"in_value", s.in_value, PeriodRounding::dong, costs},
        {"opening_qty", s.opening_qty, PeriodRounding::decimals, true},
        {"opening_value", s.opening_value, PeriodRounding::dong, costs},
        {"out_qty", s.out_qty, PeriodRounding::decimals, true},
        {"out_value", s.out_value, PeriodRounding::dong, costs},
    };
    bool first = true;
    for (const auto& f : figures) {
        period_row_member(out, f.name, first);
        first = false;
        period_row_number(out, f.value, f.rounding, f.shown, not_finite);
    }
    const std::string_view texts[][2] = {
        {"product_code", info.code}, {"product_id", s.product_id},     {"product_name", info.name},
        {"unit", info.unit},         {"warehouse_id", s.warehouse_id}, {"warehouse_name", *row.warehouse_name},
    };
    for (const auto& [name, text] : texts) {
        period_row_member(out, name);
        core::json_detail::write_string(out, text);
    }
    out += '}';
}

}  // namespace mervane::reports
