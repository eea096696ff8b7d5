/*
 * Works out an order's goods value from its lines and compares it with the value of its stock-in
 * movements, so that a surplus about the size of the fees shows they were costed in. Three reads
 * feed the answer: the fees, the lines and the movement sum.
 */
#include "orders/purchase_costs/order_cost_totals.hpp"

#include <cmath>

#include "platform/db/session.hpp"

namespace mervane::purchase_costs {

namespace {

constexpr db::NamedStatement kPurchaseCostsOrderFees{
    "purchase_costs.order_fees",
    "SELECT (COALESCE(extra_fee_1,0) + COALESCE(extra_fee_2,0) + COALESCE(extra_fee_3,0))::float8 "
    "FROM purchase_orders WHERE id = $1"};
constexpr db::NamedStatement kPurchaseCostsOrderLines{"purchase_costs.order_lines",
                                                      "SELECT quantity, unit_price, vat_pct, vat_amount, line_total "
                                                      "FROM purchase_order_items WHERE purchase_order_id = $1"};
// The sum over no rows is null, so COALESCE makes an order without movements count as 0 and the
// query still yields its one row.
constexpr db::NamedStatement kPurchaseCostsReceivedCost{
    "purchase_costs.received_cost", "SELECT COALESCE(SUM(quantity * unit_cost), 0)::float8 FROM inventory_movements "
                                    "WHERE ref_type = 'purchase' AND ref_id = $1"};

}  // namespace

double purchase_line_unit_cost(double quantity, double unit_price, double vat_pct, double vat_amount, double line_total,
                               bool cost_includes_vat) {
    // line_total includes VAT: 10 units with a total of 11,000 and VAT of 1,000 cost 1,000 each,
    // or 1,100 once 10% VAT is put back.
    double cost = quantity == 0 ? unit_price : (line_total - vat_amount) / quantity;
    if (cost_includes_vat) cost *= 1 + vat_pct / 100;
    if (!std::isfinite(cost)) return 0;
    const double whole = std::round(cost);
    if (std::fabs(cost - whole) <= 1e-6) return whole;
    return std::round(cost * 10000) / 10000;
}

bool purchase_order_cost_totals(db::Session& db, const std::string& purchase_order_id, bool cost_includes_vat) {
    auto fee_row = db.query_opt(kPurchaseCostsOrderFees, purchase_order_id);
    const double fees = fee_row ? fee_row->get<double>(0) : 0;

    double goods = 0;
    if (fees > 0.5) {
        for (auto line : db.query(kPurchaseCostsOrderLines, purchase_order_id)) {
            const double qty = line.get<double>(0);
            goods += qty * purchase_line_unit_cost(qty, line.get<double>(1), line.get<double>(2), line.get<double>(3),
                                                   line.get<double>(4), cost_includes_vat);
        }
    }
    const double movements = db.query_one(kPurchaseCostsReceivedCost, purchase_order_id).get<double>(0);
    // With goods of 10,000 and fees of 600, movements worth 10,600 give 600 > 300, true, and
    // movements worth 10,000 give false. Half the fees leaves room for unit costs that were
    // rounded.
    return movements - goods > 0.5 * fees;
}

}  // namespace mervane::purchase_costs
