/*
 * Checks the price lookup and the unit factor against a real database. One product with its units
 * and two customers are seeded once for the suite, and the tests leave them alone. price_history
 * is the only table that changes: it is emptied and refilled for each case, so a case sees just
 * its own rows.
 */
#include "masters/sale_prices/sale_prices.hpp"

#include <gtest/gtest.h>

#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::sale_prices {
namespace {

class SalePrices : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pool_ = test::fresh_database("sale_prices");
        auto c = pool_->acquire();
        // Base unit Hộp; Thùng holds 24; Két once had a factor, now 0.
        c.exec_script(
            "INSERT INTO products (id, code, name, unit, created_at, updated_at) VALUES ('p1', 'P1', 'x', 'Hộp', 0, 0);"
            "INSERT INTO product_units (id, product_id, unit_name, conversion_factor) VALUES"
            " ('u1', 'p1', 'Thùng', 24), ('u2', 'p1', 'Két', 0);"
            "INSERT INTO customers (id, code, name, created_at, updated_at) VALUES ('kh1', 'KH1', 'x', 0, 0),"
            " ('kh2', 'KH2', 'y', 0, 0)");
    }
    static void TearDownTestSuite() { pool_.reset(); }
    static inline std::shared_ptr<db::Pool> pool_;
};

// One row to insert into price_history for product p1. The two times are small plain numbers,
// since only their order matters to the lookup.
struct PriceHistoryRow {
    const char* customer;
    const char* type;
    const char* unit;
    double price;
    int date, created;
};

TEST_F(SalePrices, LastSalePriceInTheAskedUnit) {
    struct Case {
        const char* what;
        std::vector<PriceHistoryRow> rows;
        std::optional<std::string_view> customer;
        std::optional<std::string_view> unit;
        double factor;
        std::optional<double> expected;
    };
    // The factor passed in belongs to the asked unit, while the recorded unit's factor comes from
    // the product. Going up, 5000 per Hộp asked per Thùng is 5000 / 1 × 24 = 120000. Bao is not a
    // unit of the product and counts as 1, so 700 becomes 700 / 1 × 24 = 16800. In the last case
    // the trimmed unit gives 240000 / 24 × 24 = 240000; untrimmed it would count as 1 and give
    // 5760000.
    const Case cases[] = {
        {"a Thùng sale asked per Hộp", {{"kh1", "sale", "Thùng", 120000, 10, 1}}, "kh1", "Hộp", 1, 5000},
        {"an older sale in the asked unit wins",
         {{"kh1", "sale", "Thùng", 120000, 10, 1}, {"kh1", "sale", "Hộp", 5500, 5, 1}},
         "kh1",
         "Hộp",
         1,
         5500},
        {"no unit: the latest sale per base unit",
         {{"kh1", "sale", "Thùng", 120000, 10, 1}},
         "kh1",
         std::nullopt,
         1,
         5000},
        {"asked per Thùng", {{"kh1", "sale", "Hộp", 5000, 10, 1}}, "kh1", "Thùng", 24, 120000},
        {"a unit no longer on the product counts as base",
         {{"kh1", "sale", "Bao", 700, 10, 1}},
         "kh1",
         "Thùng",
         24,
         16800},
        {"a unit with factor 0 counts as base", {{"kh1", "sale", "Két", 700, 10, 1}}, "kh1", std::nullopt, 1, 700},
        {"same date: the row written last",
         {{"kh1", "sale", "Hộp", 1, 10, 1}, {"kh1", "sale", "Hộp", 2, 10, 2}},
         "kh1",
         std::nullopt,
         1,
         2},
        {"a customer who never bought", {{"kh2", "sale", "Hộp", 9, 10, 1}}, "kh1", std::nullopt, 1, std::nullopt},
        {"anyone's sale without a customer", {{"kh2", "sale", "Hộp", 9, 10, 1}}, std::nullopt, std::nullopt, 1, 9},
        {"purchases never count", {{"kh1", "purchase", "Hộp", 9, 99, 1}}, "kh1", std::nullopt, 1, std::nullopt},
        {"a stored unit with blanks: no exact match, then trimmed for its factor",
         {{"kh1", "sale", " Thùng ", 240000, 10, 1}},
         "kh1",
         "Thùng",
         24,
         240000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Still held while last_sale_price takes a connection for itself, so the pool must be able
        // to hand out two at once.
        auto conn = pool_->acquire();
        // Without this, a newer row of an earlier case could be picked as the latest sale.
        conn.exec("DELETE FROM price_history");
        for (const auto& h : c.rows)
            conn.exec("INSERT INTO price_history (id, product_id, customer_id, txn_type, unit, unit_price, txn_date, "
                      "created_at)"
                      " VALUES (gen_random_uuid()::text, 'p1', $1, $2, $3, $4, $5, $6)",
                      std::string(h.customer), std::string(h.type), std::string(h.unit), h.price, h.date, h.created);
        // Exact comparison of doubles works here because the prices are chosen to divide by 24
        // without a remainder.
        EXPECT_EQ(last_sale_price(*pool_, "p1", c.customer, c.unit, c.factor), c.expected);
    }
}

// Only the exact name of a unit with a factor above 0 gives that factor. A different letter case,
// a stored factor of 0 and an unknown product all fall back to 1 rather than failing.
TEST_F(SalePrices, UnitConversionFactorIsExact) {
    EXPECT_EQ(unit_conversion_factor(*pool_, "p1", "Thùng"), 24);
    EXPECT_EQ(unit_conversion_factor(*pool_, "p1", "thùng"), 1);
    EXPECT_EQ(unit_conversion_factor(*pool_, "p1", "Két"), 1);
    EXPECT_EQ(unit_conversion_factor(*pool_, "nope", "Thùng"), 1);
}

}  // namespace
}  // namespace mervane::sale_prices
