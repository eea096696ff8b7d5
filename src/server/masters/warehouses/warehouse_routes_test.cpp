// The routes under /api/warehouses through the whole router.
#include <gtest/gtest.h>

#include <future>

#include "tests/support/lock_wait.hpp"
#include "tests/support/master_fixture.hpp"

namespace mervane::handlers::warehouses_api {
namespace {

using test::error_body;
using test::MasterShop;
using test::parse;

// Empties the table first, so codes and counts rest on these three rows alone. The switched-off
// row holds the highest number, which makes KHO000011 the next code, and the timestamps all differ
// so that swapped columns would show.
void add_warehouses(MasterShop& s) {
    s.exec("DELETE FROM warehouses;"
           " INSERT INTO warehouses (id, code, name, address, manager_id, is_active, created_at, updated_at) VALUES"
           " ('w1', 'KHO000001', 'Kho Tiền Giang', 'Số 1', 'owner1', TRUE, 1, 2),"
           " ('w2', 'KHO000002', 'Kho phụ', NULL, NULL, TRUE, 3, 4),"
           " ('w3', 'KHO000010', 'Kho cũ', NULL, NULL, FALSE, 5, 6)");
}

TEST(WarehouseRoutes, ListAndDetail) {
    MasterShop s("wh_list");
    add_warehouses(s);
    auto one = s.owner("GET", "/api/warehouses/w1");
    // Compared as a whole string, so the member order and the manager name from the join are
    // checked as well.
    EXPECT_EQ(one.body,
              R"({"data":{"address":"Số 1","code":"KHO000001","created_at":1,"id":"w1","is_active":true,)"
              R"("manager_id":"owner1","manager_name":"Người owner1","name":"Kho Tiền Giang","updated_at":2}})");
    // A single read does not filter on is_active, so the switched-off warehouse is found.
    EXPECT_EQ(s.owner("GET", "/api/warehouses/w3").status, 200);
    EXPECT_EQ(s.owner("GET", "/api/warehouses/zz").body, error_body("Không tìm thấy kho"));
    struct Case {
        const char* query;
        const char* codes;
    };
    // Without parameters only active rows are listed, by code, and all=true outweighs is_active.
    // Only lower-case "desc" reverses the order. The name rows expect byte order, where "T" sorts
    // before "p": ascending gives KHO000001 then KHO000002.
    const Case cases[] = {
        {"", "KHO000001,KHO000002"},
        {"?all=true", "KHO000001,KHO000002,KHO000010"},
        {"?all=true&is_active=false", "KHO000001,KHO000002,KHO000010"},
        {"?is_active=false", "KHO000010"},
        {"?search=TIEN%20giang", "KHO000001"},
        {"?search=0002", "KHO000002"},
        {"?search=%25", "KHO000001,KHO000002"},
        {"?sort_by=name&sort_dir=desc", "KHO000002,KHO000001"},
        {"?sort_by=name&sort_dir=DESC", "KHO000001,KHO000002"},
        {"?sort_by=address&sort_dir=desc", "KHO000001,KHO000002"},
    };
    // The query is printed on failure to tell which row broke.
    for (const auto& c : cases)
        EXPECT_EQ(test::listed_codes(s.owner("GET", std::string("/api/warehouses") + c.query)), c.codes) << c.query;
    EXPECT_EQ(s.owner("GET", "/api/warehouses?is_active=yes").status, 400);
}

TEST(WarehouseRoutes, CreateAndCodes) {
    MasterShop s("wh_create");
    add_warehouses(s);
    // The rows build on each other. The first ignores the typed X because manual codes are off and
    // takes KHO000011; the blank code in the fourth then gets KHO000012, as neither "Kx" nor the
    // refused row used up a number.
    const test::CreateCase cases[] = {
        {"false", R"({"name":"  Kho A ","code":"X"})", 200, "KHO000011"},
        {"true", R"({"name":"Kho B","code":" Kx "})", 200, "Kx"},
        {"true", R"({"name":"Kho C","code":"kho000002"})", 409, "Mã kho 'kho000002' đã tồn tại"},
        {"true", R"({"name":"Kho D","code":" "})", 200, "KHO000012"},
        {"true", R"({"name":"  "})", 400, "Vui lòng nhập tên"},
    };
    s.expect_creates("/api/warehouses", cases);
    EXPECT_EQ(s.text("SELECT name FROM warehouses WHERE code = 'KHO000011'"), "Kho A");
    // Deleted for good, the highest number is given again.
    EXPECT_EQ(
        s.owner("DELETE", "/api/warehouses/" + s.text("SELECT id FROM warehouses WHERE code = 'KHO000012'")).status,
        200);
    EXPECT_EQ(parse(s.owner("POST", "/api/warehouses", R"({"name":"Kho E"})")).at("data").at("code").as_string(),
              "KHO000012");
    // A missing name fails while the body is parsed, hence 422 and not the 400 of a blank name.
    EXPECT_EQ(s.owner("POST", "/api/warehouses", R"({"address":"x"})").status, 422);
    // Three seeded rows plus Kho A, B, D and E make seven, less the deleted Kho D.
    EXPECT_EQ(s.api.count("SELECT COUNT(*) FROM warehouses"), 6);
}

TEST(WarehouseRoutes, UpdateMergesAndWarnsOfStock) {
    MasterShop s("wh_update");
    add_warehouses(s);
    // Only w1 holds stock, so only switching off w1 can bring a notice. The quantity 12.5 appears
    // in the message with a decimal comma.
    s.exec("INSERT INTO products (id, code, name, unit, created_at, updated_at) VALUES ('p', 'P', 'Gạo', 'bao', 0, 0);"
           " INSERT INTO inventory (id, product_id, warehouse_id, quantity) VALUES ('i', 'p', 'w1', 12.5)");
    s.setting("allow_manual_master_codes", "true");
    // The null address is sent on purpose: the stored "Số 1" must survive it.
    auto r = s.owner("PUT", "/api/warehouses/w1", R"({"is_active":false,"address":null})");
    ASSERT_EQ(r.status, 200) << r.body;
    auto v = parse(r);
    EXPECT_EQ(v.at("notice").as_string(), "Đã ngừng sử dụng. Kho 'Kho Tiền Giang' vẫn còn tồn 12,5 bao Gạo — hàng vẫn "
                                          "giữ nguyên trong tồn kho; kho chỉ ẩn "
                                          "khỏi ô chọn khi lập đơn/phiếu, bật lại là dùng tiếp.");
    EXPECT_EQ(v.at("data").at("address").as_string(), "Số 1");
    EXPECT_FALSE(v.at("data").at("is_active").as_bool());
    // Already off: no test, no notice.
    EXPECT_TRUE(parse(s.owner("PUT", "/api/warehouses/w1", R"({"is_active":false})")).at("notice").is_null());
    // This one does go from on to off, but it holds no stock, so there is nothing to report.
    EXPECT_TRUE(parse(s.owner("PUT", "/api/warehouses/w2", R"({"is_active":false})")).at("notice").is_null());
    // Its own code in other letters is accepted; another's is not.
    EXPECT_EQ(parse(s.owner("PUT", "/api/warehouses/w2", R"({"code":" kho000002 ","name":""})"))
                  .at("data")
                  .at("code")
                  .as_string(),
              "kho000002");
    // The empty name counts as given and replaces the stored one, unlike null.
    EXPECT_EQ(s.text("SELECT name FROM warehouses WHERE id = 'w2'"), "");
    EXPECT_EQ(s.owner("PUT", "/api/warehouses/w2", R"({"code":"KHO000001"})").body,
              error_body("Mã kho 'KHO000001' đã tồn tại"));
    // Even a body that changes nothing needs an existing row.
    EXPECT_EQ(s.owner("PUT", "/api/warehouses/zz", "{}").body, error_body("Không tìm thấy kho"));
    EXPECT_EQ(s.owner("PUT", "/api/warehouses/w2", R"({"is_active":"no"})").status, 422);
}

TEST(WarehouseRoutes, DeleteOrDeactivate) {
    MasterShop s("wh_delete");
    add_warehouses(s);
    // Each warehouse takes a different path: w1 has an order but no stock, w2 has an order and 3
    // bags in stock, and w3 is named by a quotation, which the use count leaves out.
    s.exec("INSERT INTO products (id, code, name, unit, created_at, updated_at) VALUES ('p', 'P', 'Gạo', 'bao', 0, 0);"
           " INSERT INTO customers (id, code, name, created_at, updated_at) VALUES ('c', 'c', 'c', 0, 0);"
           " INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, created_at, updated_at)"
           " VALUES ('so1', 'BH1', 0, 'c', 'w1', 0, 0), ('so2', 'BH2', 0, 'c', 'w2', 0, 0);"
           " INSERT INTO inventory (id, product_id, warehouse_id, quantity) VALUES ('i', 'p', 'w2', 3);"
           " INSERT INTO quotations (id, quote_no, quote_date, customer_id, warehouse_id, created_at, updated_at)"
           " VALUES ('q', 'q', 0, 'c', 'w3', 0, 0)");
    const std::string deactivated =
        R"({"deactivated":true,"message":"Kho đã phát sinh giao dịch nên không xoá hẳn được —)"
        R"( đã chuyển sang Ngừng sử dụng (lịch sử chứng từ được giữ nguyên)."})";
    // Created through the API and named by nothing, so this one can be removed for good.
    auto fresh = parse(s.owner("POST", "/api/warehouses", R"({"name":"Mới"})"));
    const std::string fresh_id(fresh.at("data").at("id").as_string());
    struct Case {
        std::string id;
        int status;
        std::string body;
    };
    // Order matters: the second row repeats the first delete and must find the warehouse gone.
    const Case cases[] = {
        {fresh_id, 200, R"({"deleted":true,"message":"Đã xoá hẳn kho"})"},
        {fresh_id, 404, error_body("Không tìm thấy kho")},
        {"w1", 200, deactivated},
        {"w2", 409,
         error_body(
             "Không xoá được: Kho 'Kho phụ' vẫn còn tồn 3 bao Gạo. Hãy chuyển hết hàng sang kho khác (Kho → Chuyển "
             "kho) hoặc xuất huỷ rồi xoá; muốn tạm không dùng thì tắt công tắc trạng thái (Ngừng sử dụng).")},
        // Named only by a quotation: the delete meets the foreign key.
        {"w3", 200, deactivated},
    };
    for (const auto& c : cases) {
        auto r = s.owner("DELETE", "/api/warehouses/" + c.id);
        EXPECT_EQ(r.status, c.status) << c.id << r.body;
        EXPECT_EQ(r.body, c.body) << c.id;
    }
    // The fresh row is absent, w1 was switched off, and w2 is still on because its refused delete
    // changed nothing.
    EXPECT_EQ(s.text("SELECT string_agg(id || ':' || is_active::TEXT, ',' ORDER BY id) FROM warehouses"),
              "w1:false,w2:true,w3:false");
}

