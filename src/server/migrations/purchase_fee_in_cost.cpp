// The fee-in-cost flag of purchase orders saved before the flag existed,
// judged from how their stock was actually costed.
#include <string>
#include <utility>
#include <vector>

#include "migrations/step_bodies.hpp"
#include "orders/purchase_costs/order_cost_totals.hpp"
#include "platform/db/session.hpp"

namespace mervane::migrations {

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
        const bool flag =
            fees > 0.5 ? purchase_costs::purchase_order_cost_totals(conn, id, cost_includes_vat) : by_default;
        // A flag set meanwhile by the order's handler wins.
        conn.exec("UPDATE purchase_orders SET fee_in_cost = $2 WHERE id = $1 AND fee_in_cost IS NULL", id, flag);
    }
}

}  // namespace mervane::migrations
