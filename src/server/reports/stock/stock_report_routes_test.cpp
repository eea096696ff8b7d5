// The stock card, the inventory summary and the ledger reports through the
// whole router.
#include <gtest/gtest.h>

#include "tests/support/stock_shop.hpp"

namespace mervane::handlers::stock_reports_api {
namespace {

using test::parse;
using test::StockShop;

// Base time of the test data; the tests add small offsets to it to set the order of movements and
// the edges of ranges.
constexpr std::int64_t kD = 1'741'582'800;

// Uses the movement's id as its ref_id too, so it matches no document unless a test creates one
// with that id. With the default "seed" type the reports then date the movement by `date`, and its
// document number is null.
void move(StockShop& s, const std::string& id, const std::string& product, const std::string& warehouse,
          const std::optional<std::string>& lot, const char* type, double qty, std::int64_t date, double cost = 100,
          const std::string& ref_type = "seed") {
    s.api.pool->acquire().exec(
        "INSERT INTO inventory_movements (id, product_id, warehouse_id, lot_serial, movement_type, quantity, unit_cost,"
        " ref_type, ref_id, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $1, $9)",
        id, product, warehouse, lot, std::string(type), qty, cost, ref_type, date);
}

TEST(NegativeStockRoutes, RunningBalancePerKeyInReplayOrder) {
    StockShop s("st_negative");
    // The tests clear the ledger first, so that the row counts depend only on the movements they
    // add.
    s.exec("DELETE FROM inventory_movements");
    // One key: 5 in, 8 out, 10 in. Another lot of the same product and
    // warehouse, and the lot-less stock, keep balances of their own.
    move(s, "m1", "p1", "wa", std::string("L"), "in", 5, kD);
    // Lot L in wa runs 5, then 5 - 8 = -3, then -3 + 10 = 7, so only this movement is listed. The
    // later receipt does not hide the shortage.
    move(s, "m2", "p1", "wa", std::string("L"), "out", 8, kD + 10);
    move(s, "m3", "p1", "wa", std::string("L"), "in", 10, kD + 20);
    // Stock without a lot starts from nothing and goes to -1, although lots L and M hold stock at
    // that moment.
    move(s, "m4", "p1", "wa", std::nullopt, "out", 1, kD + 5);
    // The earliest movement and a large one: if lots were pooled, its 100 would cover the other
    // shortages in wa and their rows would vanish.
    move(s, "m5", "p1", "wa", std::string("M"), "in", 100, kD - 5);
    // The same lot in another warehouse is a separate key, so this one stands at -2.
    move(s, "m6", "p1", "wb", std::string("L"), "out", 2, kD + 30);
    auto all = parse(s.owner("GET", "/api/reports/negative-stock-entries"));
    const auto& rows = all.at("data").as_array();
    ASSERT_EQ(rows.size(), 3u);
    // Newest first by date: m6 at +30, m2 at +10, m4 at +5.
    EXPECT_EQ(rows[0].at("id"), "m6");
    EXPECT_EQ(rows[0].at("balance_after").as_double(), -2);
    EXPECT_EQ(rows[1].at("id"), "m2");
    EXPECT_EQ(rows[1].at("balance_after").as_double(), -3);
    EXPECT_EQ(rows[1].at("lot_serial"), "L");
    EXPECT_EQ(rows[2].at("id"), "m4");
    // The null lot comes back as an empty string, not as null as on the stock card.
    EXPECT_EQ(rows[2].at("lot_serial"), "");
    EXPECT_EQ(rows[2].at("unit_cost").as_double(), 100);
    EXPECT_EQ(all.at("to"), 9223372036854775807);
    // The range selects what is listed; the balance counts from the start.
    auto later = parse(s.owner("GET", "/api/reports/negative-stock-entries?from_date=" + std::to_string(kD + 15)));
    // m3, at +20, is also in the range but stands at 7; m2 and m4 fall before it.
    ASSERT_EQ(later.at("data").as_array().size(), 1u);
    EXPECT_EQ(later.at("data").as_array()[0].at("id"), "m6");
    // Without the finance right the cost key stays, empty.
    s.exec("INSERT INTO role_permissions (role, feature, allowed, can_add, can_edit, can_delete, updated_at)"
           " VALUES ('sales', 'reports.read', true, false, false, false, 0)");
    // The inserted row gives the sales role reports.read without the finance right, so the clerk
    // gets the rows but not the costs. `at` fails on a missing key, so this also checks that the
    // key is still there.
    auto clerk = parse(s.as("clerk", "GET", "/api/reports/negative-stock-entries"));
    EXPECT_TRUE(clerk.at("data").as_array()[0].at("unit_cost").is_null());
}

// A negative limit lists nothing, as 0 does; above the maximum it is held there.
TEST(StockReportRoutes, RowLimits) {
    StockShop s("st_limits");
    s.exec("DELETE FROM inventory_movements");
    // Three issues of one key with no receipt give -1, -2 and -3, so the negative stock report and
    // the stock card both have three rows to limit.
    for (int i = 0; i < 3; ++i) move(s, "n" + std::to_string(i), "p1", "wa", std::nullopt, "out", 1, kD + i);
    auto c = s.api.pool->acquire();
    test::add_supplier(c, "sup");
    test::add_purchase_order(c, {.id = "PN1", .partner_id = "sup", .date = kD, .total = 10});
    // One order with two lines of different products lets the cases tell a limit of 1 from a
    // product filter. The price with five decimals is for the rounding check below.
    c.exec("INSERT INTO purchase_order_items (id, purchase_order_id, product_id, unit, quantity, unit_price,"
           " line_total) VALUES ('pi1', 'PN1', 'p1', 'cai', 1, 12.34567, 10), ('pi2', 'PN1', 'p2', 'cai', 1, 1, 1)");
    struct Case {
        std::string target;
        std::size_t rows;
    };
    // The smallest 64-bit integer must be held at 0 like -1. An empty supplier_id is a filter that
    // matches nothing, whereas a price type of only spaces counts as not given, leaving the
    // product code to select one row. "Purchase" finds nothing because types are compared with
    // case. The limits of 5000 and 100000 show that a value above the maximum is accepted and not
    // refused.
    const Case cases[] = {
        {"/api/reports/negative-stock-entries?limit=-1", 0},
        {"/api/reports/negative-stock-entries?limit=-9223372036854775808", 0},
        {"/api/reports/negative-stock-entries?limit=0", 0},
        {"/api/reports/negative-stock-entries?limit=2", 2},
        {"/api/reports/negative-stock-entries?limit=100000", 3},
        {"/api/reports/inventory-detail?limit=-5", 0},
        {"/api/reports/inventory-detail?limit=2&product_id=p1", 2},
        {"/api/reports/inventory-detail?limit=5000", 3},
        {"/api/reports/purchase-detail?limit=-1", 0},
        {"/api/reports/purchase-detail?limit=1", 1},
        {"/api/reports/purchase-detail?product_id=p1", 1},
        {"/api/reports/purchase-detail?supplier_id=", 0},
        {"/api/reports/price-history?limit=-1", 0},
        {"/api/reports/price-history?price_type=purchase&limit=1000", 2},
        {"/api/reports/price-history?price_type=Purchase", 0},
        {"/api/reports/price-history?price_type=%20%20&product_code=P1", 1},
    };
    for (const auto& k : cases) {
        auto r = s.owner("GET", k.target);
        // Stops at a wrong status, since an error body would not have the data array read next;
        // the target in the message tells which case failed.
        ASSERT_EQ(r.status, 200) << k.target << " " << r.body;
        EXPECT_EQ(parse(r).at("data").as_array().size(), k.rows) << k.target;
    }
    // 12.34567 is rounded to four decimals, where a total on the stock card is rounded to a whole
    // number.
    EXPECT_EQ(parse(s.owner("GET", "/api/reports/price-history?product_code=P1"))
                  .at("data")
                  .as_array()[0]
                  .at("unit_price")
                  .as_double(),
              12.3457);
    // A signed limit is refused, not read as 5, and the error text itself is part of what is
    // checked.
    EXPECT_EQ(s.owner("GET", "/api/reports/price-history?limit=+5").body,
              "Failed to deserialize query string: invalid digit found in string");
}

TEST(StockReportRoutes, StockCardLines) {
    StockShop s("st_card");
    // The stock row has no lot and an expiry of 777, so only a movement whose stored lot is null
    // or empty may pick that expiry up.
    s.exec("DELETE FROM inventory_movements; DELETE FROM inventory;"
           "INSERT INTO inventory (id, product_id, warehouse_id, lot_serial, quantity, avg_cost, expires_at)"
           " VALUES ('iv', 'p1', 'wa', NULL, 3, 1, 777)");
    // Two spaces as the lot, to tell the lot as shown from the lot as compared; the long cost
    // checks the rounding of both the unit cost and the total.
    move(s, "k1", "p1", "wa", std::string("  "), "in", 3, kD, 1234.56789);
    move(s, "k2", "p1", "wa", std::nullopt, "out", 1, kD + 1, 10);
    auto r = parse(s.owner("GET", "/api/reports/inventory-detail?warehouse_id=wa"));
    const auto& rows = r.at("data").as_array();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].at("id"), "k2");
    // Both lots are null, which the lookup treats as equal by turning each into an empty string; a
    // plain = between nulls would not match.
    EXPECT_EQ(rows[0].at("expires_at"), 777);
    EXPECT_TRUE(rows[1].at("lot_serial").is_null());  // only spaces
    EXPECT_TRUE(rows[1].at("expires_at").is_null());  // the spaces are compared as stored
    EXPECT_EQ(rows[1].at("unit_cost").as_double(), 1234.5679);
    // 3 × 1234.56789 = 3703.70367, rounded to a whole number.
    EXPECT_EQ(rows[1].at("total_value").as_double(), 3704);
    // The ref_id is the movement's own id, which belongs to no document.
    EXPECT_TRUE(rows[1].at("reference_no").is_null());
    EXPECT_EQ(rows[1].at("reference_type"), "seed");
    // Counts the members, nulls included, so a field added to or dropped from the card must be
    // changed here too.
    EXPECT_EQ(rows[1].as_object().size(), 16u);
    // An empty warehouse id selects nothing; it does not mean all warehouses.
    EXPECT_EQ(parse(s.owner("GET", "/api/reports/inventory-detail?warehouse_id=")).at("data").as_array().size(), 0u);
}

