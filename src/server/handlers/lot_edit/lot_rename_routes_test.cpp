// POST /api/purchase-order-items/:id/rename-lot, /api/opening-stocks/:id/rename-lot and GET /api/lots/status.
#include <gtest/gtest.h>

#include <future>

#include "db/session.hpp"
#include "handlers/products/catalogue_fixture.hpp"
#include "stock_locks/stock_locks.hpp"
#include "tests/support/lock_wait.hpp"

namespace mervane::handlers::lot_edit_api {
namespace {

using products_api::test::Catalogue;
using mervane::test::error_body;

// Lot L01 of product p1 came in on a purchase into warehouse twh (two lines,
// one without a warehouse of its own) and as opening stock; twh2 holds the
// same lot text separately.
struct LotShop : Catalogue {
    // Seeds one lot text in two warehouses, so the tests can tell a rename limited to one
    // warehouse from one that touches every row of the product.
    explicit LotShop(const std::string& db) : Catalogue(db) {
        add_product("p1", "P1");
        auto c = api.pool->acquire();
        mervane::test::add_supplier(c, "ncc1");
        // The figures agree with each other: lines pi1 and pi2 bring 5 + 5 = 10 into twh, which is
        // movement m1, and the opening stock adds 3 as m2, giving 13 in i1. The 5 in i2 belong to
        // pi4. Line pi2 has no warehouse and relies on the order's twh; pi3 has no lot at all.
        c.exec_script(
            "INSERT INTO warehouses (id, code, name, created_at, updated_at) VALUES ('twh2', 'W2', 'Kho 2', 0, 0);"
            "INSERT INTO purchase_orders (id, order_no, order_date, supplier_id, warehouse_id, created_at, updated_at)"
            " VALUES ('po1', 'MH1', 0, 'ncc1', 'twh', 0, 0);"
            "INSERT INTO purchase_order_items (id, purchase_order_id, product_id, unit, quantity, unit_price, line_total,"
            " lot_serial, warehouse_id) VALUES ('pi1', 'po1', 'p1', 'Cái', 5, 1, 5, 'L01', 'twh'),"
            " ('pi2', 'po1', 'p1', 'Cái', 5, 1, 5, 'L01', NULL), ('pi3', 'po1', 'p1', 'Cái', 5, 1, 5, NULL, 'twh'),"
            " ('pi4', 'po1', 'p1', 'Cái', 5, 1, 5, 'L01', 'twh2');"
            "INSERT INTO opening_stocks (id, product_id, warehouse_id, quantity, lot_serial, created_at)"
            " VALUES ('os1', 'p1', 'twh', 3, 'L01', 0);"
            "INSERT INTO inventory (id, product_id, warehouse_id, lot_serial, quantity)"
            " VALUES ('i1', 'p1', 'twh', 'L01', 13), ('i2', 'p1', 'twh2', 'L01', 5);"
            "INSERT INTO inventory_movements (id, product_id, warehouse_id, lot_serial, movement_type, quantity, ref_type,"
            " ref_id, created_at) VALUES ('m1', 'p1', 'twh', 'L01', 'in', 10, 'purchase', 'po1', 0),"
            " ('m2', 'p1', 'twh', 'L01', 'in', 3, 'opening', 'os1', 0)");
    }
    // Where the lot texts are, to see that a refusal changed nothing.
    std::string lots() {
        // One line of text for four tables, in the order inventory, movements, opening stocks,
        // purchase lines. Sorting by id keeps it stable between calls. A NULL lot is shown as '-',
        // because string_agg skips NULL and the row would otherwise vanish from the text.
        return text(
            "SELECT concat_ws(' | ', (SELECT string_agg(id || '=' || COALESCE(lot_serial, '-'), ',' ORDER BY id) FROM inventory),"
            " (SELECT string_agg(id || '=' || COALESCE(lot_serial, '-'), ',' ORDER BY id) FROM inventory_movements),"
            " (SELECT string_agg(id || '=' || COALESCE(lot_serial, '-'), ',' ORDER BY id) FROM opening_stocks),"
            " (SELECT string_agg(id || '=' || COALESCE(lot_serial, '-'), ',' ORDER BY id) FROM purchase_order_items))");
    }
};

TEST(LotRename, RenamesTheLotEverywhereInItsWarehouse) {
    LotShop shop("lot_rename");
    // The blanks around the new lot are deliberate: the answer and the stored rows must hold the
    // trimmed text.
    auto r = shop.call("POST", "/api/purchase-order-items/pi1/rename-lot", R"({"new_lot":"  L02 "})");
    EXPECT_EQ(r.body, R"({"data":{"id":"pi1","lot_serial":"L02"}})");
    // Line pi2 follows although it has no warehouse of its own, because its order is in twh. The
    // twh2 rows i2 and pi4 keep L01, and pi3 stays without a lot.
    EXPECT_EQ(shop.lots(), "i1=L02,i2=L01 | m1=L02,m2=L02 | os1=L02 | pi1=L02,pi2=L02,pi3=-,pi4=L01");
    // Back through the opening-stock row; letter case alone is a real rename.
    r = shop.call("POST", "/api/opening-stocks/os1/rename-lot", R"({"new_lot":"l02"})");
    EXPECT_EQ(r.body, R"({"data":{"id":"os1","lot_serial":"l02"}})");
    // Starting from the opening stock reaches the same rows as starting from the purchase line, so
    // either entry point renames the whole lot.
    EXPECT_EQ(shop.lots(), "i1=l02,i2=L01 | m1=l02,m2=l02 | os1=l02 | pi1=l02,pi2=l02,pi3=-,pi4=L01");
}

TEST(LotRename, RefusalsChangeNothing) {
    LotShop shop("lot_rename_refusals");
    // Two more lots in twh to collide with: FULL has stock, while EMPTY has a row with a quantity
    // so small that it counts as none. The two collisions have different messages.
    shop.exec("INSERT INTO inventory (id, product_id, warehouse_id, lot_serial, quantity) VALUES"
              " ('i3', 'p1', 'twh', 'FULL', 2), ('i4', 'p1', 'twh', 'EMPTY', 0.00000005)");
    // Taken after the extra rows are in, so i3 and i4 are part of the text that must stay the
    // same.
    const std::string before = shop.lots();
    struct Case {
        std::string target, body;
        int status;
        std::string message;
    };
    // The cases are a blank lot, a missing row of either kind, a line that has no lot, and a
    // collision with a lot with or without stock.
    const Case cases[] = {
        {"/api/purchase-order-items/pi1/rename-lot", R"({"new_lot":"  "})", 400, "Mã lô mới không được để trống"},
        {"/api/purchase-order-items/nope/rename-lot", R"({"new_lot":"X"})", 404, "Dòng đơn mua không tồn tại"},
        {"/api/opening-stocks/nope/rename-lot", R"({"new_lot":"X"})", 404, "Tồn đầu kỳ không tồn tại"},
        {"/api/purchase-order-items/pi3/rename-lot", R"({"new_lot":"X"})", 400, "Dòng này không có mã lô để sửa."},
        {"/api/purchase-order-items/pi1/rename-lot", R"({"new_lot":"FULL"})", 409, "Mã lô 'FULL' đã tồn tại (còn tồn) ở kho này."},
        {"/api/purchase-order-items/pi1/rename-lot", R"({"new_lot":"EMPTY"})", 409, "Mã lô mới trùng với lô đang có ở kho này."},
    };
    for (const auto& c : cases) {
        // Names the failing case in the output, since all cases share the same expectations.
        SCOPED_TRACE(c.target + " " + c.body);
        auto r = shop.call("POST", c.target, c.body);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, error_body(c.message));
        // Compared after every case, so a refusal that had already changed some rows shows up at
        // the case that caused it.
        EXPECT_EQ(shop.lots(), before);
    }
    // A null is refused with 422 as a body of the wrong shape, while blank text has the right
    // shape and gets the 400 tested above.
    EXPECT_EQ(shop.call("POST", "/api/purchase-order-items/pi1/rename-lot", R"({"new_lot":null})").status, 422);

