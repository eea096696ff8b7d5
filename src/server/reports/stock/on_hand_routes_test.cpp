// The stock lists of the document forms through the whole router.
#include <gtest/gtest.h>

#include "tests/support/stock_shop.hpp"

namespace mervane::handlers::stock_reports_api {
namespace {

using test::StockShop;

// Replaces the whole inventory, so the lists depend on these rows alone. Warehouse wa serves the
// lot order: three lots share expiry 864000, one has no expiry, and L00 is empty but would sort
// first if it were let in. wb mixes positive and negative lots for the average, and wc holds 3 and
// -3, which cancel out.
void put_lots(StockShop& s) {
    s.exec("DELETE FROM inventory;"
           "INSERT INTO inventory (id, product_id, warehouse_id, lot_serial, quantity, avg_cost, expires_at) VALUES"
           " ('i1', 'p1', 'wa', 'L10', 4, 100, 864000),"
           " ('i2', 'p1', 'wa', 'L05', 2.345678, 123.456789, 432000),"
           " ('i3', 'p1', 'wa', 'LX', 1, 100, NULL),"
           " ('i4', 'p1', 'wa', 'LB', 3, 100, 864000),"
           " ('i5', 'p1', 'wa', NULL, 5, 100, 864000),"
           " ('i6', 'p1', 'wa', 'L00', 0, 100, 1),"
           " ('i7', 'p1', 'wb', 'L01', -2, 100, 1),"
           " ('i8', 'p2', 'wb', 'A', 10, 100, NULL), ('i9', 'p2', 'wb', 'B', 10, 200, NULL),"
           " ('i10', 'p1', 'wb', 'C', 10, 100, NULL), ('i11', 'p1', 'wb', 'D', -5, 50, NULL),"
           " ('i12', 'p2', 'wc', 'E', 3, 10, NULL), ('i13', 'p2', 'wc', 'F', -3, 10, NULL)");
}

TEST(OnHandRoutes, LotsOfOneProductSoonestFirst) {
    StockShop s("oh_lots");
    put_lots(s);
    // L05 expires first, at 432000. The tie at 864000 is settled by lot number with the missing
    // one last: L10, LB, null. LX has no expiry and closes the list. The empty L00 and the lot in
    // wb are absent. L05 also shows the rounding to four decimals: 2.345678 becomes 2.3457.
    EXPECT_EQ(s.owner("GET", "/api/inventory/lots?product_id=p1&warehouse_id=wa").body,
              R"({"data":[{"avg_cost":123.4568,"expires_at":432000,"lot_serial":"L05","quantity":2.3457},)"
              R"({"avg_cost":100.0,"expires_at":864000,"lot_serial":"L10","quantity":4.0},)"
              R"({"avg_cost":100.0,"expires_at":864000,"lot_serial":"LB","quantity":3.0},)"
              R"({"avg_cost":100.0,"expires_at":864000,"lot_serial":null,"quantity":5.0},)"
              R"({"avg_cost":100.0,"expires_at":null,"lot_serial":"LX","quantity":1.0}]})");
    // Without the finance right the key stays, its value is null.
    auto clerk = test::parse(s.as("clerk", "GET", "/api/inventory/lots?product_id=p1&warehouse_id=wa"));
    // The loop below would pass on an empty list without checking anything, so the count is
    // asserted first.
    ASSERT_EQ(clerk.at("data").as_array().size(), 5u);
    for (const auto& row : clerk.at("data").as_array()) {
        EXPECT_TRUE(row.at("avg_cost").is_null());
        EXPECT_GT(row.at("quantity").as_double(), 0);
    }
    // The first three lack an id or send it empty and are answered without a query. The last has
    // both ids, reaches the statement and matches no lot; the body is the same.
    const char* empty[] = {"/api/inventory/lots?product_id=p1",
                           "/api/inventory/lots?product_id=p1&warehouse_id=", "/api/inventory/lots?warehouse_id=wa",
                           "/api/inventory/lots?product_id=zz&warehouse_id=wa"};
    for (const char* target : empty) EXPECT_EQ(s.owner("GET", target).body, R"({"data":[]})") << target;
}

TEST(OnHandRoutes, ProductsOfOneWarehouse) {
    StockShop s("oh_hand");
    put_lots(s);
    auto wb = test::parse(s.owner("GET", "/api/inventory/on-hand?warehouse_id=wb")).at("data").as_array();
    // p1: 10 at 100 with -5 at 50 (and -2 at 100) -> 3 units, (1000 - 250 - 200) / 3;
    // p2: 10 at 100 and 10 at 200 -> 20 at 150.
    ASSERT_EQ(wb.size(), 2u);
    // Rows come in product code order, which makes the fixed indexes below valid.
    EXPECT_EQ(wb[0].at("product_code"), "P1");
    EXPECT_EQ(wb[0].at("quantity").as_double(), 3);
    // 550 / 3, rounded to four decimals by the answer, so an exact comparison holds. Averaging the
    // positive lot alone would give 100.
    EXPECT_EQ(wb[0].at("avg_cost").as_double(), 183.3333);
    EXPECT_EQ(wb[1].at("product_id"), "p2");
    EXPECT_EQ(wb[1].at("product_name"), "Hàng p2");
    EXPECT_EQ(wb[1].at("unit"), "cai");
    EXPECT_EQ(wb[1].at("quantity").as_double(), 20);
    EXPECT_EQ(wb[1].at("avg_cost").as_double(), 150);
    // A product whose lots sum to 0 is not on hand.
    EXPECT_EQ(s.owner("GET", "/api/inventory/on-hand?warehouse_id=wc").body, R"({"data":[]})");
    EXPECT_EQ(s.owner("GET", "/api/inventory/on-hand").body, R"({"data":[]})");
    EXPECT_EQ(s.owner("GET", "/api/inventory/on-hand?warehouse_id=").body, R"({"data":[]})");
    auto clerk = test::parse(s.as("clerk", "GET", "/api/inventory/on-hand?warehouse_id=wb")).at("data").as_array();
    ASSERT_EQ(clerk.size(), 2u);
    // The same row shows the owner an average of 150; the clerk loses the cost but keeps the
    // quantity.
    EXPECT_TRUE(clerk[1].at("avg_cost").is_null());
    EXPECT_EQ(clerk[1].at("quantity").as_double(), 20);
}

// The closing request repeats a field just as the first case does. For the owner that is a 400, so
// its 401 proves which check runs first.
TEST(OnHandRoutes, QueryRefusals) {
    StockShop s("oh_query");
    struct Case {
        const char* target;
        int status;
        const char* body;
    };
    // A repeated field is refused, and the message names it. Field names are matched by case, so
    // in the third case Warehouse_id is just an unknown key; neither it nor the malformed escape
    // in x causes a refusal, and the missing warehouse gives the empty list.
    const Case cases[] = {
        {"/api/inventory/on-hand?warehouse_id=wa&warehouse_id=wb", 400,
         "Failed to deserialize query string: duplicate field `warehouse_id`"},
        {"/api/inventory/lots?product_id=p1&product_id=p2", 400,
         "Failed to deserialize query string: duplicate field `product_id`"},
        {"/api/inventory/on-hand?Warehouse_id=wa&x=%zz", 200, R"({"data":[]})"},
    };
    for (const auto& c : cases) {
        auto r = s.owner("GET", c.target);
        // The target is printed on failure, since all cases share these two checks.
        EXPECT_EQ(r.status, c.status) << c.target;
        EXPECT_EQ(r.body, c.body) << c.target;
    }
    // The caller is checked before the query is read.
    EXPECT_EQ(s.api.send("GET", "/api/inventory/on-hand?warehouse_id=a&warehouse_id=b", "", {}).status, 401);
}

}  // namespace
}  // namespace mervane::handlers::stock_reports_api