// Newest document first, one document's movements together, the later
// movement of a document first, openings (dated 0) last; the limit takes the
// first lines of that order and each keeps its document's number.
TEST(StockReportRoutes, StockCardOrderAndPage) {
    StockShop s("st_card_order");
    s.exec("DELETE FROM inventory_movements");
    auto c = s.api.pool->acquire();
    test::add_supplier(c, "sup");
    test::add_purchase_order(c, {.id = "pn1", .partner_id = "sup", .date = kD + 100, .total = 10});
    // Unlike move, takes the reference apart from the id, so that several movements can share one
    // document.
    auto line = [&](const std::string& id, const std::string& ref_type, const std::string& ref_id,
                    std::int64_t created) {
        c.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost,"
               " ref_type, ref_id, created_at) VALUES ($1, 'p1', 'wa', 'in', 1, 1, $2, $3, $4)",
               id, ref_type, ref_id, created);
    };
    // Created at +50 yet expected last, because an opening is dated 0 whatever its creation time.
    line("o1", "opening", "os1", kD + 50);
    // Both lines of pn1 are created long before its date of +100 and must be placed by that date.
    // By creation time they would come last, behind even the opening.
    line("a1", "purchase", "pn1", kD + 1);
    line("a2", "purchase", "pn1", kD + 2);
    line("x1", "seed", "zz", kD + 100);  // same date as pn1, the greater reference first
    line("y1", "seed", "yy", kD + 99);
    struct Case {
        std::string query;
        std::vector<std::string> ids;
    };
    // At +100, zz sorts above pn1, so x1 leads; within pn1, a2 was created after a1; then come y1
    // at +99 and the opening at 0. A start of 1 is enough to drop the opening, and an end of +99
    // still includes y1, since both ends are inclusive.
    const Case cases[] = {
        {"", {"x1", "a2", "a1", "y1", "o1"}},
        {"?limit=3", {"x1", "a2", "a1"}},
        {"?from_date=1", {"x1", "a2", "a1", "y1"}},
        {"?to_date=" + std::to_string(kD + 99), {"y1", "o1"}},
        {"?product_id=p2", {}},
    };
    for (const auto& k : cases) {
        auto r = s.owner("GET", "/api/reports/inventory-detail" + k.query);
        ASSERT_EQ(r.status, 200) << k.query << " " << r.body;
        // Named so that it outlives the loop below, which walks an array inside it.
        const auto answer = parse(r);
        std::vector<std::string> ids;
        for (const auto& row : answer.at("data").as_array()) ids.emplace_back(row.at("id").as_string());
        EXPECT_EQ(ids, k.ids) << k.query;
    }
    // auto without a reference gives the test an array of its own, so it stays valid after the
    // parsed answer is gone.
    const auto rows = parse(s.owner("GET", "/api/reports/inventory-detail?limit=3")).at("data").as_array();
    EXPECT_EQ(rows[1].at("reference_no"), "pn1");
    // a2 shows the order's date, not its own creation time of +2.
    EXPECT_EQ(rows[1].at("doc_date"), kD + 100);
    EXPECT_TRUE(rows[0].at("reference_no").is_null());
}

