// A product delete racing a save that names the product: whichever goes
// first, the other one gets an answer, never a foreign-key failure. The order
// is made by a transaction the test holds, and each writer is seen queueing
// before the next one is let in.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>

#include "tests/support/lock_wait.hpp"
#include "tests/support/stock_shop.hpp"

namespace mervane::handlers::products_api {
namespace {

using mervane::test::kStockDay;
using mervane::test::parse;
using mervane::test::StockShop;
using mervane::test::str;

std::string race_outcome(const http::Response& r) {
    if (r.status == 200) return "200";
    try {
        return std::to_string(r.status) + " " + str(parse(r), "error");
    } catch (...) {
        return std::to_string(r.status) + " " + r.body;
    }
}

// p3 is referred to by nothing but its commission row, which the held
// transaction keeps locked: the delete has locked the product and counted no
// reference, and waits there to remove the commission.
TEST(ProductDeleteRace, ASaveBehindADeleteIsToldTheProductIsGone) {
    struct Case {
        const char* what;
        std::string target, body, table, outcome;
    };
    const Case cases[] = {
        {"quotation", "/api/quotations",
         fmt::format(R"({{"customer_id":"kh1","quote_date":{},"items":[)"
                     R"({{"product_id":"p3","unit":"cai","quantity":1,"unit_price":10}}]}})",
                     kStockDay),
         "quotations", "404 Hàng hoá của dòng báo giá không tồn tại"},
        {"opening stock", "/api/opening-stocks",
         R"({"product_id":"p3","warehouse_id":"wa","unit_cost":200,"quantity":5})", "opening_stocks",
         "404 Không tìm thấy mặt hàng"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StockShop shop("product_delete_race_first");
        shop.add_product("p3", "cai");
        shop.exec("INSERT INTO product_commissions (id, product_id, value, valid_from, created_at)"
                  " VALUES ('pc3', 'p3', 1, 0, 0)");
        auto held = shop.api.pool->begin();
        held.exec("SELECT id FROM product_commissions WHERE id = 'pc3' FOR UPDATE");
        auto del = std::async(std::launch::async, [&] { return shop.owner("DELETE", "/api/products/p3"); });
        mervane::test::wait_until_waiting(*shop.api.pool, 1);
        auto save = std::async(std::launch::async, [&] { return shop.owner("POST", c.target, c.body); });
        mervane::test::wait_until_waiting(*shop.api.pool, 2);
        EXPECT_EQ(mervane::test::sessions_waiting_for_a_lock(*shop.api.pool), 2);  // the held lock is let go whatever
        held.commit();

        auto d = del.get();
        EXPECT_EQ(d.status, 200) << d.body;
        EXPECT_EQ(str(parse(d), "message"), "Đã xoá hẳn hàng hoá");
        EXPECT_EQ(race_outcome(save.get()), c.outcome);
        EXPECT_EQ(shop.count("SELECT COUNT(*) FROM " + c.table), 0);
        EXPECT_EQ(shop.count("SELECT COUNT(*) FROM inventory_movements"), 0);
    }
}

// The quotation has taken its product and waits for its number (the month's
// counter row, held by the test): the delete queues behind it and then finds
// the quotation, so the product is switched inactive instead of removed.
TEST(ProductDeleteRace, ADeleteBehindAQuotationDeactivatesTheProduct) {
    StockShop shop("product_delete_race_second");
    shop.add_product("p3", "cai");
    shop.exec("INSERT INTO doc_counters (scope, n) VALUES ('BG-202503', 0)");
    auto held = shop.api.pool->begin();
    held.exec("SELECT n FROM doc_counters WHERE scope = 'BG-202503' FOR UPDATE");
    auto save = std::async(std::launch::async, [&] {
        return shop.owner("POST", "/api/quotations",
                          fmt::format(R"({{"customer_id":"kh1","quote_date":{},"items":[)"
                                      R"({{"product_id":"p3","unit":"cai","quantity":1,"unit_price":10}}]}})",
                                      kStockDay));
    });
    mervane::test::wait_until_waiting(*shop.api.pool, 1);
    auto del = std::async(std::launch::async, [&] { return shop.owner("DELETE", "/api/products/p3"); });
    mervane::test::wait_until_waiting(*shop.api.pool, 2);
    EXPECT_EQ(mervane::test::sessions_waiting_for_a_lock(*shop.api.pool), 2);  // the held lock is let go whatever
    held.commit();

    auto s = save.get();
    ASSERT_EQ(s.status, 200) << s.body;
    EXPECT_EQ(str(parse(s).at("data"), "quote_no"), "BG-202503-0001");
    auto d = del.get();
    ASSERT_EQ(d.status, 200) << d.body;
    const auto answer = parse(d);
    EXPECT_TRUE(answer.at("deactivated").as_bool());
    const auto& refs = answer.at("refs").as_array();
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(str(refs[0], "doc_type"), "quotation");
    EXPECT_EQ(str(refs[0], "no"), "BG-202503-0001");
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM products WHERE id = 'p3' AND NOT is_active"), 1);
}

}  // namespace
}  // namespace mervane::handlers::products_api
