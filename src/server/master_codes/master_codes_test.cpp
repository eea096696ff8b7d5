/*
 * Checks the next code of each series against a real database. Each case empties the master
 * tables, stores its codes and compares what next_code returns. The cases share one database, so
 * the clearing keeps them independent.
 */
#include "master_codes/master_codes.hpp"

#include <gtest/gtest.h>

#include "db/pool.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::master_codes {
namespace {

class MasterCodes : public ::testing::Test {
protected:
    static void SetUpTestSuite() { pool_ = test::fresh_database("master_codes"); }
    static void TearDownTestSuite() { pool_.reset(); }
    // Shared by the whole suite, so the database is created once and the pool released after the
    // last test.
    static inline std::shared_ptr<db::Pool> pool_;
};

TEST_F(MasterCodes, NextCodeAfterTheHighestNumberOfThePrefix) {
    struct Case {
        const CodeSeries* series;
        std::vector<const char*> stored;
        const char* expected;
    };
    // An empty table gives number 1, and so does a failed query, so it is the filled cases that
    // prove the lookup works. Codes in another letter case, with a leading space or with trailing
    // letters do not count. The digit width is a minimum: NKH999 is followed by NKH1000.
    const Case cases[] = {
        {&kProductCodes, {}, "HH000001"},
        {&kProductCodes, {"HH000009", "HH000010"}, "HH000011"},
        {&kProductCodes, {"HH999999"}, "HH1000000"},
        {&kProductCodes, {"HH000003", "hh000050", "HH00A1", " HH000070", "SP000090", "HH000080X"}, "HH000004"},
        // Past the 32-bit range the series goes on instead of restarting at 1.
        {&kProductCodes, {"HH000001", "HH2147483647"}, "HH2147483648"},
        {&kProductCodes, {"HH000001", "HH3000000000"}, "HH3000000001"},
        // A number whose successor does not fit 64 bits is skipped.
        {&kProductCodes, {"HH000002", "HH9223372036854775807", "HH99999999999999999999999"}, "HH000003"},
        {&kCustomerCodes, {"KH5", "KH000007"}, "KH000008"},
        {&kSupplierCodes, {"NCC000041"}, "NCC000042"},
        {&kCustomerGroupCodes, {}, "NKH001"},
        {&kCustomerGroupCodes, {"NKH099"}, "NKH100"},
        {&kCustomerGroupCodes, {"NKH999"}, "NKH1000"},
        {&kProductGroupCodes, {"NSP7", "NKH900"}, "NSP008"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.series->table) + " " + c.expected);
        auto conn = pool_->acquire();
        conn.exec_script("DELETE FROM products; DELETE FROM customers; DELETE FROM suppliers; DELETE FROM customer_groups;"
                         " DELETE FROM product_groups");
        int i = 0;
        for (const char* code : c.stored) {
            auto id = "id" + std::to_string(++i);
            // The group tables are filled without updated_at, which the other tables are given.
            if (c.series->table == "customer_groups" || c.series->table == "product_groups")
                conn.exec("INSERT INTO " + std::string(c.series->table) + " (id, code, name, created_at) VALUES ($1, $2, $1, 0)",
                          id, code);
            else
                conn.exec("INSERT INTO " + std::string(c.series->table) +
                              " (id, code, name, created_at, updated_at) VALUES ($1, $2, $1, 0, 0)",
                          id, code);
        }
        EXPECT_EQ(next_code(conn, *c.series), c.expected);
    }
}

}  // namespace
}  // namespace mervane::master_codes
