// POST /api/purchase-order-items/:id/rename-lot, /api/opening-stocks/:id/rename-lot and GET /api/lots/status.
#include <gtest/gtest.h>

#include <future>

#include "documents/stock_locks/stock_locks.hpp"
#include "platform/db/session.hpp"
#include "tests/support/catalogue_fixture.hpp"
#include "tests/support/lock_wait.hpp"

namespace mervane::handlers::lot_edit_api {
namespace {

using mervane::test::error_body;
using products_api::test::Catalogue;

// Lot L01 of product p1 came in on a purchase into warehouse twh (two lines,
// one without a warehouse of its own) and as opening stock; twh2 holds the
// same lot text separately.
struct LotShop : Catalogue {
    explicit LotShop(const std::string& db) : Catalogue(db) {
        add_product("p1", "P1");
        auto c = api.pool->acquire();
        mervane::test::add_supplier(c, "ncc1");
        c.exec_script(
            "INSERT INTO warehouses (id, code, name, created_at, updated_at) VALUES ('twh2', 'W2', 'Kho 2', 0, 0);"
            "INSERT INTO purchase_orders (id, order_no, order_date, supplier_id, warehouse_id, created_at, updated_at)"
            " VALUES ('po1', 'MH1', 0, 'ncc1', 'twh', 0, 0);"
            "INSERT INTO purchase_order_items (id, purchase_order_id, product_id, unit, quantity, unit_price, "
            "line_total,"
            " lot_serial, warehouse_id) VALUES ('pi1', 'po1', 'p1', 'Cái', 5, 1, 5, 'L01', 'twh'),"
            " ('pi2', 'po1', 'p1', 'Cái', 5, 1, 5, 'L01', NULL), ('pi3', 'po1', 'p1', 'Cái', 5, 1, 5, NULL, 'twh'),"
            " ('pi4', 'po1', 'p1', 'Cái', 5, 1, 5, 'L01', 'twh2');"
            "INSERT INTO opening_stocks (id, product_id, warehouse_id, quantity, lot_serial, created_at)"
            " VALUES ('os1', 'p1', 'twh', 3, 'L01', 0);"
            "INSERT INTO inventory (id, product_id, warehouse_id, lot_serial, quantity)"
            " VALUES ('i1', 'p1', 'twh', 'L01', 13), ('i2', 'p1', 'twh2', 'L01', 5);"
            "INSERT INTO inventory_movements (id, product_id, warehouse_id, lot_serial, movement_type, quantity, "
            "ref_type,"
            " ref_id, created_at) VALUES ('m1', 'p1', 'twh', 'L01', 'in', 10, 'purchase', 'po1', 0),"
            " ('m2', 'p1', 'twh', 'L01', 'in', 3, 'opening', 'os1', 0)");
    }
    // Where the lot texts are, to see that a refusal changed nothing.
    std::string lots() {
        return text(
            "SELECT concat_ws(' | ', (SELECT string_agg(id || '=' || COALESCE(lot_serial, '-'), ',' ORDER BY id) FROM "
            "inventory),"
            " (SELECT string_agg(id || '=' || COALESCE(lot_serial, '-'), ',' ORDER BY id) FROM inventory_movements),"
            " (SELECT string_agg(id || '=' || COALESCE(lot_serial, '-'), ',' ORDER BY id) FROM opening_stocks),"
            " (SELECT string_agg(id || '=' || COALESCE(lot_serial, '-'), ',' ORDER BY id) FROM purchase_order_items))");
    }
};

TEST(LotRename, RenamesTheLotEverywhereInItsWarehouse) {
    LotShop shop("lot_rename");
    auto r = shop.call("POST", "/api/purchase-order-items/pi1/rename-lot", R"({"new_lot":"  L02 "})");
    EXPECT_EQ(r.body, R"({"data":{"id":"pi1","lot_serial":"L02"}})");
    EXPECT_EQ(shop.lots(), "i1=L02,i2=L01 | m1=L02,m2=L02 | os1=L02 | pi1=L02,pi2=L02,pi3=-,pi4=L01");
    // Back through the opening-stock row; letter case alone is a real rename.
    r = shop.call("POST", "/api/opening-stocks/os1/rename-lot", R"({"new_lot":"l02"})");
    EXPECT_EQ(r.body, R"({"data":{"id":"os1","lot_serial":"l02"}})");
    EXPECT_EQ(shop.lots(), "i1=l02,i2=L01 | m1=l02,m2=l02 | os1=l02 | pi1=l02,pi2=l02,pi3=-,pi4=L01");
}

TEST(LotRename, RefusalsChangeNothing) {
    LotShop shop("lot_rename_refusals");
    shop.exec("INSERT INTO inventory (id, product_id, warehouse_id, lot_serial, quantity) VALUES"
              " ('i3', 'p1', 'twh', 'FULL', 2), ('i4', 'p1', 'twh', 'EMPTY', 0.00000005)");
    const std::string before = shop.lots();
    struct Case {
        std::string target, body;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"/api/purchase-order-items/pi1/rename-lot", R"({"new_lot":"  "})", 400, "Mã lô mới không được để trống"},
        {"/api/purchase-order-items/nope/rename-lot", R"({"new_lot":"X"})", 404, "Dòng đơn mua không tồn tại"},
        {"/api/opening-stocks/nope/rename-lot", R"({"new_lot":"X"})", 404, "Tồn đầu kỳ không tồn tại"},
        {"/api/purchase-order-items/pi3/rename-lot", R"({"new_lot":"X"})", 400, "Dòng này không có mã lô để sửa."},
        {"/api/purchase-order-items/pi1/rename-lot", R"({"new_lot":"FULL"})", 409,
         "Mã lô 'FULL' đã tồn tại (còn tồn) ở kho này."},
        {"/api/purchase-order-items/pi1/rename-lot", R"({"new_lot":"EMPTY"})", 409,
         "Mã lô mới trùng với lô đang có ở kho này."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target + " " + c.body);
        auto r = shop.call("POST", c.target, c.body);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, error_body(c.message));
        EXPECT_EQ(shop.lots(), before);
    }
    EXPECT_EQ(shop.call("POST", "/api/purchase-order-items/pi1/rename-lot", R"({"new_lot":null})").status, 422);

