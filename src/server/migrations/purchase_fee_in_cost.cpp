// The fee-in-cost flag of purchase orders saved before the flag existed,
// judged from how their stock was actually costed.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "migrations/step_bodies.hpp"
#include "platform/db/session.hpp"

namespace mervane::migrations {
namespace {

// How the step judges an order's costing, as it shipped (the purchase cost
// rules may change; what this step decided for an old database does not).
// The unit cost of one purchase line as the stock took it: the net amount
// per unit (the unit price when the quantity is 0), with VAT when the
// order's cost includes VAT, whole within 1e-6, else rounded to 4 decimals.
double line_unit_cost(double quantity, double unit_price, double vat_pct, double vat_amount, double line_total,
                      bool cost_includes_vat) {
    double cost = quantity == 0 ? unit_price : (line_total - vat_amount) / quantity;
    if (cost_includes_vat) cost *= 1 + vat_pct / 100;
    if (!std::isfinite(cost)) return 0;
    const double whole = std::round(cost);
    if (std::fabs(cost - whole) <= 1e-6) return whole;
    return std::round(cost * 10000) / 10000;
}

// TRUE when the order's fees (above 0.5) went into the cost of its goods: its
// "purchase" movements are worth more than its goods by over half the fees.
bool fees_went_into_cost(db::Session& db, const std::string& purchase_order_id, bool cost_includes_vat) {
    auto fee_row =
        db.query_opt("SELECT (COALESCE(extra_fee_1,0) + COALESCE(extra_fee_2,0) + COALESCE(extra_fee_3,0))::float8 "
                     "FROM purchase_orders WHERE id = $1",
                     purchase_order_id);
    const double fees = fee_row ? fee_row->get<double>(0) : 0;

    double goods = 0;
    if (fees > 0.5) {
        for (auto line : db.query("SELECT quantity, unit_price, vat_pct, vat_amount, line_total "
                                  "FROM purchase_order_items WHERE purchase_order_id = $1",
                                  purchase_order_id)) {
            const double qty = line.get<double>(0);
            goods += qty * line_unit_cost(qty, line.get<double>(1), line.get<double>(2), line.get<double>(3),
                                          line.get<double>(4), cost_includes_vat);
        }
    }
    const double movements =
        db.query_one("SELECT COALESCE(SUM(quantity * unit_cost), 0)::float8 FROM inventory_movements "
                     "WHERE ref_type = 'purchase' AND ref_id = $1",
                     purchase_order_id)
            .get<double>(0);
    return movements - goods > 0.5 * fees;
}

}  // namespace

void backfill_purchase_fee_in_cost(db::Conn& conn) {
    std::vector<std::pair<std::string, bool>> orders;
    for (auto row : conn.query("SELECT id, COALESCE(cost_includes_vat, FALSE) FROM purchase_orders "
                               "WHERE fee_in_cost IS NULL"))
        orders.emplace_back(row.get<std::string>(0), row.get<bool>(1));
    if (orders.empty()) return;

    // Orders without fees follow the shop's setting; no setting means fees go
    // into the cost.
    auto setting = conn.query_opt("SELECT value FROM app_config WHERE key = 'phi_mua_vao_gia_von'");
    bool by_default = true;
    if (setting) {
        const auto value = setting->get<std::string>(0);
        by_default = value == "1" || value == "true" || value == "TRUE";
    }

    for (const auto& [id, cost_includes_vat] : orders) {
        auto fee_row = conn.query_opt(
            "SELECT (COALESCE(extra_fee_1,0) + COALESCE(extra_fee_2,0) + COALESCE(extra_fee_3,0))::float8 "
            "FROM purchase_orders WHERE id = $1",
            id);
        if (!fee_row) continue;  // deleted since the list was read
        const double fees = fee_row->get<double>(0);
        const bool flag = fees > 0.5 ? fees_went_into_cost(conn, id, cost_includes_vat) : by_default;
        // A flag set meanwhile by the order's handler wins.
        conn.exec("UPDATE purchase_orders SET fee_in_cost = $2 WHERE id = $1 AND fee_in_cost IS NULL", id, flag);
    }
}

}  // namespace mervane::migrations
