#pragma once
// The money key of a customer or supplier: every write that changes what a
// partner owes (a receipt or payment settling its debt, a netting, the
// partner's own update and deletion) takes it inside its transaction, after
// the cash-account keys and stock keys, before any row lock. Two such writes
// for one partner then run one after the other, and each decides on what the
// other committed.
#include <string_view>

namespace mervane::db {
class Session;
}

namespace mervane::partners {

void lock_customer_money(db::Session& tx, std::string_view customer_id);
void lock_supplier_money(db::Session& tx, std::string_view supplier_id);

}  // namespace mervane::partners