    // Sold once, in the other warehouse: the lot text is fixed everywhere.
    shop.add_sale_line("BH1", "p1", "Cái");
    shop.exec("UPDATE sale_order_items SET lot_serial = 'L01', warehouse_id = 'twh2'");
    auto r = shop.call("POST", "/api/purchase-order-items/pi1/rename-lot", R"({"new_lot":"L09"})");
    EXPECT_EQ(r.body, error_body("Lô 'L01' đã phát sinh giao dịch — xoá các chứng từ liên quan trước khi sửa mã lô."));
    EXPECT_EQ(shop.lots(), before);

    auto status = [&](const std::string& q) { return shop.call("GET", "/api/lots/status" + q).body; };
    EXPECT_EQ(status("?product_id=p1&lot_serial=%20L01%20"), R"({"data":{"consumed":true}})");
    EXPECT_EQ(status("?product_id=p1&lot_serial=FULL"), R"({"data":{"consumed":false}})");
    EXPECT_EQ(status("?product_id=p1&lot_serial=%20"), R"({"data":{"consumed":false}})");
    EXPECT_EQ(shop.call("GET", "/api/lots/status?lot_serial=L01").status, 400);
}

// An older release stored some lot texts untrimmed (a no-break space, a
// trailing blank). They are the same lot: the rename rewrites them with the
// rest, so no line keeps the old text under a movement that says the new one
// (a backup of such a shop would no longer restore), and an untrimmed sale
// line of the lot makes it as used as a trimmed one.
TEST(LotRename, AnUntrimmedTextOfTheLotIsTheSameLot) {
    LotShop shop("lot_rename_untrimmed");
    shop.exec("UPDATE purchase_order_items SET lot_serial = E'L01\\u00a0' WHERE id = 'pi2';"
              "UPDATE inventory_movements SET lot_serial = 'L01 ' WHERE id = 'm1';"
              "UPDATE opening_stocks SET lot_serial = E'\\u3000L01' WHERE id = 'os1'");
    auto r = shop.call("POST", "/api/purchase-order-items/pi1/rename-lot", R"({"new_lot":"L02"})");
    EXPECT_EQ(r.body, R"({"data":{"id":"pi1","lot_serial":"L02"}})");
    EXPECT_EQ(shop.lots(), "i1=L02,i2=L01 | m1=L02,m2=L02 | os1=L02 | pi1=L02,pi2=L02,pi3=-,pi4=L01");

    shop.add_sale_line("BH1", "p1", "Cái");
    shop.exec("UPDATE sale_order_items SET lot_serial = 'L02 ', warehouse_id = 'twh'");
    const std::string before = shop.lots();
    r = shop.call("POST", "/api/opening-stocks/os1/rename-lot", R"({"new_lot":"L03"})");
    EXPECT_EQ(r.body, error_body("Lô 'L02' đã phát sinh giao dịch — xoá các chứng từ liên quan trước khi sửa mã lô."));
    EXPECT_EQ(shop.lots(), before);
}

