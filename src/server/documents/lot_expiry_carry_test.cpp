// A lot's expiry date belongs to the lot: every document that brings a lot
// into a warehouse without a date of its own (a transfer, a customer return,
// a count's surplus) leaves the target row with the lot's date, so the stock
// card's incoming row and the expiring-lots alert see that stock.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include <boost/json/serialize.hpp>
#include <fmt/format.h>

#include "tests/support/return_fixture.hpp"

namespace mervane::documents {
namespace {

using returns::test::kSaleDay;
using returns::test::ReturnShop;
using test::parse;

constexpr const char* kLot = "VNM-2612B";

std::int64_t days_from_now(int days) {
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return now + std::int64_t{days} * 86'400;
}

http::Response post_transfer(ReturnShop& shop, double qty) {
    return shop.owner("POST", "/api/stock-transfers",
                      fmt::format(R"({{"transfer_date":{},"from_warehouse_id":"twh","to_warehouse_id":"wh2",)"
                                  R"("items":[{{"product_id":"p1","unit":"cai","quantity":{},"lot_serial":"{}"}}]}})",
                                  kSaleDay, qty, kLot));
}

// A return without its order (goods sold before the program), into the
// warehouse that never held the lot.
http::Response post_return(ReturnShop& shop) {
    return shop.post_sale_return(
        fmt::format(R"({{"return_date":{},"customer_id":"kh1","warehouse_id":"wh2","items":[)"
                    R"({{"product_id":"p1","quantity":2,"unit_price":1000,"warehouse_id":"wh2","lot_serial":"{}"}}]}})",
                    kSaleDay, kLot));
}

http::Response post_count(ReturnShop& shop) {
    return shop.owner("POST", "/api/stock-adjustments",
                      fmt::format(R"({{"warehouse_id":"wh2","adjust_date":{},"items":[)"
                                  R"({{"product_id":"p1","actual_qty":2,"lot_serial":"{}","unit_cost":1000}}]}})",
                                  kSaleDay, kLot));
}

std::optional<std::int64_t> target_expiry(ReturnShop& shop) {
    auto r = shop.api.pool->acquire().query(
        "SELECT expires_at FROM inventory WHERE product_id = 'p1' AND warehouse_id = 'wh2' AND lot_serial = $1", kLot);
    if (r.size() != 1) return std::nullopt;
    return r[0].get<std::optional<std::int64_t>>(0);
}

TEST(LotExpiryCarry, EveryMovementThatBringsALotInCarriesItsDate) {
    const std::int64_t expiry = days_from_now(30);
    const std::int64_t own = days_from_now(10);
    struct Case {
        const char* name;
        std::function<http::Response(ReturnShop&)> post;
        // A row of the lot already in the target warehouse before the document.
        std::optional<std::optional<std::int64_t>> target_row;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"transfer", [](ReturnShop& s) { return post_transfer(s, 3); }, std::nullopt, expiry},
        {"customer return", post_return, std::nullopt, expiry},
        {"count's surplus of a known lot", post_count, std::nullopt, expiry},
        // A row an earlier transfer left without a date takes the lot's.
        {"transfer onto an undated row", [](ReturnShop& s) { return post_transfer(s, 3); },
         std::optional<std::int64_t>{}, expiry},
        // A date the row has of its own stays.
        {"transfer onto a row with its own date", [](ReturnShop& s) { return post_transfer(s, 3); },
         std::optional<std::int64_t>{own}, own},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReturnShop shop("lot_expiry_carry");
        shop.stock("p1", "twh", 10, 1000, kLot, expiry);
        if (c.target_row) shop.stock("p1", "wh2", 1, 1000, kLot, *c.target_row);
        const auto r = c.post(shop);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(target_expiry(shop), c.expected);

        // The stock card's incoming row in the target warehouse shows it.
        const auto card = parse(shop.owner("GET", "/api/reports/inventory-detail?product_id=p1&warehouse_id=wh2"));
        int incoming = 0;
        for (const auto& row : card.at("data").as_array()) {
            if (row.at("movement_type") != "in" || row.at("reference_type") == "opening") continue;
            ++incoming;
            EXPECT_EQ(row.at("expires_at"), c.expected) << boost::json::serialize(row);
        }
        EXPECT_EQ(incoming, 1) << boost::json::serialize(card);

        // The expiring-lots alert lists the target warehouse's stock.
        const auto alert = parse(shop.owner("GET", "/api/alerts/expiring-lots?days=60"));
        int listed = 0;
        for (const auto& row : alert.at("data").as_array())
            if (row.at("warehouse_id") == "wh2") {
                ++listed;
                EXPECT_EQ(row.at("expires_at"), c.expected);
                EXPECT_EQ(row.at("lot_serial"), kLot);
            }
        EXPECT_EQ(listed, 1) << boost::json::serialize(alert);
    }
}

// The source's date wins over another warehouse's date of the same lot, and
// a lot without any date anywhere stays undated.
TEST(LotExpiryCarry, ATransferTakesTheSourcesDate) {
    const std::int64_t source = days_from_now(30);
    const std::int64_t elsewhere = days_from_now(5);
    ReturnShop shop("lot_expiry_source");
    shop.exec("INSERT INTO warehouses (id, code, name, created_at, updated_at) VALUES ('wh3', 'WH3', 'Kho ba', 0, 0)");
    shop.stock("p1", "twh", 10, 1000, kLot, source);
    shop.stock("p1", "wh3", 10, 1000, kLot, elsewhere);
    shop.stock("p2", "twh", 10, 1000, std::string("L-KHONG-HAN"));
    auto r =
        shop.owner("POST", "/api/stock-transfers",
                   fmt::format(R"({{"transfer_date":{},"from_warehouse_id":"twh","to_warehouse_id":"wh2","items":[)"
                               R"({{"product_id":"p1","unit":"cai","quantity":3,"lot_serial":"{}"}},)"
                               R"({{"product_id":"p2","unit":"cai","quantity":1,"lot_serial":"L-KHONG-HAN"}}]}})",
                               kSaleDay, kLot));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(target_expiry(shop), source);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM inventory WHERE product_id = 'p2' AND warehouse_id = 'wh2'"
                         " AND expires_at IS NULL"),
              1);
}

}  // namespace
}  // namespace mervane::documents
