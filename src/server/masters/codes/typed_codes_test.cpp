/*
 * Runs typed_code_taken against a real database: its answer for rows differing in letter case, its
 * refusal of unlisted table names, and its wait for another transaction. The tests share one pool,
 * and the product and group rows are rebuilt before each test. The race holds one transaction open
 * while a second thread checks the same code, then commits and reads what the second saw.
 */
#include "masters/codes/typed_codes.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "tests/support/lock_wait.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::codes {
namespace {

class TypedCodes : public ::testing::Test {
protected:
    static void SetUpTestSuite() { pool_ = test::fresh_database("typed_codes"); }
    static void TearDownTestSuite() { pool_.reset(); }
    // Empties both tables first, so a row committed by an earlier test, such as p9, cannot change
    // the next answer.
    void SetUp() override {
        auto c = pool_->acquire();
        c.exec_script("DELETE FROM products; DELETE FROM product_groups");
        c.exec("INSERT INTO products (id, code, name, created_at, updated_at) VALUES ('p1', 'AB01', 'x', 0, 0)");
        c.exec("INSERT INTO product_groups (id, code, name, created_at) VALUES ('g1', 'NSP001', 'x', 0)");
    }
    static inline std::shared_ptr<db::Pool> pool_;
};

TEST_F(TypedCodes, AnotherRowWithTheCodeInAnyLetterCase) {
    struct Case {
        const char* table;
        const char* code;
        const char* except_id;
        bool taken;
    };
    const Case cases[] = {
        {"products", "AB01", "", true},
        {"products", "ab01", "", true},
        {"products", "aB01", "p2", true},
        {"products", "ab01", "p1", false},  // a record keeping its own code, or changing only its case
        {"products", "AB02", "", false},
        {"products", "AB01 ", "", false},  // callers trim; the check compares
                                           // what it is given
        {"product_groups", "nsp001", "", true},
        {"product_groups", "AB01", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " '" + c.code + "' except '" + c.except_id + "'");
        // One transaction per case: the lock lasts until the transaction ends, so the AB01 lock of
        // one case must be gone before the next case asks for ab01.
        auto tx = pool_->begin();
        EXPECT_EQ(typed_code_taken(tx, c.table, c.code, c.except_id), c.taken);
    }
}

TEST_F(TypedCodes, OnlyKnownTablesReachTheSql) {
    auto tx = pool_->begin();
    EXPECT_THROW(typed_code_taken(tx, "products; DROP TABLE products", "x"), std::invalid_argument);
    EXPECT_THROW(typed_code_taken(tx, "local_users", "x"), std::invalid_argument);
}

// Two clerks typing cd01 and CD01 at once: the second waits for the first,
// then sees its row, so only one of them can store the code.
TEST_F(TypedCodes, ACaseVariantWaitsForTheFirstWriterAndThenSeesItsRow) {
    auto first = pool_->begin();
    ASSERT_FALSE(typed_code_taken(first, "products", "cd01"));
    auto second = std::async(std::launch::async, [] {
        auto tx = pool_->begin();
        return typed_code_taken(tx, "products", "CD01");
    });
    test::wait_until_someone_waits(*pool_);
    ASSERT_TRUE(test::someone_waits_for_a_lock(*pool_));
    // The row goes in only once the other thread is seen waiting, so its true answer comes from a
    // read made after the commit.
    first.exec("INSERT INTO products (id, code, name, created_at, updated_at) VALUES ('p9', 'cd01', 'x', 0, 0)");
    first.commit();
    EXPECT_TRUE(second.get());
}

}  // namespace
}  // namespace mervane::codes
