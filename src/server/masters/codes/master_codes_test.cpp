/*
 * Checks the code that next_code proposes for a master record series, against real tables. Each
 * case empties the tables, stores a few codes and asks for the next one on the same connection.
 * The cases cover which stored codes count, how the number is padded, and numbers too long for an
 * integer type. The proposed code is never saved, so locking and allocation play no part here.
 */
#include "masters/codes/master_codes.hpp"

#include <gtest/gtest.h>

#include "platform/db/pool.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::codes {
namespace {

class MasterCodes : public ::testing::Test {
protected:
    static void SetUpTestSuite() { pool_ = test::fresh_database("master_codes"); }
    static void TearDownTestSuite() { pool_.reset(); }
    static inline std::shared_ptr<db::Pool> pool_;
};

// In the case that expects HH000004, only HH000003 is the prefix followed by digits and nothing
// else: the letter in HH00A1, the leading space, the other prefix and the trailing X rule out the
// rest. The highest number is 3, the next is 4, and padding to six digits gives 000004.
TEST_F(MasterCodes, NextCodeAfterTheHighestNumberOfThePrefix) {
    struct Case {
        const CodeSeries* series;
        std::vector<const char*> stored;
        const char* expected;
    };
    // The width is a minimum: HH999999 is followed by seven digits, and a stored NSP7 still leads
    // to NSP008. The cases with nothing stored expect number 1, which next_code also returns when
    // its query fails, so it is the cases with stored codes that show the read works.
    const Case cases[] = {
        {&kProductCodes, {}, "HH000001"},
        {&kProductCodes, {"HH000009", "HH000010"}, "HH000011"},
        {&kProductCodes, {"HH999999"}, "HH1000000"},
        // Codes compare without regard to letter case: a typed hh000050 is
        // HH000050, and the series steps over it.
        {&kProductCodes, {"HH000003", "hh000050", "HH00A1", " HH000070", "SP000090", "HH000080X"}, "HH000051"},
        {&kProductCodes, {"HH000003", "HH00A1", " HH000070", "SP000090", "HH000080X"}, "HH000004"},
        // Past the 32-bit range the series goes on instead of restarting at 1.
        {&kProductCodes, {"HH000001", "HH2147483647"}, "HH2147483648"},
        {&kProductCodes, {"HH000001", "HH3000000000"}, "HH3000000001"},
        // Past 64 bits too: skipping such a number would hand out a taken code.
        {&kProductCodes, {"HH000002", "HH9223372036854775806"}, "HH9223372036854775807"},
        {&kProductCodes, {"HH000002", "HH9223372036854775807"}, "HH9223372036854775808"},
        {&kProductCodes,
         {"HH000002", "HH9223372036854775807", "HH99999999999999999999999"},
         "HH100000000000000000000000"},
        {&kCustomerCodes, {"KH5", "KH000007"}, "KH000008"},
        {&kSupplierCodes, {"NCC000041"}, "NCC000042"},
        {&kCustomerGroupCodes, {}, "NKH001"},
        {&kCustomerGroupCodes, {"NKH099"}, "NKH100"},
        {&kCustomerGroupCodes, {"NKH999"}, "NKH1000"},
        {&kCustomerGroupCodes, {"NKH001", "nkh002"}, "NKH003"},
        {&kCustomerGroupCodes, {"NKH001", "Nkh18446744073709551615"}, "NKH18446744073709551616"},
        {&kSupplierGroupCodes, {"NNCC002", "nncc003"}, "NNCC004"},
        {&kProductGroupCodes, {"NSP7", "NKH900"}, "NSP008"},
        {&kProductGroupCodes, {"NSP001", "nsp002"}, "NSP003"},
        // The starter codes TM and NH1 take no part in the numbering.
        {&kAccountCodes, {"TK000009", "TK12", "tk000050", "TM", "NH1"}, "TK000051"},
        {&kAccountCodes, {}, "TK000001"},
        {&kAccountCodes, {"TK999999"}, "TK1000000"},
        // A typed number past the 32-bit range does not send the series back to 1.
        {&kWarehouseCodes, {"KHO000001", "KHO000002", "KHO000010", "kho000070"}, "KHO000071"},
        {&kWarehouseCodes, {"KHO000001", "KHO99999999999"}, "KHO100000000000"},
        {&kExpenseCodes, {"LUONG", "DIEN", "CP001", "CP002", "CP010", "cp050"}, "CP051"},
        {&kExpenseCodes, {"CP999"}, "CP1000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.series->table) + " " + c.expected);
        auto conn = pool_->acquire();
        // All nine series tables are cleared, not just the one under test. A leftover row would
        // raise the highest number of a later case, and the ids start again at id1 each time.
        conn.exec_script(
            "DELETE FROM products; DELETE FROM customers; DELETE FROM suppliers; DELETE FROM customer_groups;"
            " DELETE FROM supplier_groups;"
            " DELETE FROM product_groups; DELETE FROM accounts; DELETE FROM warehouses; DELETE FROM expense_codes");
        int i = 0;
        for (const char* code : c.stored) {
            auto id = "id" + std::to_string(++i);
            // The two inserts differ only in updated_at, which is left out for the group and
            // expense tables. $1 fills both id and name, since the name has no effect on
            // numbering.
            if (c.series->table == "customer_groups" || c.series->table == "supplier_groups" ||
                c.series->table == "product_groups" || c.series->table == "expense_codes")
                conn.exec("INSERT INTO " + std::string(c.series->table) +
                              " (id, code, name, created_at) VALUES ($1, $2, $1, 0)",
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
}  // namespace mervane::codes