    // Sold once, in the other warehouse: the lot text is fixed everywhere.
    shop.add_sale_line("BH1", "p1", "Cái");
    // The update needs no WHERE because the sale line just added is the only one. It puts the sale
    // in twh2, whereas pi1 belongs to twh.
    shop.exec("UPDATE sale_order_items SET lot_serial = 'L01', warehouse_id = 'twh2'");
    auto r = shop.call("POST", "/api/purchase-order-items/pi1/rename-lot", R"({"new_lot":"L09"})");
    EXPECT_EQ(r.body, error_body("Lô 'L01' đã phát sinh giao dịch — xoá các chứng từ liên quan trước khi sửa mã lô."));
    EXPECT_EQ(shop.lots(), before);

    auto status = [&](const std::string& q) { return shop.call("GET", "/api/lots/status" + q).body; };
    // The encoded spaces around L01 show that the status query trims the lot as the rename does.
    EXPECT_EQ(status("?product_id=p1&lot_serial=%20L01%20"), R"({"data":{"consumed":true}})");
    EXPECT_EQ(status("?product_id=p1&lot_serial=FULL"), R"({"data":{"consumed":false}})");
    // A lot that is blank after trimming is answered as not consumed, while leaving out product_id
    // is an error.
    EXPECT_EQ(status("?product_id=p1&lot_serial=%20"), R"({"data":{"consumed":false}})");
    EXPECT_EQ(shop.call("GET", "/api/lots/status?lot_serial=L01").status, 400);
}

// A sale taking lot L01 is being saved while the lot is renamed: the rename
// queues on the stock lock and then sees the sale, instead of renaming the
// movements under a line that keeps the old lot.
TEST(LotRename, ARenameWaitsForASaleTakingTheLot) {
    LotShop shop("lot_rename_race");
    const std::string before = shop.lots();
    // The sale's transaction stays open while the rename starts, which puts the two requests in
    // the order under test.
    auto sale = shop.api.pool->begin();
    // Product p1 in twh is the stock that line pi1 belongs to, so the rename has to wait for this
    // key.
    stock_locks::lock_inventory_keys(sale, {core::StockKey{"p1", "twh"}});
    // Written on the sale's own transaction, so other connections can't see the line until the
    // commit.
    shop.add_sale_line(sale, "BH1", "p1", "Cái", "L01");
    // The async policy gives the rename its own thread at once. A deferred call would start only
    // at get(), after the commit, and nothing would ever wait.
    auto rename = std::async(std::launch::async, [&] {
        return shop.call("POST", "/api/purchase-order-items/pi1/rename-lot", R"({"new_lot":"L02"})");
    });
    mervane::test::wait_until_someone_waits(*shop.api.pool);
    // Proves that the rename is really blocked. Without this the test could pass with the rename
    // simply starting after the sale.
    ASSERT_TRUE(mervane::test::someone_waits_for_a_lock(*shop.api.pool));
    // Committing publishes the sale line and releases the lock together, so the rename wakes to a
    // lot that has been sold.
    sale.commit();
    auto r = rename.get();
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, error_body("Lô 'L01' đã phát sinh giao dịch — xoá các chứng từ liên quan trước khi sửa mã lô."));
    // The sale adds only a sale line, which lots() does not show, so the text must equal the one
    // taken before both requests.
    EXPECT_EQ(shop.lots(), before);
}

}  // namespace
}  // namespace mervane::handlers::lot_edit_api
