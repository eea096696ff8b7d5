#pragma once
// Whether a purchase order's stock was costed with its extra fees, judged from
// what its stock-in movements are worth against the value of its goods.
#include <string>

namespace mervane::db {
class Session;
}

namespace mervane::purchase_costs {

// The unit cost of one purchase line as the stock took it: the line's net
// amount per unit (its unit price when the quantity is 0), with VAT when the
// order's cost includes VAT; a value within 1e-6 of a whole number becomes
// that number, any other is rounded to 4 decimals; a non-finite cost is 0.
double purchase_line_unit_cost(double quantity, double unit_price, double vat_pct, double vat_amount, double line_total,
                               bool cost_includes_vat);

// TRUE when the order's fees (above 0.5) went into the cost of its goods: the
// value of its "purchase" movements exceeds the value of its goods by more
// than half the fees. Reads only; database errors propagate.
bool purchase_order_cost_totals(db::Session& db, const std::string& purchase_order_id, bool cost_includes_vat);

}  // namespace mervane::purchase_costs
