/*
 * Holds the SQL that finds orders with returns, looks up the partners of chosen orders and stores
 * recomputed totals. Each function runs on the session it is given and neither commits nor rolls
 * back, so the transaction stays with the caller. The kind strings paired with the order ids tell
 * the caller which recompute and which write belong to an order.
 */
#include "ops/vat_repair/queries.hpp"

#include <string_view>

#include "ops/vat_repair/order_totals.hpp"
#include "platform/db/named_statement.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::vat_repair_api::queries {

namespace {

// The ids travel as one array parameter, so the statement text is the same for any number of
// orders. Orders without a customer are filtered out, so each row holds an id that can be read as
// a plain string.
constexpr db::NamedStatement kSaleOrderCustomers{"vat_repair.sale_order_customers",
                                                 "SELECT DISTINCT customer_id FROM sale_orders"
                                                 " WHERE id = ANY($1::text[]) AND customer_id IS NOT NULL"};

constexpr db::NamedStatement kPurchaseOrderSuppliers{"vat_repair.purchase_order_suppliers",
                                                     "SELECT DISTINCT supplier_id FROM purchase_orders"
                                                     " WHERE id = ANY($1::text[]) AND supplier_id IS NOT NULL"};

constexpr db::NamedStatement kSaleOrdersWithReturns{
    "vat_repair.sale_orders_with_returns",
    "SELECT DISTINCT sale_order_id FROM sale_returns WHERE sale_order_id IS NOT NULL"
    " ORDER BY sale_order_id"};

constexpr db::NamedStatement kPurchaseOrdersWithReturns{
    "vat_repair.purchase_orders_with_returns", "SELECT DISTINCT purchase_order_id FROM purchase_returns"
                                               " WHERE purchase_order_id IS NOT NULL ORDER BY purchase_order_id"};

// Paid is left out because the repair never changes it.
constexpr db::NamedStatement kWriteSaleOrderTotals{
    "vat_repair.write_sale_order_totals",
    "UPDATE sale_orders SET revenue = $1, vat_total = $2, total = $3, remaining = $4, status = $5,"
    " updated_at = $6 WHERE id = $7"};

// Subtotal and VAT are not written, since the purchase recompute only carries them over.
constexpr db::NamedStatement kWritePurchaseOrderTotals{
    "vat_repair.write_purchase_order_totals",
    "UPDATE purchase_orders SET total = $1, remaining = $2, status = $3, updated_at = $4 WHERE id = $5"};

}  // namespace

// Ids that match no order simply add nothing, and the result comes in no particular order.
std::vector<std::string> sale_order_customers(db::Session& s, const std::vector<std::string>& sale_ids) {
    std::vector<std::string> out;
    if (sale_ids.empty()) return out;
    for (const auto& r : s.query(kSaleOrderCustomers, sale_ids)) out.push_back(r.get<std::string>(0));
    return out;
}

std::vector<std::string> purchase_order_suppliers(db::Session& s, const std::vector<std::string>& purchase_ids) {
    std::vector<std::string> out;
    if (purchase_ids.empty()) return out;
    for (const auto& r : s.query(kPurchaseOrderSuppliers, purchase_ids)) out.push_back(r.get<std::string>(0));
    return out;
}

// DISTINCT lists an order once however many returns it has.
std::vector<std::pair<std::string, std::string>> orders_with_returns(db::Session& s) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r : s.query(kSaleOrdersWithReturns)) out.emplace_back("sale", r.get<std::string>(0));
    for (const auto& r : s.query(kPurchaseOrdersWithReturns)) out.emplace_back("purchase", r.get<std::string>(0));
    return out;
}

// The diff should come from a locked recompute of this same id in the same transaction; otherwise
// the update could overwrite a change made in between. The arguments must follow $1 to $7, as
// swapped amounts would go unnoticed.
void write_sale_order_totals(db::Session& s, const std::string& id, const vat_repair::VatRepairDiff& d,
                             std::int64_t now) {
    s.exec(kWriteSaleOrderTotals, d.revenue_correct, d.vat_correct, d.total_correct, d.remaining_correct,
           d.status_correct, now, id);
}

// Takes five arguments in the order of its own statement, with the same need for a locked
// recompute first.
void write_purchase_order_totals(db::Session& s, const std::string& id, const vat_repair::VatRepairDiff& d,
                                 std::int64_t now) {
    s.exec(kWritePurchaseOrderTotals, d.total_correct, d.remaining_correct, d.status_correct, now, id);
}

}  // namespace mervane::handlers::vat_repair_api::queries
