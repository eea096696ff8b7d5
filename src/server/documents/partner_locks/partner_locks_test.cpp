#include "documents/partner_locks/partner_locks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "tests/support/lock_wait.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::partner_locks {
namespace {

// A sale order (and the automatic credit application) serialise a customer's
// money on the debt engine's key; the customer's own edits must wait on that
// same key, or an edit and a sale decide on each other's stale amounts.
TEST(PartnerLocks, ACustomerEditQueuesBehindASaleOfThatCustomer) {
    auto pool = test::fresh_database("partner_locks");
    auto sale = pool->begin();
    sale.advisory_lock(partner_locks::customer_money_lock_key("k1"));
    std::atomic<bool> edit_locked{false};
    std::thread edit([&] {
        auto tx = pool->begin();
        lock_customer_money(tx, "k1");
        edit_locked = true;
        tx.commit();
    });
    test::wait_until_someone_waits(*pool);
    EXPECT_FALSE(edit_locked.load());
    sale.commit();
    edit.join();
    EXPECT_TRUE(edit_locked.load());
}

}  // namespace
}  // namespace mervane::partner_locks
