/*
 * Holds the write steps purchase order saves share: costing the stored lines, posting their stock
 * and checking the supplier's credit limit. They run on the session or document write the caller
 * passes in and open no transaction themselves. Costing reads the lines back from the database, so
 * the order and its lines have to be written first. The credit check compares a debt the caller
 * measured before the write with the debt read now, so it belongs after the write.
 */
#include "orders/purchases/purchase_writes.hpp"

#include <fmt/format.h>

#include "write_kit/document_write.hpp"
#include "documents/stock_ledger.hpp"
#include "engines/debt/credit_limit.hpp"
#include "engines/debt/debt_reads.hpp"
#include "orders/purchase_costs/order_cost_totals.hpp"
#include "orders/purchases/purchase_reads.hpp"
#include "orders/purchases/purchase_rules.hpp"
#include "platform/core/format.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"
#include "platform/shop_settings/shop_settings.hpp"

namespace mervane::handlers::purchases_api {

namespace {

constexpr db::NamedStatement kPurchaseStoredFees{
    "purchases.stored_fees",
    "SELECT (COALESCE(extra_fee_1, 0) + COALESCE(extra_fee_2, 0) + COALESCE(extra_fee_3, 0))::float8,"
    " COALESCE(cost_includes_vat, FALSE), warehouse_id FROM purchase_orders WHERE id = $1"};
// A line without a warehouse takes $2, the order's own. The columns are read by position below, so
// a change in their order has to be made in both places.
constexpr db::NamedStatement kPurchaseWrittenLines{
    "purchases.written_lines", "SELECT product_id, unit, quantity, unit_price, vat_pct, vat_amount, line_total,"
                               " COALESCE(NULLIF(TRIM(warehouse_id), ''), $2), lot_serial"
                               " FROM purchase_order_items WHERE purchase_order_id = $1 ORDER BY sort_order"};
constexpr db::NamedStatement kPurchaseSupplierCreditLimit{
    "purchases.supplier_credit_limit", "SELECT COALESCE(credit_limit, 0)::float8 FROM suppliers WHERE id = $1"};
constexpr db::NamedStatement kPurchaseSupplierName{"purchases.supplier_name",
                                                   "SELECT name FROM suppliers WHERE id = $1"};
constexpr db::NamedStatement kPurchaseUserRole{"purchases.user_role", "SELECT role FROM local_users WHERE id = $1"};

}  // namespace

// Reads the stored lines, turns each into a cost, a base quantity and a fee weight, and lets
// landed_unit_costs merge them by product, warehouse and lot. The returned keys are the ones given
// a cost. An unknown order returns an empty set and writes nothing.
PurchaseTouchedKeys recost_purchase_movements(db::Session& tx, std::string_view order_id, bool include_fees) {
    PurchaseTouchedKeys touched;
    auto head = tx.query_opt(kPurchaseStoredFees, order_id);
    if (!head) return touched;
    // A negative fee sum counts as 0, so stored fees can't lower the cost of the goods.
    const double fee_pool = include_fees ? std::max(head->get<double>(0), 0.0) : 0.0;
    const bool includes_vat = head->get<bool>(1);
    const std::string order_warehouse = head->get<std::string>(2);
    struct RecostRow {
        std::string product, unit, warehouse;
        std::optional<std::string> lot;
        double qty, price, vat_pct, vat_amount, line_total;
    };
    std::vector<RecostRow> rows;
    std::vector<std::string> product_ids;
    for (const auto& r : tx.query(kPurchaseWrittenLines, order_id, order_warehouse)) {
        rows.push_back({r.get<std::string>(0), r.get<std::string>(1), r.get<std::string>(7),
                        r.get<std::optional<std::string>>(8), r.get<double>(2), r.get<double>(3), r.get<double>(4),
                        r.get<double>(5), r.get<double>(6)});
        product_ids.push_back(rows.back().product);
    }
    const auto factors = purchase_unit_factors(tx, product_ids);
    std::vector<CostedPurchaseLine> lines;
    for (const auto& r : rows) {
        CostedPurchaseLine l;
        l.key = {r.product, r.warehouse, stored_purchase_lot(r.lot)};
        const double unit_cost = purchase_costs::purchase_line_unit_cost(r.qty, r.price, r.vat_pct, r.vat_amount,
                                                                         r.line_total, includes_vat);
        l.line_cost = r.qty * unit_cost;
        // Stock is costed per base unit: 2 boxes with a factor of 12 count as 24.
        l.base_qty = r.qty * purchase_unit_factor(factors, r.product, r.unit);
        // VAT is taken out even when the cost includes it, so fee shares don't depend on the VAT
        // method. A total of 528000 with 48000 VAT weighs 480000.
        l.fee_weight = std::max(r.line_total - r.vat_amount, 0.0);
        lines.push_back(std::move(l));
    }
    std::vector<std::pair<checks::LotKey, double>> costs;
    // One cost per key, however many lines share it, so two lines of the same product, warehouse
    // and lot end up at the same unit cost.
    for (const auto& [key, cost] : landed_unit_costs(lines, fee_pool)) {
        costs.emplace_back(key, cost);
        touched.insert(key);
    }
    documents::stock_ledger::set_unit_costs(tx, "purchase", order_id, costs);
    return touched;
}

void post_purchase_stock(write_kit::DocumentWrite& w, std::string_view order_id,
                         const std::vector<documents::stock_ledger::Movement>& movements, std::int64_t movement_at) {
    // The "purchase" type and the order id are the same pair recost_purchase_movements hands to
    // set_unit_costs; change them together.
    w.post_stock({"purchase", order_id, movement_at, std::nullopt}, movements,
                 documents::stock_ledger::CostFold::weighted);
}

// Returns nothing when the limit doesn't stand in the way; otherwise the outcome is decided by
// owner_credit_override. The supplier's name and the user's role are read only once the limit is
// known to be exceeded.
std::optional<std::string> check_supplier_credit_limit(db::Session& tx,
                                                       const std::optional<std::string>& over_limit_reason,
                                                       bool confirm_over_limit, std::string_view supplier_id,
                                                       std::string_view user_id, double debt_before,
                                                       const shop_settings::ShopSettings& shop) {
    auto lim = tx.query_opt(kPurchaseSupplierCreditLimit, supplier_id);
    const double limit = lim ? lim->get<double>(0) : 0;
    // A missing supplier row, a missing limit and a limit of 0 or less all mean that no limit
    // applies.
    if (!(limit > 0)) return std::nullopt;
    const double debt_after = debt::current_supplier_debt(tx, supplier_id);
    // Both must hold: the debt is over the limit and this write raised it, each by more than 0.01
    // to absorb rounding. With a limit of 1000000, going from 1200000 down to 1100000 passes,
    // while going up to 1300000 does not.
    if (!(debt_after > limit + 0.01 && debt_after > debt_before + 0.01)) return std::nullopt;
    const bool override_allowed = shop.on(shop_settings::Flag::credit_limit_owner_override);
    const std::string name = tx.query_one(kPurchaseSupplierName, supplier_id).get<std::string>(0);
    std::optional<std::string> role;
    // The role stays empty when the user has no row or no role.
    if (auto r = tx.query_opt(kPurchaseUserRole, user_id); r && !r->is_null(0)) role = r->get<std::string>(0);
    std::optional<std::string> reason;
    // A reason of blanks alone counts as no reason given.
    if (over_limit_reason && !core::trimmed(*over_limit_reason).empty()) reason = core::trimmed(*over_limit_reason);
    return mervane::debt::owner_credit_override(override_allowed, role, fmt::format("NCC '{}'", name),
                                                "supplier_credit_limit_exceeded", "Trả bớt nợ hoặc giảm đơn trước.",
                                                fmt::format("Vượt hạn mức nợ NCC. Tổng nợ dự kiến {} > hạn mức {}.",
                                                            core::format_money(debt_after), core::format_money(limit)),
                                                reason, confirm_over_limit);
}

}  // namespace mervane::handlers::purchases_api
