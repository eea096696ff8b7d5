#pragma once
// Customer money that pays no order (the unused part of receipt lines tied to
// no order, and what orders are paid above their total) is moved onto the
// customer's open sale orders inside the transaction that saves a sale order.
// The debt itself never changes through this: only how the money is spread
// over the orders, and the customer's opening_remaining. Every allocation
// written here carries auto_credit TRUE, so the undo takes back exactly these.
#include <cstdint>
#include <string_view>

#include "documents/partner_locks/partner_locks.hpp"

namespace mervane::shop_settings {
class ShopSettings;
}

namespace mervane::db {
class Tx;
}

namespace mervane::debt {

// The customer's and the supplier's money keys (documents/partner_locks):
// the debt engine queues on the same keys as every other write of that money.
using partner_locks::customer_money_lock_key;
using partner_locks::supplier_money_lock_key;

// Moves free money onto the open orders, oldest first, up to the credit budget
// (the open orders' unpaid total minus a positive debt), and gives the amount
// moved. Nothing when the setting auto_apply_customer_credit is off. Takes the
// customer's key and locks the orders before it reads any amount, so two
// transactions never spend the same money twice. `now` goes to updated_at;
// the switch is taken from the settings the caller read for its request.
// Throws AppError (internal) on a database failure.
double apply_customer_credit(db::Tx& tx, std::string_view customer_id, std::int64_t now,
                             const shop_settings::ShopSettings& shop);

// Takes back the automatic allocations of one sale order (before it is
// rewritten or deleted) under the customer's key, and gives the amount taken
// back (0 for an order that does not exist). Money whose receipt
// line belongs to another order goes back to that order as an ordinary
// allocation. Throws AppError (internal) on a database failure.
double undo_auto_credit_allocations(db::Tx& tx, std::string_view sale_order_id, std::int64_t now);

}  // namespace mervane::debt
