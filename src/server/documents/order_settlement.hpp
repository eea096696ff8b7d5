#pragma once
// The one writer of an order's settlement: `paid`, `total`, `remaining` and
// `status` of a sale or purchase order change together, in one UPDATE per
// call, by the rule of the event that changes them (the table in
// order_settlement.cpp). No other code writes an order's status from its
// money.
//
// Callers hold the order's locks as for any write of it (the party's money
// key, the row lock where they read the order first). The statement reads the
// row it updates, so even without a row lock a concurrent change of the same
// order is never lost: each expression is evaluated on the row version the
// UPDATE finally locks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/session.hpp"

namespace mervane::documents {

enum class OrderKind { sale, purchase };

// What happened to the order; each event has one row in the rule table.
enum class SettleEvent {
    money_applied,             // a receipt, payment, netting or customer credit pays on an open order
    money_returned_home,       // money taken off an order by an undone credit goes back to its own order
    paid_at_sale_create,       // the money taken with a new sale
    paid_at_purchase_create,   // the money paid with a new purchase
    paid_topped_up,            // an order edit adds what the clerk paid on top
    purchase_header_edited,    // a purchase header edit sets a new total
    money_taken_back,          // a receipt or payment allocation undone
    auto_credit_undone,        // customer credit applied automatically taken back
    netting_undone,            // a debt netting's pieces taken back
    return_saved,              // a customer or supplier return lowers the order's total
    return_deleted,            // deleting that return gives the total back
    deposit_applied,           // a customer's deposit spent on a new sale
    excess_lent,               // an overpaid order gives its excess to another order
    purchase_lines_rewritten,  // a purchase's lines rewritten on an edit set its new total
    sale_lines_rewritten,      // a sale's lines or fee lines rewritten on an edit set its new total
};

struct OrderChange {
    std::string order_id;
    // Added to `paid` (negative takes money back; an undone allocation,
    // credit or netting never takes it below 0).
    double paid_change = 0;
    // Added to `total` (negative for a return, which never takes it below 0).
    double total_change = 0;
    // The total set outright, when the order's lines or fees were rewritten.
    std::optional<double> new_total;
};

// Settles every order of `changes` (ids distinct) by the rule of `event`, in
// one statement, with `updated_at` = now. Gives the ids of the orders that
// exist; an id with no order changes nothing.
std::vector<std::string> settle_orders(db::Session& tx, OrderKind kind, SettleEvent event,
                                       const std::vector<OrderChange>& changes, std::int64_t now);

// One order; whether it exists.
bool settle_order(db::Session& tx, OrderKind kind, SettleEvent event, const OrderChange& change, std::int64_t now);

// A deposit given money back (a refund voucher deleted): its remaining grows
// by `amount`, and a deposit with money left is active again. Gives the new
// remaining; the caller holds the deposit's row lock, so a missing deposit is
// a db::Error.
double restore_deposit(db::Session& tx, std::string_view deposit_id, double amount);

}  // namespace mervane::documents