// A rename that reads the row while a deactivation is being saved waits for
// it and leaves the warehouse off.
TEST(WarehouseRoutes, AnUpdateKeepsAConcurrentDeactivation) {
    MasterShop s("wh_update_race");
    add_warehouses(s);
    // This transaction keeps the row lock on w2 from its UPDATE until the commit below.
    auto other = s.api.pool->begin();
    other.exec("UPDATE warehouses SET is_active = FALSE WHERE id = 'w2'");
    // Runs on another thread because the PUT blocks on that lock; called here directly it would
    // wait for a commit that comes later in this same thread.
    auto update =
        std::async(std::launch::async, [&] { return s.owner("PUT", "/api/warehouses/w2", R"({"name":"Kho B"})"); });
    // Makes sure the PUT is already waiting before the commit. Without it the request might start
    // afterwards and the test would pass without any overlap.
    test::wait_until_someone_waits(*s.api.pool);
    other.commit();
    EXPECT_EQ(update.get().status, 200);
    // The name comes from the PUT and the false from the other transaction, so neither write was
    // lost.
    EXPECT_EQ(s.text("SELECT name || ':' || is_active::TEXT FROM warehouses WHERE id = 'w2'"), "Kho B:false");
}

}  // namespace
}  // namespace mervane::handlers::warehouses_api
