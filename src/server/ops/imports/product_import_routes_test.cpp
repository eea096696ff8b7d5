// Product imports through the router: units, groups, update-mode locks.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "tests/support/api_fixture.hpp"

namespace mervane::handlers::imports_api {
namespace {

using mervane::test::parse;

// Posts product sheets to the import route as the owner, then checks both the answer's rows and
// what the tables hold afterwards. One ApiFixture serves the whole suite and SetUp empties the
// tables before each test, so a test stores its own products, movements or trigger first. Messages
// are compared word for word and in order, so a new wording or another order of checks in the
// import shows up here.
class ProductImportRoutes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        api_ = std::make_unique<test::ApiFixture>("product_import_routes");
        // The requests are made in the name of 'own', so this account has to exist before the
        // first of them. SetUp leaves local_users alone, which is why one insert is enough for the
        // suite.
        api_->pool->acquire().exec("INSERT INTO local_users (id, username, password_hash, full_name, role, created_at)"
                                   " VALUES ('own', 'own', 'x', 'Chủ', 'owner', 1)");
    }
    static void TearDownTestSuite() { api_.reset(); }
    void SetUp() override {
        // The trigger goes first because the last test leaves it on the table. Rows that name a
        // product are deleted before the products, and products before their groups. Two unit
        // names are stored again so that the tests can tell a known unit from a created one.
        api_->pool->acquire().exec_script(
            "DROP TRIGGER IF EXISTS import_fail ON products;"
            "DELETE FROM product_units; DELETE FROM inventory_movements; DELETE FROM products;"
            "DELETE FROM product_groups; DELETE FROM units; DELETE FROM warehouses;"
            "INSERT INTO units (id, name, created_at) VALUES ('u1', 'Cái', 1), ('u2', 'Thùng', 1)");
    }
    static boost::json::object run(const std::string& body) {
        auto r = api_->as_caller("own", "POST", "/api/products/import", body);
        // On another status the body is printed and an empty object returned; the caller's next
        // `at` then throws and ends that test.
        EXPECT_EQ(r.status, 200) << r.body;
        if (r.status != 200) return {};
        return parse(r).at("data").as_object();
    }
    // `row` counts from 0, while the messages count sheet lines: index 2 is "dòng 4". Strings come
    // back bare and anything else as JSON text, so a list of messages compares as one literal.
    static std::string field(const boost::json::object& data, std::size_t row, std::string_view key) {
        const auto& v = data.at("rows").as_array().at(row).at(key);
        return v.is_string() ? std::string(v.as_string()) : boost::json::serialize(v);
    }
    static std::vector<std::string> column(const std::string& sql) {
        std::vector<std::string> out;
        for (const auto& r : api_->pool->acquire().query(sql)) out.push_back(r.get<std::string>(0));
        return out;
    }
    static inline std::unique_ptr<test::ApiFixture> api_;
};

TEST_F(ProductImportRoutes, NewProductsGetTheirUnitsGroupsAndCodes) {
    api_->pool->acquire().exec("INSERT INTO products (id, code, name, unit, created_at, updated_at) VALUES ('p1', "
                               "'HH000001', 'Có', 'Cái', 1, 1)");
    // Two good rows and three faulty ones. The first has no code and comes before the row that
    // carries hh000002, so a right number proves that the file's codes are gathered before any is
    // generated.
    auto data = run(R"({"create_missing_groups":true,"rows":[
        {"name":"Bia","unit":" cái ","units":"Thùng=24=250000; Lốc=6","group":"Đồ uống","default_price":"10.000"},
        {"code":"hh000002","name":"Nước","unit":"Chai","units":"lốc=6\nKét=20=","group":"đồ uống"},
        {"code":"SP01","name":"Một"},
        {"code":"sp01","name":"Hai","unit":"Cái"},
        {"name":"Ba","unit":"Hộp","units":"Hộp=2","default_price":-1,"track_lot_serial":"có lẽ"}]})");
    EXPECT_EQ(field(data, 0, "code"), "HH000003") << "past the stored code and the file's, in any case";
    EXPECT_EQ(field(data, 0, "warnings"), R"(["Tạo nhóm mới 'Đồ uống'","Mã tự sinh HH000003"])");
    // The second row names the same group in lower case, so it reports no second creation.
    EXPECT_EQ(field(data, 1, "warnings"), "[]");
    EXPECT_EQ(field(data, 2, "errors"), R"(["Thiếu đơn vị cơ sở"])");
    // The third row fails for its missing unit, yet its code still counts as taken.
    EXPECT_EQ(field(data, 3, "errors"), R"(["Mã 'sp01' trùng với dòng 4 trong file"])");
    // One row reports all its faults together instead of stopping at the first.
    EXPECT_EQ(field(data, 4, "errors"), R"(["Giá bán không được âm","Theo lô/serial: 'có lẽ' — ghi 'có' hoặc 'không'",)"
                                        R"("Đơn vị quy đổi 'Hộp' trùng đơn vị cơ sở"])");
    EXPECT_EQ(data.at("created").as_int64(), 2);
    EXPECT_EQ(data.at("failed").as_int64(), 3);
    EXPECT_EQ(boost::json::serialize(data.at("units_created")), R"(["Lốc","Chai","Két"])")
        << "Cái is stored; lốc and Lốc are one new name";
    EXPECT_EQ(boost::json::serialize(data.at("groups_created")), R"(["Đồ uống"])");
    // "10.000" is stored as 10000, a missing price as 0, and " cái " takes the stored spelling
    // "Cái".
    EXPECT_EQ(column("SELECT p.code || ':' || p.unit || ':' || p.default_price || ':' || g.code FROM products p"
                     " JOIN product_groups g ON g.id = p.product_group_id ORDER BY p.code"),
              (std::vector<std::string>{"HH000003:Cái:10000:NSP001", "hh000002:Chai:0:NSP001"}));
    // "Lốc=6" and "Két=20=" both leave the price out, which is stored as 0.
    EXPECT_EQ(column("SELECT p.code || ':' || u.unit_name || ':' || u.conversion_factor || ':' || u.unit_price"
                     " FROM product_units u JOIN products p ON p.id = u.product_id ORDER BY p.code, u.unit_name"),
              (std::vector<std::string>{"HH000003:Lốc:6:0", "HH000003:Thùng:24:250000", "hh000002:Két:20:0",
                                        "hh000002:Lốc:6:0"}));
    // "Hộp" is absent: a unit named only by a failed row is not added.
    EXPECT_EQ(column("SELECT name FROM units ORDER BY name"),
              (std::vector<std::string>{"Chai", "Cái", "Két", "Lốc", "Thùng"}));
}

