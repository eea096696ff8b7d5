#pragma once
// The money key of a customer or supplier: every write that changes what a
// partner owes (a receipt or payment settling its debt, a netting, the
// partner's own update and deletion) takes it inside its transaction, after
// the cash-account keys and stock keys, before any row lock. Two such writes
// for one partner then run one after the other, and each decides on what the
// other committed.
#include <cstdint>
#include <string_view>

namespace mervane::db {
class Session;
}

namespace mervane::partner_locks {

// The advisory key under which every write that spreads one customer's money
// over orders queues. Sale order and receipt writers take it together with
// their other keys, sorted, before their first row lock; the credit
// application takes it again (a second take in the same transaction is free).
std::int64_t customer_money_lock_key(std::string_view customer_id);

// Its supplier twin: payments (and any write that spreads a supplier's money
// over purchase orders or the opening debt) queue under it. Never equal to a
// customer key of the same id.
std::int64_t supplier_money_lock_key(std::string_view supplier_id);

void lock_customer_money(db::Session& tx, std::string_view customer_id);
void lock_supplier_money(db::Session& tx, std::string_view supplier_id);

}  // namespace mervane::partner_locks
