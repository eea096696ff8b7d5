// The opening stock routes through the whole router: entry in entered units,
// the refusals in their order, cost kept from callers without cost rights,
// the literal search, reductions and removals that later issues used, and
// the consumption view.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "tests/support/stock_shop.hpp"

namespace mervane::handlers::opening_stocks_api::test {
namespace {

using mervane::test::kStockDay;
using mervane::test::parse;
using mervane::test::StockShop;
using mervane::test::str;

// Sends one entry as the given caller and takes the id from the answer's data. Any status but 200
// is recorded without stopping the test and gives an empty id, so an error body is never searched
// for an id.
std::string opening_entry_id(StockShop& shop, const std::string& body, const std::string& caller = "own") {
    auto r = shop.as(caller, "POST", "/api/opening-stocks", body);
    EXPECT_EQ(r.status, 200) << body << ": " << r.body;
    if (r.status != 200) return "";
    return str(parse(r).at("data"), "id");
}

// Quantity is multiplied by the unit's factor and cost divided by it: 2 thung of 24 at 240000
// become 48 at 10000, and the value stays 480000 either way.
TEST(OpeningRoutes, QuantityAndCostAreStoredInBaseUnitsWithTheEnteredUnit) {
    StockShop shop("opening_units");
    shop.add_unit("p1", "thung", 24);
    shop.add_unit("p1", "hop0", 0);
    struct Case {
        const char* name;
        std::string unit_member;
        std::string warehouse;
        std::string stored;  // quantity|unit_cost|unit|unit_factor as the list shows them
    };
    // Each case enters the same product in a warehouse of its own. The unit is not part of the
    // key, so a shared warehouse would make each case replace the row before it.
    const Case cases[] = {
        {"factor 24", R"(,"unit":"thung")", "wa", "48|10000|thung|24"},
        {"padded unit", R"(,"unit":"  thung ")", "wb", "48|10000|thung|24"},
        {"unit the product lacks", R"(,"unit":"bao")", "wc", "2|240000|bao|1"},
        {"factor 0 counts as 1", R"(,"unit":"hop0")", "twh", "2|240000|hop0|1"},
    };
    for (const auto& c : cases) {
        // Doubled braces are literal braces to fmt. The unit member brings its own leading comma.
        const std::string id = opening_entry_id(
            shop, fmt::format(R"({{"product_id":"p1","warehouse_id":"{}","quantity":2,"unit_cost":240000{}}})",
                              c.warehouse, c.unit_member));
        auto lr = shop.owner("GET", "/api/opening-stocks?product_id=p1&warehouse_id=" + c.warehouse);
        ASSERT_EQ(lr.status, 200) << lr.body;
        auto list = parse(lr);
        ASSERT_EQ(list.at("total").as_int64(), 1) << c.name;
        const auto& row = list.at("data").as_array()[0];
        EXPECT_EQ(str(row, "id"), id);
        // The shown factor is looked up among the product's units when the list is read, so hop0
        // with its stored 0 and the unknown bao both come out as 1.
        EXPECT_EQ(fmt::format("{}|{}|{}|{}", row.at("quantity").to_number<double>(),
                              row.at("unit_cost").to_number<double>(), str(row, "unit"),
                              row.at("unit_factor").to_number<double>()),
                  c.stored)
            << c.name;
    }
    // A blank unit is the base unit: no unit stored, factor 1.
    opening_entry_id(shop, R"({"product_id":"p2","warehouse_id":"wa","quantity":3,"unit_cost":50,"unit":"   "})");
    // The row is copied: the parsed answer is a temporary that is gone after this statement, so a
    // reference into it would dangle.
    auto row = parse(shop.owner("GET", "/api/opening-stocks?product_id=p2")).at("data").as_array()[0];
    EXPECT_EQ(row.at("unit"), nullptr);
    EXPECT_EQ(row.at("unit_factor").to_number<double>(), 1);
    // The balance and the one movement carry the base figures.
    EXPECT_EQ(shop.on_hand("p1", "wa"), 48);
    EXPECT_EQ(shop.number("SELECT avg_cost FROM inventory WHERE product_id = 'p1' AND warehouse_id = 'wa'"), 10000);
    // A second movement would appear as another figure after a comma, so this one comparison
    // checks the count as well as the figures.
    EXPECT_EQ(shop.text("SELECT string_agg(quantity || '@' || unit_cost, ',') FROM inventory_movements"
                        " WHERE ref_type = 'opening' AND warehouse_id = 'wa' AND product_id = 'p1'"),
              "48@10000");
}

// The clerk's entry names the same product, warehouse and absent lot, so it lands on the owner's
// row. Its quantity of 12 is taken, its cost of 1 is ignored in favour of the stored 500, and the
// expiry it leaves out clears the stored 99.
TEST(OpeningRoutes, ReEnteringAKeyReplacesTheRowAndKeepsTheCostFromCallersWithoutCostRights) {
    StockShop shop("opening_reentry");
    const std::string id = opening_entry_id(
        shop, R"({"product_id":"p1","warehouse_id":"wa","quantity":10,"unit_cost":500,"expires_at":99})");
    const std::string again = opening_entry_id(
        shop, R"({"product_id":"p1","warehouse_id":"wa","quantity":12,"unit_cost":1,"unit":null})", "clerk");
    EXPECT_EQ(again, id);
    // COALESCE is needed because joining a NULL expiry would turn the whole text into NULL.
    EXPECT_EQ(shop.text("SELECT quantity || '@' || unit_cost || ' exp=' || COALESCE(expires_at::text, '-')"
                        " FROM opening_stocks"),
              "12@500 exp=-");
    // The old movement is replaced, not added to; otherwise 10 and 12 would add up to 22 on hand.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM inventory_movements WHERE ref_type = 'opening'"), 1);
    EXPECT_EQ(shop.on_hand("p1", "wa"), 12);
    // The clerk sees the row without its cost; a new row takes the clerk's cost.
    auto list = parse(shop.as("clerk", "GET", "/api/opening-stocks"));
    // The member is still there and holds null, so a client can read it without checking that it
    // exists.
    EXPECT_EQ(list.at("data").as_array()[0].at("unit_cost"), nullptr);
    opening_entry_id(shop, R"({"product_id":"p2","warehouse_id":"wa","quantity":1,"unit_cost":7})", "clerk");
    EXPECT_EQ(shop.number("SELECT unit_cost FROM opening_stocks WHERE product_id = 'p2'"), 7);
    // Zero keeps the row but leaves the key without an opening movement.
    opening_entry_id(shop, R"({"product_id":"p1","warehouse_id":"wa","quantity":0,"unit_cost":500})");
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM inventory_movements WHERE ref_type = 'opening' AND product_id = 'p1'"),
              0);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM opening_stocks WHERE product_id = 'p1'"), 1);
}

// Bodies carry later faults along with the expected one, so the error that comes back shows which
// check runs first. The first body has four: product, warehouse, quantity and cost.
TEST(OpeningRoutes, BadEntriesAreRefusedInOrderAndWriteNothing) {
    StockShop shop("opening_refusals");
    shop.add_product("lotted", "cai", true);
    struct Case {
        const char* name;
        std::string body;
        int status;
        std::string error;
    };
    const Case cases[] = {
        {"unknown product before bad quantity",
         R"({"product_id":"nope","warehouse_id":"nope","quantity":-1,"unit_cost":-1})", 404, "Không tìm thấy mặt hàng"},
        {"unknown warehouse", R"({"product_id":"p1","warehouse_id":"nope","quantity":-1,"unit_cost":0})", 404,
         "Không tìm thấy kho"},
        {"negative quantity", R"({"product_id":"p1","warehouse_id":"wa","quantity":-0.5,"unit_cost":-1})", 400,
         "Số lượng tồn đầu kỳ không được âm"},
        {"negative cost", R"({"product_id":"p1","warehouse_id":"wa","quantity":1,"unit_cost":-1})", 400,
         "Giá vốn tồn đầu kỳ không được âm"},
        {"lot-tracked without a lot",
         R"({"product_id":"lotted","warehouse_id":"wa","quantity":1,"unit_cost":1,"lot_serial":"  "})", 400,
         "Hàng theo dõi theo lô/serial — bắt buộc nhập Lô/Serial"},
    };
    // Taken after the shop and the lotted product are set up, so a difference at the end can only
    // come from the refused requests.
    const std::string before = shop.snapshot();
    for (const auto& c : cases) {
        auto r = shop.owner("POST", "/api/opening-stocks", c.body);
        // Stops at an answer that is not a JSON object and prints it, before parse has to read it.
        ASSERT_EQ(r.body.front(), '{') << c.name << ": " << r.body;
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        EXPECT_EQ(str(parse(r), "error"), c.error) << c.name;
    }
    // A number sent as text is not converted: the body is refused with 422, unlike the 400 of a
    // number out of range.
    auto text = shop.owner("POST", "/api/opening-stocks",
                           R"({"product_id":"p1","warehouse_id":"wa","quantity":"1","unit_cost":1})");
    EXPECT_EQ(text.status, 422);
    EXPECT_EQ(shop.snapshot(), before);
    // Once a closed month reaches the first real document, opening stock is frozen.
    shop.sell("so1", "p1", "twh", 1, kStockDay);
    // The sale falls on 10/03/2025, inside the locked March. It is in warehouse twh while the
    // entry below is for wa, so the freeze reaches across warehouses.
    shop.exec("INSERT INTO period_locks (id, period_year, period_month, locked_at) VALUES ('pl', 2025, 3, 1)");
    // A fresh snapshot, since the sale and the lock have themselves changed the data.
    const std::string frozen = shop.snapshot();
    auto r = shop.owner("POST", "/api/opening-stocks",
                        R"({"product_id":"p1","warehouse_id":"wa","quantity":1,"unit_cost":1})");
    EXPECT_EQ(r.status, 409) << r.body;
    EXPECT_EQ(str(parse(r), "error"), "Đã khoá sổ tháng đầu tiên — tồn đầu kỳ đã chốt, không sửa/xoá được. Muốn chỉnh "
                                      "tồn hãy dùng Kho › Kiểm kê / Điều chỉnh kho.");
    EXPECT_EQ(shop.snapshot(), frozen);
}

TEST(OpeningRoutes, TheSearchMatchesBackslashPercentAndUnderscoreLiterally) {
    StockShop shop("opening_search");
    // The codes come in pairs where a wildcard reading would also find the partner: B%1 as a
    // pattern matches AB12, A_ matches AxB, and a backslash taken as an escape turns C\D into CD.
    for (const auto& [id, code] :
         {std::pair{"s1", "AB%1"}, {"s2", "AB12"}, {"s3", "A_B"}, {"s4", "AxB"}, {"s5", "C\\D"}, {"s6", "CD"}}) {
        // The code is bound as a parameter, so its backslash or percent sign reaches the table
        // unchanged.
        shop.api.pool->acquire().exec("INSERT INTO products (id, code, name, unit, created_at, updated_at)"
                                      " VALUES ($1, $2, 'Mặt hàng', 'cai', 0, 0)",
                                      std::string(id), std::string(code));
        opening_entry_id(shop,
                         fmt::format(R"({{"product_id":"{}","warehouse_id":"wa","quantity":1,"unit_cost":1}})", id));
    }
    // Joins the codes in page order with the total of all matches, so one string checks filter,
    // order and paging together.
    auto found = [&](const std::string& query) {
        auto v = parse(shop.owner("GET", "/api/opening-stocks" + query));
        std::string out;
        for (const auto& row : v.at("data").as_array()) out += str(row, "product_code") + " ";
        return out + "total=" + std::to_string(v.at("total").as_int64());
    };
    // The queries are URL-encoded: %25 is a percent sign, %5C a backslash and %20 a space.
    EXPECT_EQ(found("?search=B%251"), "AB%1 total=1");
    EXPECT_EQ(found("?search=A_"), "A_B total=1");
    EXPECT_EQ(found("?search=C%5CD"), "C\\D total=1");
    // Typed without accents or capitals, the text still matches the name of all six products. Page
    // 2 at 4 a page holds the last two by code.
    EXPECT_EQ(found("?search=mat%20hang&page=2&limit=4"), "CD C\\D total=6");
    // A warehouse filter that is present but empty still applies and matches no entry, instead of
    // being dropped.
    EXPECT_EQ(found("?warehouse_id="), "total=0");
    // A limit of 0 yields a page of one row, while the total still counts all six.
    EXPECT_EQ(found("?sort_by=product_code&sort_dir=desc&limit=0"), "C\\D total=6");
}

TEST(OpeningRoutes, AReductionOrRemovalThatLaterIssuesUsedIsRefused) {
    StockShop shop("opening_used");
    // Sent padded: the row, its movement and the checks all name lot L1.
    const std::string id = opening_entry_id(
        shop, R"({"product_id":"p1","warehouse_id":"wa","quantity":10,"unit_cost":100,"lot_serial":" L1 "})");
    EXPECT_EQ(shop.text("SELECT lot_serial FROM opening_stocks"), "L1");
    shop.sell("so1", "p1", "wa", 8, kStockDay, "L1");
    const std::string before = shop.snapshot();
    // 4 entered less 8 sold leaves the lot at -4, the 4 cai named in the message. The padded lot
    // must reach the same key, or this would be a new entry and not a reduction.
    auto r = shop.owner("POST", "/api/opening-stocks",
                        R"({"product_id":"p1","warehouse_id":"wa","quantity":4,"unit_cost":100,"lot_serial":"L1 "})");
    EXPECT_EQ(r.status, 409) << r.body;
    EXPECT_EQ(
        str(parse(r), "error"),
        "Không thể giảm tồn đầu kỳ: sau thay đổi, kho Kho A sẽ âm 4 cai P1 – Hàng p1 (lô L1) từ ngày 10/03/2025 do "
        "đơn bán [so1] (4 cai). Hãy xử lý các chứng từ xuất này trước.");
    auto d = shop.owner("DELETE", "/api/opening-stocks/" + id);
    EXPECT_EQ(d.status, 409) << d.body;
    EXPECT_EQ(str(parse(d), "code"), "blocked_by_docs");
    EXPECT_EQ(shop.snapshot(), before);

    auto c = shop.owner("GET", "/api/opening-stocks/" + id + "/consumption");
    ASSERT_EQ(c.status, 200) << c.body;
    // Compared as text, so member order and the 8.0 form count too. The line's item_id is the
    // entry's own id.
    EXPECT_NE(c.body.find(
                  fmt::format(R"("lines":[{{"consumed":8.0,"consumed_base":8.0,"item_id":"{}","lot_serial":"L1")", id)),
              std::string::npos)
        << c.body;
    EXPECT_EQ(shop.owner("GET", "/api/opening-stocks/nope/consumption").body,
              mervane::test::error_body("Không tìm thấy dòng tồn đầu kỳ"));

    // The same removal now passes: without the 10 entered, the 8 sold leave the lot at -8.
    shop.setting("allow_negative_stock", "true");
    EXPECT_EQ(shop.owner("DELETE", "/api/opening-stocks/" + id).body, R"({"message":"Đã xoá tồn đầu kỳ"})");
    EXPECT_EQ(shop.on_hand("p1", "wa", "L1"), -8);
    // A repeated delete answers with the not-found error, not with a second success.
    EXPECT_EQ(shop.owner("DELETE", "/api/opening-stocks/" + id).body,
              mervane::test::error_body("Không tìm thấy dòng tồn đầu kỳ"));
}

}  // namespace
}  // namespace mervane::handlers::opening_stocks_api::test
