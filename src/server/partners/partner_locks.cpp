/*
 * Serialises money work per customer or supplier through Postgres advisory locks held until the
 * transaction ends, so callers need an open one.
 */
#include "partners/partner_locks.hpp"

#include "db/session.hpp"

namespace mervane::partners {

void lock_customer_money(db::Session& tx, std::string_view customer_id) {
    tx.query("SELECT pg_advisory_xact_lock(hashtext('cust:' || $1))", customer_id);
}

void lock_supplier_money(db::Session& tx, std::string_view supplier_id) {
    tx.query("SELECT pg_advisory_xact_lock(hashtext('supp:' || $1))", supplier_id);
}

}  // namespace mervane::partners
