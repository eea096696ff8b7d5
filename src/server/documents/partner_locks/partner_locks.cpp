#include "documents/partner_locks/partner_locks.hpp"

#include "money/debt/credit_application.hpp"
#include "platform/db/session.hpp"

namespace mervane::partners {

// The customer's key is the debt engine's own: sale orders, credit application
// and the customer's own edits must queue on one key, not on two that never meet.
void lock_customer_money(db::Session& tx, std::string_view customer_id) {
    tx.query("SELECT pg_advisory_xact_lock($1)", debt::customer_money_lock_key(customer_id));
}

// The supplier's key is the debt engine's own too: a payment settling the
// supplier's orders and a purchase or return changing what is owed must meet
// on one key.
void lock_supplier_money(db::Session& tx, std::string_view supplier_id) {
    tx.query("SELECT pg_advisory_xact_lock($1)", debt::supplier_money_lock_key(supplier_id));
}

}  // namespace mervane::partners
