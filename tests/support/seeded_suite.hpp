#pragma once
// A database shared by every test of one suite: made once before the first
// test, seeded in one transaction, dropped after the last. The suite names it
// (kSuiteDatabase) and fills it (seed_suite).
#include <gtest/gtest.h>

#include <memory>

#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::test {

template <class Suite> class SeededSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pool_ = fresh_database(Suite::kSuiteDatabase);
        auto tx = pool_->begin();
        Suite::seed_suite(tx);
        tx.commit();
    }
    static void TearDownTestSuite() { pool_.reset(); }

    static inline std::shared_ptr<db::Pool> pool_;
};

}  // namespace mervane::test
