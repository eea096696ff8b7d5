// POST, PUT and DELETE of /api/products and of a product's unit lines.
#include <gtest/gtest.h>

#include <future>

#include "masters/codes/typed_codes.hpp"
#include "tests/support/catalogue_fixture.hpp"
#include "tests/support/lock_wait.hpp"

namespace mervane::handlers::products_api {
namespace {

using namespace test;
using mervane::test::error_body;
using mervane::test::str;

// Compares the whole reply body with the error document built from the message, so a changed word
// or an extra field fails the case. EXPECT is used instead of ASSERT, so a loop of cases goes on
// after one mismatch.
void expect_product_refusal(const http::Response& r, int status, const std::string& message) {
    EXPECT_EQ(r.status, status) << r.body;
    EXPECT_EQ(r.body, error_body(message));
}

// Two creations run against one catalogue, so the second also shows what the first left behind:
// its code must continue the numbering, and the unit table must still be empty when its own lines
// go in.
TEST(ProductCreate, DefaultsAndTrimmedTexts) {
    Catalogue shop("product_create_defaults");
    shop.set_setting("allow_manual_master_codes", "false");
    auto r = shop.call("POST", "/api/products", R"({"name":"  Bia lon  "})");
    ASSERT_EQ(r.status, 200) << r.body;
    auto p = parse(r).at("data");
    // The generated code is HH and a six-digit counter. The first product of an empty catalogue
    // gets 000001, and the next creation below must get 000002.
    EXPECT_EQ(str(p, "code"), "HH000001");
    EXPECT_EQ(str(p, "name"), "Bia lon");
    EXPECT_EQ(str(p, "unit"), "cái");
    EXPECT_EQ(str(p, "cost_method"), "average");
    EXPECT_TRUE(p.at("product_group_name").is_null());
    EXPECT_TRUE(p.at("is_active").as_bool());
    // A new product's two stamps must be the same value. Reading the clock separately for each
    // column could make them differ.
    EXPECT_EQ(p.at("created_at"), p.at("updated_at"));
    // Leaving out units creates no line, not even one for the default unit cái. This zero also
    // lets the later string_agg read the whole table.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM product_units"), 0);

    // A code typed while manual codes are off is dropped; blanks in unit give cái.
    r = shop.call(
        "POST", "/api/products",
        R"({"name":"Nước","code":"X1","unit":"  ","color":"","units":[{"unit_name":"Cái","conversion_factor":1,"is_base":true},{"unit_name":"  ","conversion_factor":0}]})");
    ASSERT_EQ(r.status, 200) << r.body;
    p = parse(r).at("data");
    // The typed X1 is ignored without a refusal while manual codes are off, so the counter
    // advances from 1 to 2 as if no code had been sent.
    EXPECT_EQ(str(p, "code"), "HH000002");
    EXPECT_EQ(str(p, "unit"), "cái");
    EXPECT_EQ(str(p, "color"), "");
    // The second line has a blank name and factor 0, and is skipped before its factor is checked.
    // The same factor under the name Thùng is refused in the next test.
    EXPECT_EQ(shop.text("SELECT string_agg(unit_name, ',') FROM product_units"), "Cái");
}

// The cases share one catalogue, so a row left by one refusal would also upset the counts of those
// after it.
TEST(ProductCreate, RefusalsWriteNothing) {
    Catalogue shop("product_create_refusals");
    shop.set_setting("allow_manual_master_codes", "true");
    // Stored in capitals so that the typed ' ab01 ' matches only if blanks are cut and case is
    // ignored.
    shop.add_product("p0", "AB01");
    struct Case {
        std::string body;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {R"({"name":" \u00a0 "})", 400, "Vui lòng nhập tên"},
        {R"({"name":"x","code":" ab01 "})", 409, "Mã hàng hoá 'ab01' đã tồn tại"},
        {R"({"name":"x","units":[{"unit_name":"Thùng","conversion_factor":0}]})", 400,
         "Hệ số quy đổi của đơn vị 'Thùng' phải là số lớn hơn 0"},
        {R"({"name":"x","units":[{"unit_name":"Thùng","conversion_factor":-1}]})", 400,
         "Hệ số quy đổi của đơn vị 'Thùng' phải là số lớn hơn 0"},
        {R"({"name":"x","unit":"Cái","units":[{"unit_name":"Cái","conversion_factor":1,"is_base":true},{"unit_name":"cái","conversion_factor":1}]})",
         400, "Đơn vị 'cái' bị khai báo trùng — mỗi đơn vị chỉ được khai báo một lần cho một hàng"},
        {R"({"name":"x","unit":"Cái","units":[{"unit_name":"Hộp","conversion_factor":1,"is_base":true}]})", 400,
         "Đơn vị cơ sở phải là 'Cái' (đơn vị tính chính của hàng), không phải 'Hộp'"},
        // A group someone deleted meanwhile: a clear refusal, not a server error.
        {R"({"name":"x","product_group_id":"no-such-group"})", 400, "Không tìm thấy nhóm hàng hoá"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        expect_product_refusal(shop.call("POST", "/api/products", c.body), c.status, c.message);
        // The one product is p0, added above. A count of 2 would mean that the refused request had
        // kept its product row.
        EXPECT_EQ(shop.count("SELECT COUNT(*) FROM products"), 1);
        EXPECT_EQ(shop.count("SELECT COUNT(*) FROM product_units"), 0);
    }
    // Bodies the reader refuses.
    EXPECT_EQ(shop.call("POST", "/api/products", R"({"name":"x"})", "text/plain").status, 415);
    // The closing brace is absent, so the text is not JSON and gives 400. The bodies after it are
    // well-formed but break the expected shape, which gives 422.
    EXPECT_EQ(shop.call("POST", "/api/products", R"({"name":"x")").status, 400);
    EXPECT_EQ(shop.call("POST", "/api/products", R"({"name":"x","name":"y"})").status, 422);
    // A null units is refused, although leaving the field out is accepted. The next body shows
    // that a factor sent as the string "24" is not converted to a number.
    EXPECT_EQ(shop.call("POST", "/api/products", R"({"name":"x","units":null})").status, 422);
    EXPECT_EQ(shop.call("POST", "/api/products", R"({"name":"x","units":[{"unit_name":"T","conversion_factor":"24"}]})")
                  .status,
              422);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM products"), 1);
}

// A unit line that fails to go in takes the product with it: the request
// failed, so nothing of it may stay.
TEST(ProductCreate, AFailedUnitLineLeavesNoProduct) {
    Catalogue shop("product_create_atomic");
    // The trigger sits on product_units alone, so the insert into products can succeed before the
    // unit line fails. Only then does an empty products table at the end prove a rollback.
    shop.exec("CREATE FUNCTION refuse_unit_line() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'disk "
              "full'; END $$;"
              "CREATE TRIGGER refuse_unit_line BEFORE INSERT ON product_units FOR EACH ROW EXECUTE FUNCTION "
              "refuse_unit_line();");
    auto r =
        shop.call("POST", "/api/products", R"({"name":"Bia","units":[{"unit_name":"Thùng","conversion_factor":24}]})");
    // The raised exception is no refusal the route has a message for, so it surfaces as a server
    // error and not as a 400 or 409.
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM products"), 0);
}

// ab01 and AB01 typed at the same moment: the second creation waits for the
// first and is then refused, although the table's index compares exactly.
TEST(ProductCreate, CaseVariantCodesAtOnceOnlyOneWins) {
    Catalogue shop("product_create_race");
    shop.set_setting("allow_manual_master_codes", "true");
    // This open transaction plays the first creation by hand, which lets the test hold it
    // uncommitted for as long as the second request needs to arrive.
    auto first = shop.api.pool->begin();
    // The exact index would let AB01 pass beside an uncommitted ab01, so the wait checked below
    // has to come from this call. It must run in the same transaction as the insert, and before
    // it, as its hold has to last until the commit.
    ASSERT_FALSE(codes::typed_code_taken(first, "products", "ab01"));
    first.exec("INSERT INTO products (id, code, name, created_at, updated_at) VALUES ('p1', 'ab01', 'x', 0, 0)");
    // The request blocks until the first transaction commits, so calling it on this thread would
    // hang. The async policy is needed too: a deferred call would not start before get(), and no
    // waiter would appear.
    auto second = std::async(std::launch::async,
                             [&] { return shop.call("POST", "/api/products", R"({"name":"y","code":"AB01"})"); });
    mervane::test::wait_until_someone_waits(*shop.api.pool);
    // Proves that the request really queued before the commit. Without a waiter the test would
    // show only two creations one after the other.
    ASSERT_TRUE(mervane::test::someone_waits_for_a_lock(*shop.api.pool));
    first.commit();
    // The message quotes AB01, the code this request typed, although the stored one is ab01. The
    // check has to read the table after its wait, or it would miss the row just committed.
    expect_product_refusal(second.get(), 409, "Mã hàng hoá 'AB01' đã tồn tại");
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM products"), 1);
}

// A field left out of the body keeps its value, while a units array is taken as the full wanted
// set: lines are matched by trimmed name, then updated, added or removed.
TEST(ProductUpdate, OnlyNamedFieldsChangeAndUnitsReconcile) {
    Catalogue shop("product_update_fields");
    shop.exec("INSERT INTO product_groups (id, code, name, created_at) VALUES ('g1', 'NSP001', 'Đồ uống', 0)");
    shop.add_product("p1", "P1", "Lon");
    shop.exec("UPDATE products SET product_group_id = 'g1', note = 'ghi chú', default_price = 9000 WHERE id = 'p1'");
    // Of these two lines, Thùng is named again by the request and Lốc is not, so one is to be
    // updated and the other removed.
    shop.add_unit_line("p1", "Thùng", 24);
    shop.add_unit_line("p1", "Lốc", 6);

    // Traced through: ' Thùng ' matches the stored Thùng and goes from 24 to 20 at price 200000,
    // Két is added without a price, and Lốc disappears because the array lacks it. Two units may
    // share factor 20, since only names must differ.
    auto r = shop.call(
        "PUT", "/api/products/p1",
        R"({"name":"Bia mới","product_group_id":"  ","units":[{"unit_name":" Thùng ","conversion_factor":20,"unit_price":200000},{"unit_name":"Két","conversion_factor":20}]})");
    ASSERT_EQ(r.status, 200) << r.body;
    auto p = parse(r).at("data");
    EXPECT_EQ(str(p, "name"), "Bia mới");
    EXPECT_EQ(str(p, "note"), "ghi chú");
    EXPECT_EQ(p.at("default_price").as_double(), 9000);
    // A blank group id clears the group. It is not looked up, unlike "gone" below, which names a
    // group that does not exist and is refused.
    EXPECT_TRUE(p.at("product_group_id").is_null());
    EXPECT_EQ(
        shop.text(
            "SELECT string_agg(unit_name || '=' || conversion_factor || '/' || unit_price, ',' ORDER BY unit_name)"
            " FROM product_units WHERE product_id = 'p1'"),
        "Két=20/0,Thùng=20/200000");

    // Even an empty body needs an existing product, so the answer is 404 and not a successful
    // update of nothing.
    expect_product_refusal(shop.call("PUT", "/api/products/nope", "{}"), 404, "Không tìm thấy hàng hoá");
    expect_product_refusal(shop.call("PUT", "/api/products/p1", R"({"product_group_id":"gone"})"), 400,
                           "Không tìm thấy nhóm hàng hoá");
}

// A unit that documents use keeps its name and factor; the refusal also
// undoes the field changes of the same request.
TEST(ProductUpdate, UsedUnitsRefuseRemovalAndFactorChange) {
    Catalogue shop("product_update_used_units");
    shop.add_product("p1", "P1", "Lon");
    shop.add_unit_line("p1", "Thùng", 24);
    // This sale line is what makes Thùng a used unit; without it both requests below would be
    // allowed, as in the previous test.
    shop.add_sale_line("BH1", "p1", "Thùng");
    struct Case {
        std::string body;
        std::string message;
    };
    // Both bodies also rename the product, which gives the refusal something to undo. An empty
    // units array asks for the removal of every line, so the first case targets Thùng without
    // naming it.
    const Case cases[] = {
        {R"({"name":"đổi","units":[]})", "Không thể xoá đơn vị 'Thùng' của hàng này: đã có chứng từ dùng đơn vị này "
                                         "(xoá sẽ làm sai số lượng/giá vốn quá khứ)"},
        {R"({"name":"đổi","units":[{"unit_name":"Thùng","conversion_factor":12}]})",
         "Không thể đổi hệ số quy đổi của đơn vị 'Thùng': đã có chứng từ dùng đơn vị này (đổi sẽ làm sai số lượng/giá "
         "vốn "
         "quá khứ). Hãy tạo đơn vị mới nếu quy cách đóng gói thay đổi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        expect_product_refusal(shop.call("PUT", "/api/products/p1", c.body), 409, c.message);
        // The product still has the name it was created with, p1, and not đổi. The field update
        // and the unit check must therefore share one transaction.
        EXPECT_EQ(shop.text("SELECT name FROM products WHERE id = 'p1'"), "p1");
        EXPECT_EQ(shop.text("SELECT unit_name || '=' || conversion_factor FROM product_units"), "Thùng=24");
    }
    // Price and base flag may change on a used unit.
    auto r = shop.call("PUT", "/api/products/p1",
                       R"({"units":[{"unit_name":"Thùng","conversion_factor":24,"unit_price":5}]})");
    // The body repeats factor 24, which counts as no change. The guard has to compare the stored
    // and the sent factor instead of refusing every line of a used unit.
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(shop.text("SELECT unit_price::text FROM product_units"), "5");
}

// A sale in Thùng being saved while the factor of Thùng changes: the update
// waits for the sale and then refuses, instead of changing the factor under it.
TEST(ProductUpdate, AFactorChangeWaitsForASaleInThatUnit) {
    Catalogue shop("product_update_race");
    shop.add_product("p1", "P1", "Lon");
    shop.add_unit_line("p1", "Thùng", 24);
    // The sale stays uncommitted while the update starts, so the update cannot see its line yet
    // and could learn of it only by waiting.
    auto sale = shop.api.pool->begin();
    // The new line's foreign key holds a key-share lock on p1 until commit. That conflicts with
    // the FOR UPDATE lock a product write takes first, which is where the update queues.
    shop.add_sale_line(sale, "BH1", "p1", "Thùng");
    auto update = std::async(std::launch::async, [&] {
        return shop.call("PUT", "/api/products/p1", R"({"units":[{"unit_name":"Thùng","conversion_factor":12}]})");
    });
    mervane::test::wait_until_someone_waits(*shop.api.pool);
    ASSERT_TRUE(mervane::test::someone_waits_for_a_lock(*shop.api.pool));
    sale.commit();
    // The search for documents using the unit has to come after the product lock. Done earlier, it
    // would find no sale and let 12 through.
    EXPECT_EQ(update.get().status, 409);
    EXPECT_EQ(shop.text("SELECT conversion_factor::text FROM product_units"), "24");
}

// One line is added, refused variants are tried against it, and the same line is then deleted once
// no sale uses it.
TEST(ProductUnitRoutes, AddAndDeleteOneLine) {
    Catalogue shop("product_unit_routes");
    shop.add_product("p1", "P1", "Cái");
    auto r = shop.call("POST", "/api/products/p1/units", R"({"unit_name":" Hộp ","conversion_factor":10})");
    ASSERT_EQ(r.status, 200) << r.body;
    auto d = parse(r).at("data");
    // The reply repeats the name as it was sent, blanks included, while the table holds the
    // trimmed Hộp.
    EXPECT_EQ(str(d, "unit_name"), " Hộp ");
    EXPECT_EQ(d.at("unit_price").as_double(), 0);
    EXPECT_FALSE(d.at("is_base").as_bool());
    EXPECT_EQ(shop.text("SELECT unit_name FROM product_units"), "Hộp");
    struct Case {
        std::string target;
        std::string body;
        int status;
        std::string message;
    };
    // Names are compared without regard to case, accented letters included. 'cái' clashes with the
    // product's own unit as a conversion line; marked as base, 'CÁI' may carry that name but then
    // needs factor 1, so 2 is refused. The last case breaks two rules and shows that the missing
    // product is reported before the blank name.
    const Case cases[] = {
        {"/api/products/p1/units", R"({"unit_name":"hộp","conversion_factor":10})", 400,
         "Đơn vị 'hộp' bị khai báo trùng — mỗi đơn vị chỉ được khai báo một lần cho một hàng"},
        {"/api/products/p1/units", R"({"unit_name":"cái","conversion_factor":1})", 400,
         "Đơn vị quy đổi 'cái' trùng tên đơn vị cơ sở của hàng"},
        {"/api/products/p1/units", R"({"unit_name":"CÁI","conversion_factor":2,"is_base":true})", 400,
         "Đơn vị cơ sở 'CÁI' phải có hệ số quy đổi = 1"},
        {"/api/products/p1/units", R"({"unit_name":"   ","conversion_factor":2})", 400,
         "Tên đơn vị không được để trống"},
        {"/api/products/nope/units", R"({"unit_name":"   ","conversion_factor":2})", 404, "Không tìm thấy hàng hoá"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        expect_product_refusal(shop.call("POST", c.target, c.body), c.status, c.message);
    }
    // The factor has no default, so a line without it is refused as badly shaped, before any unit
    // rule applies.
    EXPECT_EQ(shop.call("POST", "/api/products/p1/units", R"({"unit_name":"Hộp"})").status, 422);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM product_units"), 1);

    const std::string unit_id = str(d, "id");
    shop.add_sale_line("BH1", "p1", "Hộp");
    expect_product_refusal(shop.call("DELETE", "/api/products/p1/units/" + unit_id), 409,
                           "Không thể xoá đơn vị 'Hộp' của hàng này: đã có chứng từ dùng đơn vị này (xoá sẽ làm sai số "
                           "lượng/giá vốn quá khứ)");
    // The unit exists, but under p1. Both ids in the path must match, and the mismatch is answered
    // before the question of whether the unit is used.
    expect_product_refusal(shop.call("DELETE", "/api/products/other/units/" + unit_id), 404,
                           "Không tìm thấy đơn vị quy đổi của hàng hoá");
    // With its only sale line gone the unit counts as unused, so the request refused with 409
    // above now succeeds.
    shop.exec("DELETE FROM sale_order_items");
    auto del = shop.call("DELETE", "/api/products/p1/units/" + unit_id);
    EXPECT_EQ(del.body, R"({"message":"Đã xoá"})");
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM product_units"), 0);
}

// Two clerks adding "Thùng" to one product at once: the second waits for the
// first and is then refused, so the product never has two Thùng lines.
TEST(ProductUnitRoutes, TwoAdditionsOfOneUnitAtOnce) {
    Catalogue shop("product_unit_race");
    shop.add_product("p1", "P1", "Cái");
    auto first = shop.api.pool->begin();
    // Takes the same row lock as lock_product, so the route's own call to it has to queue behind
    // this transaction.
    first.query("SELECT 1 FROM products WHERE id = 'p1' FOR UPDATE");
    first.exec(
        "INSERT INTO product_units (id, product_id, unit_name, conversion_factor) VALUES ('u1', 'p1', 'Thùng', 24)");
    auto second = std::async(std::launch::async, [&] {
        return shop.call("POST", "/api/products/p1/units", R"({"unit_name":"Thùng","conversion_factor":24})");
    });
    mervane::test::wait_until_someone_waits(*shop.api.pool);
    ASSERT_TRUE(mervane::test::someone_waits_for_a_lock(*shop.api.pool));
    first.commit();
    // The answer is the ordinary duplicate message with 400, which requires the existing lines to
    // be read after the lock is granted. Read before it, u1 would be invisible.
    expect_product_refusal(second.get(), 400,
                           "Đơn vị 'Thùng' bị khai báo trùng — mỗi đơn vị chỉ được khai báo một lần cho một hàng");
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM product_units"), 1);
}

}  // namespace
}  // namespace mervane::handlers::products_api
