// The stock and customer alerts through the whole router.
#include <gtest/gtest.h>

#include <limits>

#include "platform/core/alerts_clock.hpp"
#include "reports/alerts/alert_days.hpp"
#include "tests/support/stock_shop.hpp"

namespace mervane::handlers::alerts_api {
namespace {

using test::parse;
using test::StockShop;

// The limits themselves are tried with their neighbours: a million passes unchanged and a million
// and one is cut back. The -999 is just a label printed for the absent value when a check fails.
TEST(AlertDays, ReadingAndClamp) {
    struct Case {
        std::optional<std::int64_t> days;
        std::int64_t used;
    };
    const Case cases[] = {
        {std::nullopt, 30},
        {0, 1},
        {-3, 1},
        {400, 400},
        {1'000'000, 1'000'000},
        {1'000'001, 1'000'000},
        {std::numeric_limits<std::int64_t>::max(), 1'000'000},
        {std::numeric_limits<std::int64_t>::min(), 1},
    };
    for (const auto& c : cases) EXPECT_EQ(alert_days(c.days), c.used) << c.days.value_or(-999);
}

TEST(AlertRoutes, LowStock) {
    StockShop s("al_low");
    // Zeroing the existing minimums keeps the shop's own products out of the exact body compared
    // below.
    s.exec("UPDATE products SET min_stock = 0;"
           "INSERT INTO products (id, code, name, unit, min_stock, is_active, created_at, updated_at) VALUES"
           " ('m1', 'M1', 'Thiếu nhiều', 'cai', 5, TRUE, 0, 0), ('m2', 'M2', 'Đủ', 'cai', 6, TRUE, 0, 0),"
           " ('m3', 'M3', 'Ngừng', 'cai', 50, FALSE, 0, 0), ('m4', 'M4', 'Thiếu ít', 'cai', 7.5, TRUE, 0, 0);"
           "INSERT INTO inventory (id, product_id, warehouse_id, lot_serial, quantity, avg_cost) VALUES"
           " ('a', 'm2', 'wa', NULL, 10, 1), ('b', 'm2', 'wb', NULL, -4, 1), ('c', 'm4', 'wa', 'L', 2.345678, 1)");
    // M1 has no inventory row and counts as 0 in stock. M2 holds 10 - 4 = 6 across two warehouses,
    // equal to its minimum, so it is not short; M3 is inactive. M4 is short by 7.5 - 2.345678,
    // shown as 5.1543, and comes first as the larger shortage. The unreadable days value must not
    // matter to this route.
    EXPECT_EQ(s.owner("GET", "/api/alerts/low-stock?days=x").body,
              R"({"data":[{"current_stock":2.3457,"min_stock":7.5,"product_code":"M4","product_id":"m4",)"
              R"("product_name":"Thiếu ít","shortage":5.1543,"unit":"cai"},)"
              R"({"current_stock":0.0,"min_stock":5.0,"product_code":"M1","product_id":"m1",)"
              R"("product_name":"Thiếu nhiều","shortage":5.0,"unit":"cai"}]})");
}

TEST(AlertRoutes, ExpiringLotsWindow) {
    StockShop s("al_exp");
    const std::int64_t now = core::unix_now_seconds();
    const std::int64_t in30 = now + 30 * 86'400;
    // The window edge is a second away from the clock of the request: the
    // lot one hour inside it is listed, the one an hour past it is not.
    s.api.pool->acquire().exec(
        "INSERT INTO inventory (id, product_id, warehouse_id, lot_serial, quantity, avg_cost, expires_at) VALUES"
        " ('e1', 'p1', 'wa', 'L1', 2, 1, $1), ('e2', 'p1', 'wa', 'L2', 2, 1, $2), ('e3', 'p1', 'wb', NULL, 1, 1, $3),"
        " ('e4', 'p1', 'wb', 'Z', 0, 1, $3), ('e5', 'p2', 'wa', 'N', 3, 1, NULL)",
        in30 - 3600, in30 + 3600, now - 36 * 3600);
    auto r = parse(s.owner("GET", "/api/alerts/expiring-lots"));
    EXPECT_EQ(r.at("days_threshold"), 30);
    const auto& data = r.at("data").as_array();
    // Of the five lots, e2 is past the window, e4 has no quantity and e5 has no expiry date, which
    // leaves e3 and e1.
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0].at("warehouse_name"), "Kho B");
    EXPECT_TRUE(data[0].at("lot_serial").is_null());
    // It expired 36 hours ago: minus one and a half days is cut towards zero to -1, not rounded
    // down to -2.
    EXPECT_EQ(data[0].at("days_left"), -1);
    EXPECT_EQ(data[1].at("lot_serial"), "L1");
    // An hour short of 30 days leaves 29 whole days.
    EXPECT_EQ(data[1].at("days_left"), 29);
    EXPECT_EQ(data[1].at("unit"), "cai");
    // -3 is raised to a window of 1 day, which still lists the lot that has already expired.
    EXPECT_EQ(parse(s.owner("GET", "/api/alerts/expiring-lots?days=-3")).at("data").as_array().size(), 1u);
    EXPECT_EQ(parse(s.owner("GET", "/api/alerts/expiring-lots?days=-3")).at("days_threshold"), 1);
    // Days far past any calendar are held at a million: no overflow, every lot.
    auto far = parse(s.owner("GET", "/api/alerts/expiring-lots?days=9223372036854775807"));
    EXPECT_EQ(far.at("days_threshold"), 1'000'000);
    // The lot that was an hour past the 30-day window joins the other two; the empty lot and the
    // one without an expiry date stay out even now.
    EXPECT_EQ(far.at("data").as_array().size(), 3u);
    struct Refusal {
        const char* query;
        const char* reason;
    };
    // A bare + in a query string decodes to a space, so "days=+5" reaches the number parser as "
    // 5" and is refused. The last value is one above the largest signed 64-bit number, so it is
    // refused here, whereas the largest itself is accepted and clamped.
    const Refusal refusals[] = {
        {"days=1&days=2", "duplicate field `days`"},
        {"days=", "cannot parse integer from empty string"},
        {"days", "cannot parse integer from empty string"},
        {"days=+5", "invalid digit found in string"},
        {"days=1.5", "invalid digit found in string"},
        {"days=9223372036854775808", "number too large to fit in target type"},
    };
    for (const auto& c : refusals) {
        auto res = s.owner("GET", std::string("/api/alerts/expiring-lots?") + c.query);
        EXPECT_EQ(res.status, 400) << c.query;
        EXPECT_EQ(res.body, std::string("Failed to deserialize query string: ") + c.reason) << c.query;
    }
    // An encoded plus arrives as a real sign and is accepted. Field names are case-sensitive, so
    // Days is an unknown field: it is ignored, and neither its bad value nor a duplicate is
    // reported.
    EXPECT_EQ(parse(s.owner("GET", "/api/alerts/expiring-lots?days=%2B5&Days=x")).at("days_threshold"), 5);
}

