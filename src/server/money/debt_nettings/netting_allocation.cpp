/*
 * Spends a netting on what the partners have open and takes that back again. Writing applies each
 * piece to an order or to a partner's opening balance and records it as an allocation; undoing
 * reads those records, reverses them and deletes them. The allocations are therefore the memory
 * that an edit or delete depends on. Callers run both inside their own transaction with the
 * partners' keys held, and commit themselves.
 */
#include "money/debt_nettings/netting_allocation.hpp"

#include <algorithm>
#include <string>

#include "documents/order_settlement.hpp"
#include "money/debt_nettings/netting_reads.hpp"
#include "platform/core/ulid.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::debt_nettings_api {

namespace {

constexpr db::NamedStatement kDebtNettingsInsertAllocation{
    "debt_nettings.insert_allocation",
    "INSERT INTO netting_allocations (id, netting_id, ref_type, order_id, amount) VALUES ($1,$2,$3,$4,$5)"};
constexpr db::NamedStatement kDebtNettingsAllocations{
    "debt_nettings.allocations", "SELECT ref_type, order_id, amount FROM netting_allocations WHERE netting_id = $1"
                                 " ORDER BY id"};
constexpr db::NamedStatement kDebtNettingsDeleteAllocations{"debt_nettings.delete_allocations",
                                                            "DELETE FROM netting_allocations WHERE netting_id = $1"};

}  // namespace

void write_netting_pieces(db::Session& tx, std::string_view netting_id, const std::vector<NettingPiece>& pieces,
                          std::int64_t now) {
    for (const auto& p : pieces) {
        // Sales and purchases go through settle_order, which keeps the order's own figures. Any
        // other type is an opening balance: order_id then holds the partner's id, and everything
        // except "customer_opening" lands on suppliers. The table name cannot be a bound
        // parameter, so it is chosen from two fixed words.
        if (p.ref_type == "sale" || p.ref_type == "purchase")
            documents::settle_order(
                tx, p.ref_type == "sale" ? documents::OrderKind::sale : documents::OrderKind::purchase,
                documents::SettleEvent::money_applied, {p.order_id, p.amount, 0, std::nullopt}, now);
        else
            tx.exec(db::NamedStatement::shaped("debt_nettings.take_opening_remaining",
                                               std::string("UPDATE ") +
                                                   (p.ref_type == "customer_opening" ? "customers" : "suppliers") +
                                                   " SET opening_remaining = opening_remaining - $2 WHERE id = $1"),
                    p.order_id, p.amount);
        // Recorded with exactly the amount applied above, so that the undo can return the same
        // sum.
        tx.exec(kDebtNettingsInsertAllocation, core::new_ulid(), netting_id, p.ref_type, p.order_id, p.amount);
    }
}

void apply_netting_to_orders(db::Session& tx, std::string_view netting_id, std::string_view customer_id,
                             std::string_view supplier_id, double amount, std::int64_t now) {
    // Both sides are locked before planning, so the open amounts the pieces are cut from still
    // hold when they are written. Sales come first, then purchases.
    const auto sales = lock_open_netting_orders(tx, true, customer_id);
    const auto purchases = lock_open_netting_orders(tx, false, supplier_id);
    write_netting_pieces(
        tx, netting_id,
        plan_netting_pieces(std::string(customer_id), std::string(supplier_id), sales, purchases, amount), now);
}

void undo_netting_allocations(db::Session& tx, std::string_view netting_id, std::int64_t now) {
    // A netting without allocations gives no rows, and the rest then changes nothing.
    const auto pieces = tx.query(kDebtNettingsAllocations, netting_id);
    for (const auto& p : pieces) {
        const std::string ref_type = p.get<std::string>(0);
        const std::string order_id = p.get<std::string>(1);
        const double amount = p.get<double>(2);
        // Opening balances have no order to settle, so the amount is added straight back to the
        // partner: 200 left after taking 300 becomes 500 again.
        if (ref_type == "customer_opening" || ref_type == "supplier_opening") {
            tx.exec(db::NamedStatement::shaped("debt_nettings.restore_opening_remaining",
                                               std::string("UPDATE ") +
                                                   (ref_type == "customer_opening" ? "customers" : "suppliers") +
                                                   " SET opening_remaining = opening_remaining + $2 WHERE id = $1"),
                    order_id, amount);
            continue;
        }
        // The unpaid part follows from the total and what stays paid, so the
        // order's status and remaining agree whatever happened to it since.
        documents::settle_order(tx,
                                ref_type == "purchase" ? documents::OrderKind::purchase : documents::OrderKind::sale,
                                documents::SettleEvent::netting_undone, {order_id, -amount, 0, std::nullopt}, now);
    }
    // Deleted last, once the amounts have been given back. A second undo in the same transaction
    // finds no rows and cannot return them twice, and an edit can write its new pieces from a
    // clean start.
    tx.exec(kDebtNettingsDeleteAllocations, netting_id);
}

}  // namespace mervane::handlers::debt_nettings_api