TEST(StockReportRoutes, InventorySummaryOfOnePeriod) {
    StockShop s("st_summary");
    s.exec("DELETE FROM inventory_movements");
    // The receipts are worth 10 × 100 + 10 × 120 = 2200 for 20 units, an average of 110.
    move(s, "u1", "p1", "wa", std::nullopt, "in", 10, kD, 100, "seed");
    move(s, "u2", "p1", "wa", std::nullopt, "in", 10, kD + 1, 120, "seed");
    // Recorded with a cost of 0, yet expected at 5 × 110 = 550: an issue is valued at the average
    // and not at the cost on its row. That leaves 15 units worth 1650.
    move(s, "u3", "p1", "wa", std::nullopt, "out", 5, kD + 2, 0, "seed");
    auto r = parse(s.owner("GET", "/api/reports/inventory"));
    const auto& rows = r.at("data").as_array();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("in_qty").as_double(), 20);
    EXPECT_EQ(rows[0].at("in_value").as_double(), 2200);
    EXPECT_EQ(rows[0].at("out_qty").as_double(), 5);
    EXPECT_EQ(rows[0].at("out_value").as_double(), 550);
    EXPECT_EQ(rows[0].at("closing_qty").as_double(), 15);
    EXPECT_EQ(rows[0].at("closing_value").as_double(), 1650);
    EXPECT_EQ(rows[0].at("avg_cost").as_double(), 110);
    EXPECT_EQ(rows[0].at("warehouse_name"), "Kho A");
    EXPECT_EQ(parse(s.owner("GET", "/api/reports/inventory?warehouse_id=")).at("data").as_array().size(), 0u);
    s.exec("INSERT INTO role_permissions (role, feature, allowed, can_add, can_edit, can_delete, updated_at)"
           " VALUES ('sales', 'reports.read', true, false, false, false, 0)");
    auto clerk = parse(s.as("clerk", "GET", "/api/reports/inventory")).at("data").as_array();
    ASSERT_EQ(clerk.size(), 1u);
    EXPECT_EQ(clerk[0].at("closing_qty").as_double(), 15);
    // Quantities stay visible to the clerk, while the average and the four values remain as
    // members set to null.
    for (const char* k : {"avg_cost", "opening_value", "in_value", "out_value", "closing_value"})
        EXPECT_TRUE(clerk[0].at(k).is_null()) << k;
}

