/*
 * Spends a netted amount on the orders and opening debts of a customer and a supplier, and takes
 * it back. Both directions go through netting_allocations: applying writes one row for each piece
 * spent, and undoing reads those rows to reverse exactly what was spent. A NettingSide holds the
 * tables, columns and piece names of one side, so the same code serves both. All statements run on
 * the caller's session, which should be in a transaction so that the pieces and balances change
 * together.
 */
#include "handlers/debt_nettings/netting_allocation.hpp"

#include <algorithm>
#include <string>

#include "core/ulid.hpp"
#include "db/result.hpp"
#include "db/session.hpp"
#include "documents/order_settlement.hpp"

namespace mervane::handlers::debt_nettings_api {

namespace {

struct NettingSide {
    const char* orders;        // order table
    const char* party_column;  // its partner column
    const char* order_piece;   // ref_type of a piece on an order
    const char* parties;       // partner table
    const char* opening_piece; // ref_type of a piece on the opening debt
    documents::OrderKind kind;
};

constexpr NettingSide kNettingCustomerSide{"sale_orders", "customer_id", "sale", "customers", "customer_opening",
                                           documents::OrderKind::sale};
constexpr NettingSide kNettingSupplierSide{"purchase_orders", "supplier_id", "purchase", "suppliers",
                                           "supplier_opening", documents::OrderKind::purchase};

// For an opening debt piece, order_id holds the partner's id, and ref_type tells the two cases
// apart.
void insert_netting_piece(db::Session& tx, std::string_view netting_id, std::string_view ref_type,
                          std::string_view order_id, double amount) {
    tx.exec("INSERT INTO netting_allocations (id, netting_id, ref_type, order_id, amount) VALUES ($1,$2,$3,$4,$5)",
            core::new_ulid(), netting_id, ref_type, order_id, amount);
}

// Pays the oldest orders first, then the opening debt. With 100 to spend and orders of 60 and 30
// unpaid, the pieces are 60, 30 and 10 on the opening debt.
void spend_netting_side(db::Session& tx, const NettingSide& side, std::string_view netting_id,
                        std::string_view party_id, double amount, std::int64_t now) {
    double left = amount;
    // FOR UPDATE keeps the chosen orders from changing until the transaction ends, so the
    // remaining amounts read here still hold when they are settled. Table and column names come
    // from the constants above; the party id is bound as a parameter.
    const auto open = tx.query(std::string("SELECT id, remaining FROM ") + side.orders + " WHERE " + side.party_column +
                                   " = $1 AND remaining > 0.01 ORDER BY order_date ASC, created_at ASC FOR UPDATE",
                               party_id);
    for (const auto& r : open) {
        // Amounts are doubles, so a rest of 0.01 or less counts as nothing left and makes no
        // piece.
        if (left <= 0.01) break;
        const std::string id = r.get<std::string>(0);
        const double take = std::min(left, r.get<double>(1));
        // take is at most the remaining, so the remaining never goes below 0.
        documents::settle_order(tx, side.kind, documents::SettleEvent::money_applied, {id, take, 0, std::nullopt},
                                now);
        insert_netting_piece(tx, netting_id, side.order_piece, id, take);
        left -= take;
    }
    if (left > 0.01) {
        // The rest is not capped at opening_remaining here, so keeping the amount within the
        // partner's debt is up to the caller.
        tx.exec(std::string("UPDATE ") + side.parties + " SET opening_remaining = opening_remaining - $2 WHERE id = $1",
                party_id, left);
        insert_netting_piece(tx, netting_id, side.opening_piece, party_id, left);
    }
}

}  // namespace

// The full amount is spent on each side, not split between them: netting 100 lowers what the
// customer owes by 100 and what is owed to the supplier by 100.
void apply_netting_to_orders(db::Session& tx, std::string_view netting_id, std::string_view customer_id,
                             std::string_view supplier_id, double amount, std::int64_t now) {
    spend_netting_side(tx, kNettingCustomerSide, netting_id, customer_id, amount, now);
    spend_netting_side(tx, kNettingSupplierSide, netting_id, supplier_id, amount, now);
}

// Works from the recorded pieces, not from the netting's amount, so each order gets back what it
// was given.
void undo_netting_allocations(db::Session& tx, std::string_view netting_id, std::int64_t now) {
    const auto pieces = tx.query("SELECT ref_type, order_id, amount FROM netting_allocations WHERE netting_id = $1"
                                 " ORDER BY id",
                                 netting_id);
    for (const auto& p : pieces) {
        const std::string ref_type = p.get<std::string>(0);
        const std::string order_id = p.get<std::string>(1);
        const double amount = p.get<double>(2);
        // These pieces name a partner and not an order, so the amount goes straight back onto
        // opening_remaining.
        if (ref_type == "customer_opening" || ref_type == "supplier_opening") {
            tx.exec(std::string("UPDATE ") + (ref_type == "customer_opening" ? "customers" : "suppliers") +
                        " SET opening_remaining = opening_remaining + $2 WHERE id = $1",
                    order_id, amount);
            continue;
        }
        // The unpaid part follows from the total and what stays paid, so the
        // order's status and remaining agree whatever happened to it since.
        documents::settle_order(tx, ref_type == "purchase" ? documents::OrderKind::purchase : documents::OrderKind::sale,
                                documents::SettleEvent::netting_undone, {order_id, -amount, 0, std::nullopt}, now);
    }
    // Removed once everything is reversed; a second undo finds no pieces and changes no balance.
    tx.exec("DELETE FROM netting_allocations WHERE netting_id = $1", netting_id);
}

}  // namespace mervane::handlers::debt_nettings_api
