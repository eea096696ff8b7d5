#pragma once
// SQL fragments the sales analyses share. $1 and $2 are the bounds of the
// range in every statement that uses them.
#include <string>
#include <string_view>

namespace mervane::handlers::sales_reports_api {

// The cost of a sale line: cost price × quantity × the factor of its unit.
inline std::string line_cost_sql(std::string_view alias) {
    const std::string a(alias);
    return a + ".cost_price * " + a +
           ".quantity * COALESCE((SELECT pu.conversion_factor FROM product_units pu"
           " WHERE pu.product_id = " +
           a + ".product_id AND pu.unit_name = " + a + ".unit LIMIT 1), 1)";
}

// Over ky_tra returns sr of orders so: the cuts given back to orders of the
// range, less the cuts of returns dated in it.
inline std::string ky_tra_adjustment_sql() {
    return "(COALESCE(SUM(CASE WHEN so.order_date BETWEEN $1 AND $2 THEN COALESCE(sr.revenue_cut, 0) END), 0)"
           " - COALESCE(SUM(CASE WHEN sr.return_date BETWEEN $1 AND $2 THEN COALESCE(sr.revenue_cut, 0) END), 0))";
}

// A return sr of order so counts in the range: with its order, or on its own
// date when booked in its own period.
inline std::string return_in_range_sql() {
    return "((NOT COALESCE(sr.ky_tra, FALSE) AND so.order_date BETWEEN $1 AND $2)"
           " OR (COALESCE(sr.ky_tra, FALSE) AND sr.return_date BETWEEN $1 AND $2))";
}

}  // namespace mervane::handlers::sales_reports_api
