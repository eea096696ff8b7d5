// GET /api/products, /api/products/:id, the suggested price and the product groups.
#include <gtest/gtest.h>

#include "tests/support/catalogue_fixture.hpp"

namespace mervane::handlers::products_api {
namespace {

using namespace test;
using mervane::test::error_body;
using mervane::test::str;

// Joins the codes in the order the page lists them, so one string comparison checks both which
// products came back and how they are sorted. An empty page gives an empty string.
std::string product_codes_of(const boost::json::value& page) {
    std::string out;
    for (const auto& p : page.at("data").as_array()) out += (out.empty() ? "" : ",") + str(p, "code");
    return out;
}

TEST(ProductList, PagingSearchFiltersAndUnits) {
    Catalogue shop("product_list");
    shop.exec("INSERT INTO product_groups (id, code, name, created_at) VALUES ('g1', 'NSP001', 'Đồ uống', 0)");
    shop.add_product("p1", "A1");
    shop.add_product("p2", "A2");
    shop.add_product("p3", "B1");
    // These two updates make the later cases tell products apart: A2 alone has the accented name
    // and the group, and B1 is inactive, so a plain list counts 2 of the 3 products.
    shop.exec("UPDATE products SET name = 'Cà phê sữa', product_group_id = 'g1' WHERE id = 'p2';"
              "UPDATE products SET is_active = FALSE WHERE id = 'p3'");
    // The larger unit goes in first on purpose for the check further down, which expects Lốc ahead
    // of Thùng: the answer must not simply follow the order of insertion.
    shop.add_unit_line("p2", "Thùng", 24);
    shop.add_unit_line("p2", "Lốc", 6);
    // codes is what the one page holds, while total counts the matches across pages. The page and
    // limit are those the answer reports after correction, not those the query sent.
    struct Case {
        std::string query;
        std::string codes;
        std::int64_t total, page, limit;
    };
    // Out-of-range paging is corrected rather than refused: limit -5 becomes 1, 99999 becomes 5000
    // and page -3 becomes 1. A page past the end stays as asked, so page 9 is empty but still
    // reports a total of 2. The sort direction is matched by exact case, so DESC falls back to
    // ascending. A blank group id means no filter, yet " g1" with its leading space finds nothing,
    // because the id is compared untrimmed.
    const Case cases[] = {
        {"", "A1,A2", 2, 1, 20},
        {"?limit=-5", "A1", 2, 1, 1},
        {"?limit=1&page=2", "A2", 2, 2, 1},
        {"?limit=99999&page=-3", "A1,A2", 2, 1, 5000},
        {"?page=9", "", 2, 9, 20},
        {"?is_active=false", "B1", 1, 1, 20},
        {"?all=true&sort_by=code&sort_dir=desc", "B1,A2,A1", 3, 1, 20},
        {"?all=true&sort_by=code&sort_dir=DESC", "A1,A2,B1", 3, 1, 20},
        {"?search=ca%20phe", "A2", 1, 1, 20},
        {"?search=%25", "A1,A2", 2, 1, 20},
        // Every word somewhere in the code or the name, in any order, without accents or case.
        {"?search=SUA%20ca", "A2", 1, 1, 20},
        {"?search=a2%20ph%C3%AA", "A2", 1, 1, 20},
        {"?search=ca%20tra", "", 0, 1, 20},
        {"?search=%20%20", "A1,A2", 2, 1, 20},
        {"?group_id=g1", "A2", 1, 1, 20},
        {"?group_id=%20%20", "A1,A2", 2, 1, 20},
        {"?group_id=%20g1", "", 0, 1, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto r = shop.call("GET", "/api/products" + c.query);
        // A wrong status ends the whole test here, with the body printed, so an error answer is
        // not read as a page.
        ASSERT_EQ(r.status, 200) << r.body;
        auto v = parse(r);
        EXPECT_EQ(product_codes_of(v), c.codes);
        EXPECT_EQ(v.at("total").as_int64(), c.total);
        EXPECT_EQ(v.at("page").as_int64(), c.page);
        EXPECT_EQ(v.at("limit").as_int64(), c.limit);
    }
    auto v = parse(shop.call("GET", "/api/products"));
    // A1 has no unit lines, and its units must still be present as an empty array. Index 0 is A1
    // and index 1 is A2 because the default order is by code.
    EXPECT_TRUE(v.at("data").at(0).at("units").as_array().empty());
    const auto& units = v.at("data").at(1).at("units").as_array();
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(str(units[0], "unit_name"), "Lốc");
    EXPECT_EQ(str(v.at("data").at(1), "product_group_name"), "Đồ uống");
    // A limit that is not a number is refused, unlike the out-of-range numbers above, which are
    // corrected.
    EXPECT_EQ(shop.call("GET", "/api/products?limit=x").status, 400);

    auto d = shop.call("GET", "/api/products/p2");
    ASSERT_EQ(d.status, 200);
    auto detail = parse(d).at("data");
    EXPECT_EQ(str(detail.at("product"), "code"), "A2");
    // In the detail the units stand beside the product, whereas in the list each row carries its
    // own.
    EXPECT_FALSE(detail.at("product").as_object().contains("units"));
    EXPECT_EQ(detail.at("units").as_array().size(), 2u);
    auto missing = shop.call("GET", "/api/products/nope");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, error_body("Không tìm thấy hàng hoá"));
}

// A product stored without a price lists and shows as priced 0, never as a
// failed list.
TEST(ProductList, AProductStoredWithoutAPriceShowsZero) {
    Catalogue shop("product_list_null_price");
    shop.add_product("p1", "A1");
    shop.exec("UPDATE products SET default_price = NULL WHERE id = 'p1'");
    for (const std::string target : {"/api/products", "/api/products/p1"}) {
        SCOPED_TRACE(target);
        auto r = shop.call("GET", target);
        ASSERT_EQ(r.status, 200) << r.body;
        const auto v = parse(r).at("data");
        // The list answers with an array and the detail with an object holding the product, so the
        // shape of the data decides where to look.
        const auto& product = v.is_array() ? v.at(0) : v.at("product");
        EXPECT_EQ(product.at("default_price").to_number<double>(), 0);
    }
}

// The suggested price: this customer's last price, anyone's (only when
// prices are not kept per customer), the unit's own price, the default.
TEST(SuggestedPrice, SourcesInOrder) {
    Catalogue shop("product_suggested_price");
    shop.add_product("p1", "P1", "Hộp");
    shop.exec("UPDATE products SET default_price = 10000 WHERE id = 'p1';"
              "INSERT INTO customers (id, code, name, created_at, updated_at) VALUES ('kh2', 'KH2', 'Khách 2', 0, 0)");
    shop.add_unit_line("p1", "Thùng", 24);
    // Records a past sale with a generated id, so repeated calls do not collide. The date matters
    // to the cases: the kh2 sale at 200 is newer than the kh1 sale at 100.
    auto sale = [&](const char* customer, const char* unit, double price, int date, int created) {
        shop.api.pool->acquire().exec(
            "INSERT INTO price_history (id, product_id, customer_id, txn_type, unit, unit_price, txn_date, created_at)"
            " VALUES (gen_random_uuid()::text, 'p1', $1, 'sale', $2, $3, $4, $5)",
            std::string(customer), std::string(unit), price, date, created);
    };
    // setup is either SQL to run or one of the words kh1, kh2 and shared, which the loop below
    // turns into an action; empty changes nothing.
    struct Case {
        const char* what;
        std::string setup;
        std::string query;
        std::string answer;
    };
    // The cases build on each other, so their order matters: each setup stays in force for those
    // after it. Without sales a carton costs 10000 x 24 = 240000, until it gets its own 230000.
    // The kh2 sale of 120000 per carton becomes 120000 / 24 = 5000 per box once prices are shared.
    // The older kh1 sale at 5500 still wins for kh1, but with no customer named the newer kh2 sale
    // gives 5000 again.
    const Case cases[] = {
        {"never sold, unit asked", "", "?unit=Th%C3%B9ng", R"({"data":{"price":240000.0,"source":"default"}})"},
        {"never sold, no unit", "", "", R"({"data":{"price":10000.0,"source":"default"}})"},
        {"unit in other case counts as base", "", "?unit=th%C3%B9ng",
         R"({"data":{"price":10000.0,"source":"default"}})"},
        {"unit's own price", "UPDATE product_units SET unit_price = 230000", "?unit=Th%C3%B9ng",
         R"({"data":{"price":230000.0,"source":"product_unit"}})"},
        {"another customer's sale is not proposed by default", "kh2", "?customer_id=kh1&unit=Th%C3%B9ng",
         R"({"data":{"price":230000.0,"source":"product_unit"}})"},
        {"... unless prices are shared", "shared", "?customer_id=kh1&unit=H%E1%BB%99p",
         R"({"data":{"price":5000.0,"source":"any_customer"}})"},
        {"this customer's own sale wins", "kh1", "?customer_id=%20kh1%20&unit=H%E1%BB%99p",
         R"({"data":{"price":5500.0,"source":"this_customer"}})"},
        {"blank customer and unit count as none", "", "?customer_id=%20&unit=%20",
         R"({"data":{"price":5000.0,"source":"any_customer"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.setup == "kh2")
            sale("kh2", "Thùng", 120000, 200, 1);
        else if (c.setup == "kh1")
            sale("kh1", "Hộp", 5500, 100, 1);
        else if (c.setup == "shared")
            shop.set_setting("price_suggest_by_customer", "false");
        else if (!c.setup.empty())
            shop.exec(c.setup);
        // The body is compared as text, so the order of the keys and the form of the number, such
        // as 5000.0, are part of what is checked.
        EXPECT_EQ(shop.call("GET", "/api/products/p1/suggested-price" + c.query).body, c.answer);
    }
    // A parameter given twice is refused rather than one of the values being picked.
    EXPECT_EQ(shop.call("GET", "/api/products/p1/suggested-price?unit=a&unit=b").status, 400);
}

// A carton with a price of its own is priced as a carton: the customer's last
// carton price, else the carton's own, never the box price times 48; only a
// unit without a price of its own is priced from a sale in another unit.
TEST(SuggestedPrice, AUnitWithItsOwnPriceIsNeverPricedFromAnotherUnit) {
    Catalogue shop("product_suggested_own_unit");
    shop.add_product("p1", "P1", "Hộp");
    shop.exec("UPDATE products SET default_price = 32000 WHERE id = 'p1';"
              "INSERT INTO customers (id, code, name, created_at, updated_at) VALUES ('kh2', 'KH2', 'Khách 2', 0, 0),"
              " ('kh3', 'KH3', 'Khách 3', 0, 0)");
    shop.add_unit_line("p1", "Thùng", 48);
    shop.add_unit_line("p1", "Lốc", 6);
    // The carton's 1450000 is deliberately not 48 x 32000 = 1536000, so a price scaled up from the
    // box sale would show at once. Lốc gets no price here and is the unit that must be converted.
    shop.exec(
        "UPDATE product_units SET unit_price = 1450000 WHERE unit_name = 'Thùng';"
        "INSERT INTO price_history (id, product_id, customer_id, txn_type, unit, unit_price, txn_date, created_at)"
        " VALUES ('h1', 'p1', 'kh1', 'sale', 'Hộp', 32000, 100, 1), ('h2', 'p1', 'kh2', 'sale', 'Thùng', 1400000, 90, "
        "1)");
    struct Case {
        const char* what;
        std::string query;
        std::string answer;
    };
    // kh1 bought only boxes and kh2 only cartons. Lốc, at 6 boxes, is priced from the kh1 box
    // sale: 32000 x 6 = 192000.
    const Case cases[] = {
        {"bought by the box, asked per carton", "?customer_id=kh1&unit=Th%C3%B9ng",
         R"({"data":{"price":1450000.0,"source":"product_unit"}})"},
        {"bought by the carton, asked per carton", "?customer_id=kh2&unit=Th%C3%B9ng",
         R"({"data":{"price":1400000.0,"source":"this_customer"}})"},
        {"bought by the box, asked per box", "?customer_id=kh1&unit=H%E1%BB%99p",
         R"({"data":{"price":32000.0,"source":"this_customer"}})"},
        {"a unit without a price of its own is converted", "?customer_id=kh1&unit=L%E1%BB%91c",
         R"({"data":{"price":192000.0,"source":"this_customer"}})"},
        {"never bought", "?customer_id=kh3&unit=Th%C3%B9ng", R"({"data":{"price":1450000.0,"source":"product_unit"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shop.call("GET", "/api/products/p1/suggested-price" + c.query).body, c.answer);
    }
    // Shared prices: another customer's carton price, never a box price scaled.
    shop.set_setting("price_suggest_by_customer", "false");
    // The carton sale is dated 90 and the box sale 100, so the matching unit counts for more than
    // the newer date.
    EXPECT_EQ(shop.call("GET", "/api/products/p1/suggested-price?customer_id=kh3&unit=Th%C3%B9ng").body,
              R"({"data":{"price":1400000.0,"source":"any_customer"}})");
    // Now no carton sale is left. The answer must fall back to the carton's own price, not to
    // 31000 x 48 = 1488000.
    shop.exec("UPDATE price_history SET unit = 'Hộp', unit_price = 31000 WHERE id = 'h2'");
    EXPECT_EQ(shop.call("GET", "/api/products/p1/suggested-price?customer_id=kh3&unit=Th%C3%B9ng").body,
              R"({"data":{"price":1450000.0,"source":"product_unit"}})");
}

TEST(ProductGroups, CreateUpdateListDelete) {
    Catalogue shop("product_groups");
    auto r = shop.call("POST", "/api/product-groups", R"({"name":"  Đồ uống "})");
    ASSERT_EQ(r.status, 200) << r.body;
    auto g = parse(r).at("data");
    EXPECT_EQ(str(g, "code"), "NSP001");
    EXPECT_EQ(str(g, "name"), "Đồ uống");
    // A body may also be an array, whose first element is taken as the name; the empty array among
    // the cases below is answered with 422.
    auto second = shop.call("POST", "/api/product-groups", R"(["Bánh"])");
    ASSERT_EQ(second.status, 200) << second.body;
    EXPECT_EQ(parse(second).at("data").at("code"), "NSP002");
    struct Case {
        std::string method, target, body;
        int status;
        std::string answer;
    };
    const std::string id = str(g, "id");
    // The order of the checks shows in the cases on the unknown id: a blank name or a taken code
    // answers 400 before the missing group answers 404. Codes are trimmed and compared without
    // regard to case, so " nsp001 " clashes with NSP001, yet a group may change the case of its
    // own code.
    const Case cases[] = {
        {"POST", "/api/product-groups", R"({"name":"x","code":" nsp001 "})", 400,
         error_body("Mã nhóm sản phẩm 'nsp001' đã tồn tại")},
        {"POST", "/api/product-groups", R"({"name":"  "})", 400, error_body("Vui lòng nhập tên")},
        {"POST", "/api/product-groups", "[]", 422, ""},
        {"PUT", "/api/product-groups/nope", R"({"name":" "})", 400, error_body("Vui lòng nhập tên")},
        {"PUT", "/api/product-groups/nope", R"({"name":"x"})", 404, error_body("Không tìm thấy nhóm hàng hoá")},
        {"PUT", "/api/product-groups/nope", R"({"name":"x","code":"NSP002"})", 400,
         error_body("Mã nhóm sản phẩm 'NSP002' đã tồn tại")},
        {"PUT", "/api/product-groups/" + id, R"({"name":"Nước","code":"nsp001"})", 200,
         R"({"data":{"id":")" + id + R"(","name":"Nước"}})"},
        {"PUT", "/api/product-groups/" + id, R"({"name":"Nước ngọt","code":"  "})", 200,
         R"({"data":{"id":")" + id + R"(","name":"Nước ngọt"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.target + " " + c.body);
        auto res = shop.call(c.method, c.target, c.body);
        EXPECT_EQ(res.status, c.status);
        // An empty answer means that only the status is checked.
        if (!c.answer.empty()) {
            EXPECT_EQ(res.body, c.answer);
        }
    }
    // The update answers carry no code, so it is read from the table. It also shows that the last
    // case, with a blank code, left the stored one alone.
    EXPECT_EQ(shop.text("SELECT code FROM product_groups WHERE id = '" + id + "'"), "nsp001");

    shop.add_product("p1", "P1");
    // The product is made inactive as well, to show that even an inactive one keeps its group from
    // being deleted.
    shop.exec("UPDATE products SET product_group_id = '" + id + "', is_active = FALSE");
    auto del = shop.call("DELETE", "/api/product-groups/" + id);
    EXPECT_EQ(del.status, 409);
    EXPECT_EQ(del.body, error_body("Không xoá được nhóm đang có hàng hoá"));
    shop.exec("DELETE FROM products");
    EXPECT_EQ(shop.call("DELETE", "/api/product-groups/" + id).body, R"({"message":"Đã xoá"})");
    EXPECT_EQ(shop.call("DELETE", "/api/product-groups/" + id).status, 404);
    // Coded groups first, by code; the groups without a code after them.
    shop.exec("DELETE FROM product_groups WHERE code IS NULL;"
              "INSERT INTO product_groups (id, name, created_at) VALUES ('n2', 'Z', 0), ('n1', 'A', 0)");
    std::string order;
    // The parsed answer needs a name of its own: looping straight over a part of a temporary could
    // leave the loop reading freed memory.
    const auto groups = parse(shop.call("GET", "/api/product-groups"));
    for (const auto& g : groups.at("data").as_array()) order += (order.empty() ? "" : ",") + str(g, "name");
    // Bánh leads because it still has NSP002. The two groups without a code were inserted Z first
    // with equal creation times, so A before Z comes from sorting.
    EXPECT_EQ(order, "Bánh,A,Z");
}

}  // namespace
}  // namespace mervane::handlers::products_api