// The summary's answer byte for byte: rows by product and warehouse name,
// members by name, money to the dong and quantities and the average to four
// decimals, a key short of stock, a row with nothing left (no average), and
// for a clerk the costs null.
TEST(StockReportRoutes, InventorySummaryAnswerText) {
    StockShop s("st_summary_text");
    s.exec("DELETE FROM inventory_movements");
    // 3 × 33.333333 = 99.999999, shown as 100.0.
    move(s, "t1", "p1", "wa", std::nullopt, "in", 3, kD, 33.333333);
    // Issues more than is held: 3 - 4.123456 = -1.123456, shown as -1.1235. The issue is worth
    // about 137.45 and the closing about -37.45, each rounded on its own to 137.0 and -37.0.
    move(s, "t2", "p1", "wa", std::nullopt, "out", 4.123456, kD + 5 * 86'400);
    // Dated 40 days back, before the range begins, so it counts as opening stock and not as a
    // receipt: 2.5 × 1000.5 = 2501.25, shown as 2501.0.
    move(s, "t3", "p2", "wb", std::nullopt, "in", 2.5, kD - 40 * 86'400, 1000.5);
    // Empties the key, so closing quantity, closing value and average are all expected as 0.0, and
    // the row is still listed.
    move(s, "t4", "p2", "wb", std::nullopt, "out", 2.5, kD + 86'400);
    // A very large cost checks that the total, 2333333333333333.0, is written in full digits
    // without an exponent. Added last but expected second, as rows sort by product before
    // warehouse.
    move(s, "t5", "p1", "wc", std::nullopt, "in", 7, kD + 2 * 86'400, 1e15 / 3);
    const std::string range = "/api/reports/inventory?from_date=" + std::to_string(kD - 86'400) +
                              "&to_date=" + std::to_string(kD + 30 * 86'400);
    // Compared as text and not parsed, so member order and number format count too, such as 3.0
    // for a whole quantity.
    EXPECT_EQ(
        s.owner("GET", range).body,
        R"({"data":[)"
        R"({"avg_cost":33.3333,"closing_qty":-1.1235,"closing_value":-37.0,"in_qty":3.0,"in_value":100.0,"opening_qty":0.0,"opening_value":0.0,"out_qty":4.1235,"out_value":137.0,"product_code":"P1","product_id":"p1","product_name":"Hàng p1","unit":"cai","warehouse_id":"wa","warehouse_name":"Kho A"},)"
        R"({"avg_cost":333333333333333.3,"closing_qty":7.0,"closing_value":2333333333333333.0,"in_qty":7.0,"in_value":2333333333333333.0,"opening_qty":0.0,"opening_value":0.0,"out_qty":0.0,"out_value":0.0,"product_code":"P1","product_id":"p1","product_name":"Hàng p1","unit":"cai","warehouse_id":"wc","warehouse_name":"Kho C"},)"
        R"({"avg_cost":0.0,"closing_qty":0.0,"closing_value":0.0,"in_qty":0.0,"in_value":0.0,"opening_qty":2.5,"opening_value":2501.0,"out_qty":2.5,"out_value":2501.0,"product_code":"P2","product_id":"p2","product_name":"Hàng p2","unit":"cai","warehouse_id":"wb","warehouse_name":"Kho B"}]})");
    s.exec("INSERT INTO role_permissions (role, feature, allowed, can_add, can_edit, can_delete, updated_at)"
           " VALUES ('sales', 'reports.read', true, false, false, false, 0)");
    // The same rows and quantities as the owner's answer, with the average and the four values
    // null, including those that were 0.0.
    EXPECT_EQ(
        s.as("clerk", "GET", range).body,
        R"({"data":[)"
        R"({"avg_cost":null,"closing_qty":-1.1235,"closing_value":null,"in_qty":3.0,"in_value":null,"opening_qty":0.0,"opening_value":null,"out_qty":4.1235,"out_value":null,"product_code":"P1","product_id":"p1","product_name":"Hàng p1","unit":"cai","warehouse_id":"wa","warehouse_name":"Kho A"},)"
        R"({"avg_cost":null,"closing_qty":7.0,"closing_value":null,"in_qty":7.0,"in_value":null,"opening_qty":0.0,"opening_value":null,"out_qty":0.0,"out_value":null,"product_code":"P1","product_id":"p1","product_name":"Hàng p1","unit":"cai","warehouse_id":"wc","warehouse_name":"Kho C"},)"
        R"({"avg_cost":null,"closing_qty":0.0,"closing_value":null,"in_qty":0.0,"in_value":null,"opening_qty":2.5,"opening_value":null,"out_qty":2.5,"out_value":null,"product_code":"P2","product_id":"p2","product_name":"Hàng p2","unit":"cai","warehouse_id":"wb","warehouse_name":"Kho B"}]})");
}

}  // namespace
}  // namespace mervane::handlers::stock_reports_api