TEST(AlertRoutes, InactiveCustomers) {
    StockShop s("al_inactive");
    const std::int64_t now = core::unix_now_seconds();
    auto c = s.api.pool->acquire();
    // The four customers cover an old buyer, a recent one, one with no orders and one switched
    // off, whose 400-day-old order would otherwise qualify.
    for (const char* id : {"old", "recent", "never", "gone"}) test::add_customer(c, {.id = id});
    c.exec("UPDATE customers SET is_active = FALSE WHERE id = 'gone'");
    test::add_sale_order(c, {.id = "o1", .partner_id = "old", .date = now - 100 * 86'400, .total = 250.6});
    test::add_sale_order(c, {.id = "o2", .partner_id = "old", .date = now - 40 * 86'400, .total = 100});
    test::add_sale_order(c, {.id = "o3", .partner_id = "recent", .date = now - 5 * 86'400, .total = 1});
    test::add_sale_order(c, {.id = "o4", .partner_id = "gone", .date = now - 400 * 86'400, .total = 1});
    auto r = parse(s.owner("GET", "/api/alerts/inactive-customers"));
    EXPECT_EQ(r.at("threshold_days"), 30);
    const auto& data = r.at("data").as_array();
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].at("customer_id"), "old");
    EXPECT_EQ(data[0].at("total_orders"), 2);
    // The two orders add up to 350.6, reported as a whole number.
    EXPECT_EQ(data[0].at("total_revenue").as_double(), 351);
    // Counted from the latest order, not from the first one 100 days ago.
    EXPECT_EQ(data[0].at("inactive_days"), 40);
    EXPECT_EQ(data[0].at("last_order_date"), now - 40 * 86'400);
    // The last order is 40 days old, inside a 50-day threshold, so nobody is listed.
    EXPECT_EQ(parse(s.owner("GET", "/api/alerts/inactive-customers?days=50")).at("data").as_array().size(), 0u);
    // 0 is raised to 1 day, so the customer who bought 5 days ago now counts too; the one without
    // orders and the inactive one remain out.
    EXPECT_EQ(parse(s.owner("GET", "/api/alerts/inactive-customers?days=0")).at("data").as_array().size(), 2u);
}

}  // namespace
}  // namespace mervane::handlers::alerts_api
