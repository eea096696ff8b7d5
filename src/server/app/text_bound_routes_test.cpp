// Lots and codes go into index keys, which the database caps at about 2,700
// bytes: every route that takes one refuses a text beyond its length with
// the same Vietnamese answer, naming the member, before anything is read or
// written; a text at the length is stored.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/stock_shop.hpp"

namespace mervane::app {
namespace {

// `n` characters of two and three bytes each, all different neighbours, as a
// long varied text makes the widest index entry.
std::string varied(std::size_t n) {
    static const char* const letters[] = {"ữ", "ạ", "ố", "ê", "ư", "ơ", "đ", "ắ", "ỳ", "ẫ", "ộ"};
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += letters[i % 11];
    return out;
}

TEST(TextBoundRoutes, ALotOrCodeBeyondItsLengthIsRefusedOnEveryRouteThatTakesOne) {
    test::StockShop shop("text_bound_routes");
    const std::string lot = "\"" + varied(101) + "\"";
    const std::string code = "\"" + std::string(51, 'M') + "\"";
    const std::string lot_refusal = "Số lô/serial tối đa 100 ký tự: ";
    const std::string code_refusal = "Mã tối đa 50 ký tự: ";
    struct Case {
        const char* method;
        const char* path;
        std::string body;
        std::string error;
    };
    const std::string line = R"({"items":[{"product_id":"p1","lot_serial":)" + lot + "}]}";
    const Case cases[] = {
        {"POST", "/api/purchases", line, lot_refusal + "items[0].lot_serial"},
        {"PUT", "/api/purchases/x", line, lot_refusal + "items[0].lot_serial"},
        {"POST", "/api/opening-stocks", R"({"product_id":"p1","lot_serial":)" + lot + "}", lot_refusal + "lot_serial"},
        {"POST", "/api/stock-adjustments", line, lot_refusal + "items[0].lot_serial"},
        {"PUT", "/api/stock-adjustments/x", line, lot_refusal + "items[0].lot_serial"},
        {"POST", "/api/stock-disposals", line, lot_refusal + "items[0].lot_serial"},
        {"POST", "/api/stock-transfers", line, lot_refusal + "items[0].lot_serial"},
        {"POST", "/api/sales", line, lot_refusal + "items[0].lot_serial"},
        {"POST", "/api/sale-returns", line, lot_refusal + "items[0].lot_serial"},
        {"POST", "/api/purchase-returns", line, lot_refusal + "items[0].lot_serial"},
        {"POST", "/api/opening-stocks/x/rename-lot", R"({"new_lot":)" + lot + "}", lot_refusal + "new_lot"},
        {"POST", "/api/purchase-order-items/x/rename-lot", R"({"new_lot":)" + lot + "}", lot_refusal + "new_lot"},
        {"POST", "/api/products", R"({"name":"Gạo","code":)" + code + "}", code_refusal + "code"},
        {"POST", "/api/customers", R"({"name":"Lan","code":)" + code + "}", code_refusal + "code"},
        {"POST", "/api/warehouses", R"({"name":"Kho","code":)" + code + "}", code_refusal + "code"},
        {"POST", "/api/customers/kh1/rename-code", R"({"new_code":)" + code + "}", code_refusal + "new_code"},
    };
    const auto written = [&] {
        return shop.text("SELECT (SELECT COUNT(*) FROM inventory_movements) || '/' || (SELECT COUNT(*) FROM"
                         " opening_stocks) || '/' || (SELECT COUNT(*) FROM products) || '/' || (SELECT COUNT(*)"
                         " FROM customers)");
    };
    const std::string before = written();
    for (const auto& c : cases) {
        auto r = shop.owner(c.method, c.path, c.body);
        EXPECT_EQ(r.status, 400) << c.method << " " << c.path << ": " << r.body;
        EXPECT_EQ(test::str(test::parse(r), "error"), c.error) << c.method << " " << c.path;
    }
    EXPECT_EQ(written(), before);

    // At the length, the widest lot is stored and found again.
    auto saved = shop.owner("POST", "/api/opening-stocks",
                            R"({"product_id":"p1","warehouse_id":"wa","quantity":2,"unit_cost":5,"lot_serial":")" +
                                varied(100) + "\"}");
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(shop.text("SELECT lot_serial FROM inventory WHERE product_id = 'p1'"), varied(100));
}

}  // namespace
}  // namespace mervane::app