TEST_F(ProductImportRoutes, UpdateModeGuardsMovedProductsAndStoredFactors) {
    // Only p1 has a stock movement, so the two products differ in what an update may change.
    api_->pool->acquire().exec_script(
        "INSERT INTO products (id, code, name, unit, color, min_stock, created_at, updated_at) VALUES"
        " ('p1', 'A1', 'Cũ', 'Cái', 'Đỏ', 5, 1, 1), ('p2', 'A2', 'Hai', 'Cái', NULL, 0, 1, 1);"
        "INSERT INTO product_units (id, product_id, unit_name, conversion_factor, unit_price, is_base) VALUES"
        " ('pu1', 'p1', 'Thùng', 24, 100, FALSE);"
        "INSERT INTO warehouses (id, code, name, created_at, updated_at) VALUES ('w', 'K', 'Kho', 1, 1);"
        "INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, created_at)"
        " VALUES ('m1', 'p1', 'w', 'in', 1, 1)");
    auto data = run(R"({"on_duplicate":"update","rows":[
        {"code":"A1","name":"Mới","unit":"Hộp","track_lot_serial":"có","units":"Thùng=12"},
        {"code":"a2","name":"Hai mới","unit":"Hộp"}]})");
    EXPECT_EQ(field(data, 0, "errors"),
              R"(["Không đổi được đơn vị cơ sở: hàng đã phát sinh nhập/xuất kho",)"
              R"("Không đổi được 'Theo lô/serial': hàng đã phát sinh nhập/xuất kho",)"
              R"x("Đơn vị 'Thùng' đang có hệ số 24 — không đổi hệ số qua nhập Excel (sửa trong form hàng hoá)"])x");
    EXPECT_EQ(field(data, 1, "action"), "update") << "without movements the base unit may change";
    // The factor 24 equals the stored one, so the entry may set a new price; "Lốc" is not stored
    // yet and is added.
    auto kept = run(R"({"on_duplicate":"update","rows":[
        {"code":"A1","name":"Mới","unit":" cái ","units":"thùng=24=300000; Lốc=6","has_expiry":"x"}]})");
    EXPECT_EQ(field(kept, 0, "action"), "update") << "the same unit in another case is no change";
    // Color and min_stock are not in the row and keep their values, and the "x" in has_expiry
    // reads as yes.
    EXPECT_EQ(column("SELECT name || '|' || unit || '|' || color || '|' || min_stock || '|' || has_expiry"
                     " FROM products WHERE id = 'p1'"),
              std::vector<std::string>{"Mới|Cái|Đỏ|5|true"});
    EXPECT_EQ(column("SELECT unit_name || ':' || conversion_factor || ':' || unit_price FROM product_units"
                     " WHERE product_id = 'p1' ORDER BY unit_name"),
              (std::vector<std::string>{"Lốc:6:0", "Thùng:24:300000"}));

    // Without on_duplicate a stored code is skipped. The warning about the new group still
    // appears, though no group is written.
    auto skipped = run(R"({"create_missing_groups":true,"rows":[{"code":"A1","name":"X","group":"Mới"}]})");
    EXPECT_EQ(field(skipped, 0, "warnings"), R"(["Tạo nhóm mới 'Mới'","Mã đã tồn tại — bỏ qua"])");
    EXPECT_EQ(api_->count("SELECT COUNT(*) FROM product_groups"), 0) << "a skipped row creates no group";
}

TEST_F(ProductImportRoutes, AFailureLateInTheRunKeepsNothing) {
    // The trigger refuses only the product named 'Hỏng', so the failure comes from the database
    // during the run and not from a row check.
    api_->pool->acquire().exec_script(
        "CREATE OR REPLACE FUNCTION import_fail_product() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
        " IF NEW.name = 'Hỏng' THEN RAISE EXCEPTION 'refused by test'; END IF; RETURN NEW; END $$;"
        "CREATE TRIGGER import_fail BEFORE INSERT ON products FOR EACH ROW EXECUTE FUNCTION import_fail_product()");
    auto r = api_->as_caller("own", "POST", "/api/products/import",
                             R"({"rows":[{"name":"Tốt","unit":"Gói"},{"name":"Hỏng","unit":"Cái"}]})");
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(api_->count("SELECT COUNT(*) FROM products"), 0);
    // 'Gói' is not among the stored units, so its absence shows that unit names are rolled back
    // along with the products.
    EXPECT_EQ(api_->count("SELECT COUNT(*) FROM units WHERE name = 'Gói'"), 0);
}

}  // namespace
}  // namespace mervane::handlers::imports_api