// A lot that another kind of document carries in this warehouse (a stock
// count that added to it, its movement, a consignment line) is in use: the
// rename would leave that document's line on the old text under a movement
// that says the new one. The same lot in another warehouse is another lot.
TEST(LotRename, ALotCarriedByAnotherDocumentHereIsInUse) {
    struct Case {
        const char* what;
        std::string sql;
        bool in_use;
    };
    const std::string count_in = "INSERT INTO stock_adjustments (id, adjust_no, adjust_date, warehouse_id, created_at)"
                                 " VALUES ('kk1', 'KK1', 0, ";
    const std::string count_line =
        "INSERT INTO stock_adjustment_items (id, adjust_id, product_id, system_qty,"
        " actual_qty, diff_qty, lot_serial, warehouse_id) VALUES ('ki1', 'kk1', 'p1', 10, 12,"
        " 2, 'L01', ";
    const std::string count_movement = "INSERT INTO inventory_movements (id, product_id, warehouse_id, lot_serial,"
                                       " movement_type, quantity, ref_type, ref_id, created_at) VALUES ('mk1', 'p1', ";
    const Case cases[] = {
        {"a count here that added 2 of the lot",
         count_in + "'twh', 0); " + count_line + "NULL); " + count_movement +
             "'twh', 'L01', 'in', 2, 'adjustment', 'kk1', 0)",
         true},
        {"a count line of this warehouse on a count of another", count_in + "'twh2', 0); " + count_line + "'twh')",
         true},
        {"a movement of another kind of document here",
         count_movement + "'twh', 'L01', 'in', 2, 'adjustment', 'kk1', 0)", true},
        {"a consignment line here",
         "INSERT INTO consignment_outs (id, consign_no, consign_date, customer_id, warehouse_id, created_at)"
         " VALUES ('ky1', 'KG1', 0, 'kh1', 'twh', 0);"
         "INSERT INTO consignment_out_items (id, consign_id, product_id, unit, quantity, lot_serial)"
         " VALUES ('kyi1', 'ky1', 'p1', 'Cái', 1, 'L01')",
         true},
        {"a count of the lot in the other warehouse",
         count_in + "'twh2', 0); " + count_line + "NULL); " + count_movement +
             "'twh2', 'L01', 'in', 2, 'adjustment', 'kk1', 0)",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LotShop shop("lot_rename_carried");
        shop.exec(c.sql);
        const std::string before = shop.lots();
        for (const char* target : {"/api/purchase-order-items/pi1/rename-lot", "/api/opening-stocks/os1/rename-lot"}) {
            auto r = shop.call("POST", target, R"({"new_lot":"L02"})");
            if (c.in_use) {
                EXPECT_EQ(r.status, 400) << target;
                EXPECT_EQ(r.body, error_body("Lô 'L01' đã phát sinh giao dịch — xoá các chứng từ liên quan trước khi"
                                             " sửa mã lô."))
                    << target;
                EXPECT_EQ(shop.lots(), before);
            } else {
                EXPECT_EQ(r.status, 200) << target << " " << r.body;
                break;  // renamed: the second route has nothing left to rename
            }
        }
    }
}

// The rename rewrites every purchase line of the lot in the warehouse and its
// opening row: each of them keeps its own lock rules, not only the line the
// clerk opened.
TEST(LotRename, EveryRewrittenDocumentKeepsItsLockRules) {
    constexpr std::int64_t kOctober2026 = 1'792'040'400;  // 2026-10-15 12:00 at UTC+7
    struct Case {
        const char* what;
        std::string sql;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"another purchase of the lot dated in a closed month",
         "INSERT INTO purchase_orders (id, order_no, order_date, supplier_id, warehouse_id, created_at, updated_at)"
         " VALUES ('po2', 'MH2', " +
             std::to_string(kOctober2026) +
             ", 'ncc1', 'twh', 0, 0);"
             "INSERT INTO purchase_order_items (id, purchase_order_id, product_id, unit, quantity, unit_price, "
             "line_total,"
             " lot_serial) VALUES ('pi5', 'po2', 'p1', 'Cái', 2, 1, 2, 'L01');"
             "INSERT INTO period_locks (id, period_year, period_month, locked_at) VALUES ('pl10', 2026, 10, 1)",
         400,
         "Kỳ 10/2026 đã khoá sổ — không tạo/sửa/xoá được chứng từ có ngày trong kỳ này. Vào Hệ thống › Khoá sổ để mở "
         "khoá kỳ (người có quyền \"Khoá sổ\": Admin/Chủ, Kế toán trưởng, Phó phòng hoặc vai trò được chủ cấp)."},
        // The first trade (the purchase, dated 0) lies before the closed month:
        // opening stock is frozen, also when reached through a purchase line.
        {"opening stock frozen by a closed month",
         "INSERT INTO period_locks (id, period_year, period_month, locked_at) VALUES ('pl01', 2020, 1, 1)", 409,
         "Đã khoá sổ tháng đầu tiên — tồn đầu kỳ đã chốt, không sửa/xoá được. Muốn chỉnh tồn hãy dùng Kho › Kiểm kê / "
         "Điều chỉnh kho."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LotShop shop("lot_rename_locks");
        shop.exec(c.sql);
        const std::string before = shop.lots();
        auto r = shop.call("POST", "/api/purchase-order-items/pi1/rename-lot", R"({"new_lot":"L02"})");
        EXPECT_EQ(r.status, c.status) << r.body;
        EXPECT_EQ(mervane::test::str(mervane::test::parse(r), "error"), c.message);
        EXPECT_EQ(shop.lots(), before);
    }
}

// A sale taking lot L01 is being saved while the lot is renamed: the rename
// queues on the stock lock and then sees the sale, instead of renaming the
// movements under a line that keeps the old lot.
TEST(LotRename, ARenameWaitsForASaleTakingTheLot) {
    LotShop shop("lot_rename_race");
    const std::string before = shop.lots();
    auto sale = shop.api.pool->begin();
    stock_locks::lock_inventory_keys(sale, {core::StockKey{"p1", "twh"}});
    shop.add_sale_line(sale, "BH1", "p1", "Cái", "L01");
    auto rename = std::async(std::launch::async, [&] {
        return shop.call("POST", "/api/purchase-order-items/pi1/rename-lot", R"({"new_lot":"L02"})");
    });
    mervane::test::wait_until_someone_waits(*shop.api.pool);
    ASSERT_TRUE(mervane::test::someone_waits_for_a_lock(*shop.api.pool));
    sale.commit();
    auto r = rename.get();
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, error_body("Lô 'L01' đã phát sinh giao dịch — xoá các chứng từ liên quan trước khi sửa mã lô."));
    EXPECT_EQ(shop.lots(), before);
}

}  // namespace
}  // namespace mervane::handlers::lot_edit_api
