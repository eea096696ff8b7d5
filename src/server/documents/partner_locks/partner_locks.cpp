#include "documents/partner_locks/partner_locks.hpp"

#include "platform/core/fnv1a.hpp"
#include "platform/db/session.hpp"

namespace mervane::partner_locks {
namespace {

constexpr db::NamedStatement kPartnerLocksLockPartnerMoney{"partner_locks.lock_partner_money",
                                                           "SELECT pg_advisory_xact_lock($1)"};

// FNV-1a over a name space and the id: stable across builds and runs, so
// every process of the program queues on the same key.
std::int64_t money_key_in_space(std::string_view space_with_nul, std::string_view id) {
    return core::Fnv1a().add(space_with_nul).add(id).value();
}

}  // namespace

std::int64_t customer_money_lock_key(std::string_view customer_id) {
    return money_key_in_space(std::string_view("customer-money", sizeof("customer-money")), customer_id);
}

std::int64_t supplier_money_lock_key(std::string_view supplier_id) {
    return money_key_in_space(std::string_view("supplier-money", sizeof("supplier-money")), supplier_id);
}

// The debt engine takes this same key: sale orders, credit application and
// the customer's own edits must queue on one key, not on two that never meet.
void lock_customer_money(db::Session& tx, std::string_view customer_id) {
    tx.query(kPartnerLocksLockPartnerMoney, customer_money_lock_key(customer_id));
}

// The supplier's key is the debt engine's too: a payment settling the
// supplier's orders and a purchase or return changing what is owed must meet
// on one key.
void lock_supplier_money(db::Session& tx, std::string_view supplier_id) {
    tx.query(kPartnerLocksLockPartnerMoney, supplier_money_lock_key(supplier_id));
}

}  // namespace mervane::partner_locks
