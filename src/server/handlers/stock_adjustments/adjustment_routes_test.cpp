// Stocktakes through the whole router and the rules under them: the local
// end of day, the surplus cost rule, what a count posts, the on-hand lookup
// and cost proposal with and without the finance right, and two updates of
// one stocktake at once.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>
#include <limits>

#include "cost_replay/stock_as_of.hpp"
#include "cost_replay/stock_recompute.hpp"
#include "stock_locks/stock_locks.hpp"
#include "tests/support/lock_wait.hpp"
#include "tests/support/stock_shop.hpp"

namespace mervane::handlers::stock_adjustments::test {
namespace {

using mervane::test::kStockDay;
using mervane::test::parse;
using mervane::test::StockShop;
using mervane::test::str;

// A stock shop whose sales role may view, add, edit and delete stocktakes. The row covers that one
// feature and gives no finance right, which the tests on hidden costs need.
struct CountShop : StockShop {
    explicit CountShop(const std::string& db) : StockShop(db) {
        exec("INSERT INTO role_permissions (role, feature, allowed, can_add, can_edit, can_delete, updated_at) VALUES"
             " ('sales', 'ops.adjustments', true, true, true, true, 0)");
    }
    // A purchase receipt movement into the warehouse, dated by its order.
    void purchase(const std::string& id, const std::string& product, const std::string& warehouse, double qty,
                  double cost, std::int64_t date) {
        auto c = api.pool->acquire();
        // A test may book several purchases, and they all share this one supplier; the second
        // insert must pass quietly.
        c.exec("INSERT INTO suppliers (id, code, name, created_at, updated_at) VALUES ('ncc', 'NCC', 'NCC', 0, 0)"
               " ON CONFLICT DO NOTHING");
        mervane::test::add_purchase_order(c, {.id = id, .partner_id = "ncc", .date = date, .total = 0});
        // created_at is 1 for every purchase made here, so two receipts differ in time only
        // through the dates of their orders.
        c.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost,"
               " ref_type, ref_id, created_at) VALUES ($1, $2, $3, 'in', $4, $5, 'purchase', $6, 1)",
               "mv-" + id, product, warehouse, qty, cost, id);
        // The movement went in by plain SQL, so the balance has to be rebuilt from the movements
        // before a test reads it.
        cost_replay::recompute_stock_cost(c, product, warehouse, std::nullopt);
    }
};

// The items text is one or more count_line results joined by commas. The header names warehouse wa
// and the lines name none, so every line falls back to wa.
std::string count_body(const std::string& items, std::int64_t date = kStockDay) {
    return fmt::format(R"({{"warehouse_id":"wa","adjust_date":{},"items":[{}]}})", date, items);
}
// The extra text is pasted in before the closing brace and must bring its own leading comma, as in
// ,"unit_cost":-1.
std::string count_line(const std::string& product, double qty, const std::string& extra = "") {
    return fmt::format(R"({{"product_id":"{}","actual_qty":{}{}}})", product, qty, extra);
}

// Days are cut at UTC+7, 25,200 seconds ahead. For 0 the local clock reads 07:00, so the day ends
// 61,199 seconds later, from 86,399 less 25,200.
TEST(StockAsOf, EndOfLocalDay) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::int64_t t;
        std::optional<std::int64_t> end;
    };
    // Negative times need division that rounds down: -1,000,000 plus 25,200 is -974,800, which
    // lies in day -12 and ends at -975,601. Rounding towards zero would give day -11 and an end a
    // day too late. At kMax - 25,199 adding the offset passes the largest value by one, so no
    // value is expected.
    const Case cases[] = {
        {1'700'000'000, 1'700'067'599},
        {1'700'067'599, 1'700'067'599},  // the last second is its own day's end
        {1'700'067'600, 1'700'153'999},  // the first second of the next local day
        {0, 61'199},
        {-25'200, 61'199},               // midnight at UTC+7 of 1 January 1970
        {-25'201, -25'201},              // one second earlier: the day before ends there
        {-1'000'000, -975'601},
        {kMax, std::nullopt},
        {kMax - 25'199, std::nullopt},
        {kMin, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(cost_replay::end_of_local_day(c.t), c.end) << c.t;
}

// With no stock on hand and the setting on, the order is last purchase, average, fallback. With
// stock on hand, or with the setting off, the last purchase is left out.
TEST(StockAsOf, SurplusCostRule) {
    using cost_replay::SurplusCostSource;
    struct Case {
        bool setting;
        double qty, avg, last, fallback;
        double cost;
        SurplusCostSource source;
    };
    // A quantity of 1e-9 counts as no stock, and so does -2. A price or average of 0 counts as not
    // known: the third row passes over a last purchase of 0 and takes the average of 800.
    const Case cases[] = {
        {true, 0, 0, 12000, 5, 12000, SurplusCostSource::last_purchase},
        {true, 1e-9, 800, 12000, 5, 12000, SurplusCostSource::last_purchase},
        {true, 0, 800, 0, 5, 800, SurplusCostSource::avg_cost},
        {true, 0, 0, 0, 5, 5, SurplusCostSource::fallback},
        {true, 3, 9500, 12000, 5, 9500, SurplusCostSource::avg_cost},   // stock on hand ignores the setting
        {true, 3, 0, 12000, 5, 5, SurplusCostSource::fallback},
        {false, 0, 0, 12000, 7, 7, SurplusCostSource::fallback},
        {false, 0, 0, 12000, 0, 0, SurplusCostSource::fallback},
        {true, -2, 0, 12000, 5, 12000, SurplusCostSource::last_purchase},
    };
    for (const auto& c : cases) {
        struct Reads {
            double last, fallback;
            int calls = 0;
        } reads{c.last, c.fallback};
        // The rule gets its prices through plain function pointers and a context pointer. The
        // lambdas therefore capture nothing and reach the row's values by casting that pointer
        // back to Reads.
        cost_replay::SurplusCostReads r;
        r.ctx = &reads;
        r.last_purchase = [](void* p) { auto& x = *static_cast<Reads*>(p); ++x.calls; return x.last; };
        r.fallback = [](void* p) { auto& x = *static_cast<Reads*>(p); ++x.calls; return x.fallback; };
        const auto got = cost_replay::choose_surplus_cost(c.setting, {c.qty, c.avg}, r);
        EXPECT_EQ(got.unit_cost, c.cost) << c.qty << "/" << c.avg;
        EXPECT_EQ(got.source, c.source) << c.qty << "/" << c.avg;
    }
}

// Covers one shortage and one product counted on two lines, then the clerk's view of the costs and
// two refused inputs.
TEST(StockCountRoutes, ACountPostsTheDifferenceAtTheRightCost) {
    CountShop shop("count_post");
    shop.stock("p1", "wa", 5, 1000);
    // The purchase went into wb while the count is in wa: the price for the surplus is looked up
    // across warehouses. It is a day older than the count, so it may be used.
    shop.purchase("po1", "p2", "wb", 1, 12000, kStockDay - 86400);
    shop.purchase("po2", "p2", "wb", 1, 15000, kStockDay + 86400);  // after the count's day: not looked at
    shop.exec("DELETE FROM inventory WHERE product_id = 'p2'");     // nothing of p2 on the books in wa
    // p1 is counted at 0 against 5 on the books, a shortage of 5 at the average of 1000. The first
    // p2 line finds 0 and adds 2; the second finds those 2, counts 3 and adds 1.
    auto r = shop.owner("POST", "/api/stock-adjustments",
                        count_body(count_line("p1", 0) + "," + count_line("p2", 2) + "," + count_line("p2", 3)));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(str(parse(r).at("data"), "adjust_no").starts_with("KK-202503-"));
    EXPECT_EQ(shop.text("SELECT string_agg(product_id || ':' || system_qty || ':' || diff_qty || ':' || unit_cost, ','"
                        " ORDER BY id) FROM stock_adjustment_items"),
              "p1:5:-5:1000,p2:0:2:12000,p2:2:1:12000");
    EXPECT_EQ(shop.on_hand("p1", "wa"), 0);
    // The two p2 differences add up to 2 + 1 = 3, the last quantity counted, and not to 2 + 3 = 5.
    EXPECT_EQ(shop.on_hand("p2", "wa"), 3);
    const std::string id = str(parse(r).at("data"), "id");
    // The clerk sees the quantities and differences of a stocktake, but each line's cost comes
    // back as null.
    const auto detail = parse(shop.as("clerk", "GET", "/api/stock-adjustments/" + id)).at("data");
    // The detail sets no line order.
    for (const auto& line : detail.at("items").as_array()) {
        EXPECT_TRUE(line.at("unit_cost").is_null());
        if (str(line, "product_id") == "p1") EXPECT_EQ(line.at("diff_qty").as_double(), -5);
    }
    // Even the owner, whose costs are accepted, may not give a negative one. The whole request is
    // refused.
    auto refused = shop.owner("POST", "/api/stock-adjustments", count_body(count_line("p1", 1, R"(,"unit_cost":-1)")));
    EXPECT_EQ(str(parse(refused), "error"), "Đơn giá vốn phần kiểm kê thừa không được âm");
    auto negative = shop.owner("POST", "/api/stock-adjustments", count_body(count_line("p1", -1)));
    EXPECT_EQ(str(parse(negative), "error"), "Số lượng thực đếm không được âm");
}

TEST(StockCountRoutes, OnHandAndCostProposalHideCostsWithoutTheFinanceRight) {
    CountShop shop("count_on_hand");
    // The same product in the same warehouse as two stocks, 5 in lot L1 at 10 and 3 without a lot
    // at 9500. The lookup adds them up to 8 and lists both; the cost proposal keeps them apart.
    shop.stock("p1", "wa", 5, 10, "L1");
    shop.stock("p1", "wa", 3, 9500);
    auto own = parse(shop.owner("GET", fmt::format("/api/stock-adjustments?on_hand_warehouse_id=wa&as_of={}", kStockDay)));
    // The answer names the moment it really used, the end of the local day, and not the time that
    // was sent.
    EXPECT_EQ(own.at("as_of").as_int64(), *cost_replay::end_of_local_day(kStockDay));
    ASSERT_EQ(own.at("data").as_array().size(), 1u);
    EXPECT_EQ(own.at("data").at(0).at("quantity").as_double(), 8);
    EXPECT_EQ(own.at("data").at(0).at("lots").as_array().size(), 2u);
    auto clerk = parse(shop.as("clerk", "GET", "/api/stock-adjustments?on_hand_warehouse_id=wa"));
    // The cost has to be hidden at both levels, since the lots would otherwise still show it.
    EXPECT_TRUE(clerk.at("data").at(0).at("avg_cost").is_null());
    EXPECT_TRUE(clerk.at("data").at(0).at("lots").at(0).at("avg_cost").is_null());
    // The end of this day does not fit in 64 bits, so end_of_local_day has no value, and the route
    // must answer 400.
    auto overflow = shop.owner("GET", "/api/stock-adjustments?on_hand_warehouse_id=wa&as_of=9223372036854775807");
    EXPECT_EQ(overflow.status, 400);
    EXPECT_EQ(str(parse(overflow), "error"), "Ngày chứng từ không hợp lệ");

    // No lot is named, so the proposal is for the stock without one: 3 on hand at 9500, with L1's
    // price of 10 left out.
    auto cost = parse(shop.owner("GET", "/api/stock-adjustments/suggest-cost?product_id=p1&warehouse_id=wa")).at("data");
    EXPECT_EQ(cost.at("unit_cost").as_double(), 9500);
    EXPECT_EQ(str(cost, "source"), "avg_cost");
    EXPECT_EQ(cost.at("system_qty").as_double(), 3);
    // The lot is a single space, which counts as no lot. The clerk still learns where the cost
    // comes from, but not the cost itself.
    auto hidden =
        parse(shop.as("clerk", "GET", "/api/stock-adjustments/suggest-cost?product_id=p1&warehouse_id=wa&lot_serial=%20"))
            .at("data");
    EXPECT_TRUE(hidden.at("unit_cost").is_null());
    EXPECT_EQ(str(hidden, "source"), "avg_cost");
    auto missing = shop.owner("GET", "/api/stock-adjustments/suggest-cost?product_id=p1");
    EXPECT_EQ(missing.status, 400);
    // A missing query field is answered in plain text, so the body is compared as it stands and
    // not parsed as JSON.
    EXPECT_EQ(missing.body, "Failed to deserialize query string: missing field `warehouse_id`");
}

// Another update moved the stocktake onto another product and committed while
// this one waited for the stock it had read: refused, not half applied.
TEST(StockCountConcurrency, TwoUpdatesOfOneStocktake) {
    CountShop shop("count_race");
    shop.stock("p1", "wa", 5);
    shop.stock("p2", "wa", 5);
    // Counting 4 of 5 posts a shortage of 1 for p1. That is the movement the two updates compete
    // for.
    auto r = shop.owner("POST", "/api/stock-adjustments", count_body(count_line("p1", 4)));
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string id = str(parse(r).at("data"), "id");
    // This transaction plays the first update by hand. It takes the stock locks of both products,
    // moves the line and its movement from p1 to p2, and rebuilds both balances, without
    // committing yet.
    auto held = shop.api.pool->begin();
    stock_locks::lock_inventory_keys(held, {core::StockKey{"p1", "wa"}, core::StockKey{"p2", "wa"}});
    held.exec("UPDATE stock_adjustment_items SET product_id = 'p2' WHERE adjust_id = $1", id);
    held.exec("UPDATE inventory_movements SET product_id = 'p2' WHERE ref_id = $1", id);
    held.exec("UPDATE stock_adjustments SET updated_at = created_at + 1 WHERE id = $1", id);
    cost_replay::recompute_stock_cost(held, "p1", "wa", std::nullopt);
    cost_replay::recompute_stock_cost(held, "p2", "wa", std::nullopt);
    // Its first read cannot see the uncommitted move, so it finds p1 as the stored product, asks
    // for that lock alone and waits.
    auto second = std::async(std::launch::async, [&shop, &id] {
        return shop.owner("PUT", "/api/stock-adjustments/" + id, count_body(count_line("p1", 3)));
    });
    // The commit must not come before the second update is waiting, or that update would read the
    // moved line from the start and there would be no race to test.
    mervane::test::wait_until_someone_waits(*shop.api.pool);
    held.commit();
    auto u = second.get();
    // The body carries no expected version, so what refuses the update is the second look at the
    // stored stock keys: p2 is now among them and was never locked.
    EXPECT_EQ(u.status, 409) << u.body;
    EXPECT_EQ(str(parse(u), "error"), "Phiếu kiểm kê vừa được người khác sửa — tải lại rồi sửa lại.");
    // Only the first update shows: p1 is back at 5 and p2 carries the shortage, 5 - 1 = 4.
    EXPECT_EQ(shop.on_hand("p1", "wa"), 5);
    EXPECT_EQ(shop.on_hand("p2", "wa"), 4);
    // Asked again, the update takes p2's count back and counts p1.
    auto again = shop.owner("PUT", "/api/stock-adjustments/" + id, count_body(count_line("p1", 3)));
    ASSERT_EQ(again.status, 200) << again.body;
    // Taking back the old shortage returns p2 from 4 to 5. Then p1, at 5 on the books, is counted
    // at 3.
    EXPECT_EQ(shop.on_hand("p1", "wa"), 3);
    EXPECT_EQ(shop.on_hand("p2", "wa"), 5);
    // Deleting takes the last shortage of 2 back, so p1 returns from 3 to 5.
    auto del = shop.owner("DELETE", "/api/stock-adjustments/" + id);
    EXPECT_EQ(del.body, R"({"data":{"deleted":true}})");
    EXPECT_EQ(shop.on_hand("p1", "wa"), 5);
}

}  // namespace
}  // namespace mervane::handlers::stock_adjustments::test
