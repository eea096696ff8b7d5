// Two clerks at once: a first transaction is held open on a lock a return
// needs, the return queues behind it, and what it decides must be what it
// reads once the first one is done.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "auth/tokens.hpp"
#include "documents/stock_locks/stock_locks.hpp"
#include "tests/support/lock_wait.hpp"
#include "tests/support/return_fixture.hpp"

namespace mervane::sale_returns {
namespace {

using namespace mervane::returns::test;

using mervane::test::error_body;

// Sends the request as the owner on a thread of its own, so the test can go on holding its locks
// meanwhile. The strings are copied into the thread because callers pass temporaries; the shop is
// held by reference and must outlive the future.
std::future<http::Response> return_race_send(ReturnShop& shop, const std::string& method, const std::string& target,
                                             const std::string& body = {}) {
    return std::async(std::launch::async, [&shop, method, target, body] { return shop.owner(method, target, body); });
}

// The first return takes 5 pieces by hand and stays uncommitted. The second asks for the same 5
// and must count after its wait: 5 sold less 5 returned leaves 0, so it gets a 400. Had it counted
// before the wait, it would have seen 0 returned and both would stand.
TEST(ReturnConcurrency, TwoReturnsOfOneOrderCannotBothTakeTheLastQuantity) {
    ReturnShop shop("ret_race_last");
    shop.sale_order("so1", {{.quantity = 5, .price = 100}}, 500);
    auto first = shop.api.pool->begin();
    // Both locks last until the commit, so the request stays queued while the rows below are still
    // invisible to it.
    stock_locks::lock_inventory_keys(first, {core::StockKey{"p1", "twh"}});
    first.exec("SELECT id FROM sale_orders WHERE id = 'so1' FOR UPDATE");
    first.exec("INSERT INTO sale_returns (id, return_no, return_date, sale_order_id, customer_id, warehouse_id, total,"
               " created_at, updated_at) VALUES ('r0', 'TH-X', 1, 'so1', 'kh1', 'twh', 500, 1, 1)");
    // No sale_return_items row goes with r0, so the 5 already returned in the refusal can only be
    // counted from the stock movement.
    first.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost,"
               " ref_type, ref_id, created_at) VALUES ('m0', 'p1', 'twh', 'in', 5, 600, 'sale_return', 'r0', 1)");
    auto second =
        return_race_send(shop, "POST", "/api/sale-returns", sale_return_body("so1", return_line("p1", 5, 100)));
    // The commit has to wait until the request is blocked. Committed earlier, the request could
    // start after it and pass the test without any race.
    mervane::test::wait_until_someone_waits(*shop.api.pool);
    first.commit();
    auto r = second.get();
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, error_body("Trả vượt số đã bán: P1 – Hàng p1 đã bán 5 cai, đã trả 5, phiếu này trả 5 (cộng mọi "
                                 "dòng) — chỉ còn trả được 0."));
    // The one row is r0 itself.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sale_returns"), 1);
}

// The first delete removes the rows but leaves the order's figures alone, so they tell what the
// second one did: 500 - 2 x 100 = 300 before and after. A second delete that trusted what it read
// before the wait would give 200 back and show 500. The 404 has its own words for a return that
// vanished meanwhile, not those for an unknown id.
TEST(ReturnConcurrency, OfTwoDeletesTheSecondFindsTheReturnGone) {
    ReturnShop shop("ret_race_delete");
    shop.sale_order("so1", {{.quantity = 5, .price = 100}}, 500);
    const auto id = shop.sale_return(sale_return_body("so1", return_line("p1", 2, 100)));
    auto first = shop.api.pool->begin();
    stock_locks::lock_inventory_keys(first, {core::StockKey{"p1", "twh"}});
    first.exec("SELECT id FROM sale_returns WHERE id = $1 FOR UPDATE", id);
    auto second = return_race_send(shop, "DELETE", "/api/sale-returns/" + id);
    mervane::test::wait_until_someone_waits(*shop.api.pool);
    first.exec("DELETE FROM inventory_movements WHERE ref_id = $1", id);
    first.exec("DELETE FROM sale_returns WHERE id = $1", id);
    first.commit();
    auto r = second.get();
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, error_body("Phiếu trả hàng không còn (có thể vừa bị người khác xoá) — tải lại danh sách."));
    EXPECT_EQ(shop.text("SELECT concat_ws('/', total, remaining) FROM sale_orders"), "300/300");
}

// 10 x 1000 plus 10 % is 11000; 3 pieces sent back are worth 3300 and leave 7700. The edit makes
// it 2 pieces worth 2200, so the delete must end at 8800 + 2200 = 11000 and a stock of 8 + 2 = 10.
// From the figures before the edit it would reach 12100 and 11.
TEST(ReturnConcurrency, ASupplierReturnDeleteRacingItsEditGivesBackTheEditedTotal) {
    ReturnShop shop("ret_race_purchase_delete");
    shop.stock("p1", "twh", 10, 1000);
    shop.purchase_order("po1", {{.quantity = 10, .price = 1000, .vat_pct = 10}}, 11000);
    const auto id = shop.purchase_return(purchase_return_body("po1", supplier_line("p1", 3, 1000)));
    ASSERT_EQ(shop.text("SELECT total::text FROM purchase_orders"), "7700");
    // An edit to 2 pieces holds the stock lock when the delete has read the header.
    auto edit = shop.api.pool->begin();
    stock_locks::lock_inventory_keys(edit, {core::StockKey{"p1", "twh"}});
    auto del = return_race_send(shop, "DELETE", "/api/purchase-returns/" + id);
    mervane::test::wait_until_someone_waits(*shop.api.pool);
    // The edit is written out by hand, so return, order, movement and stock have to be changed
    // together, as one consistent save would leave them.
    edit.exec("UPDATE purchase_returns SET total = 2200 WHERE id = $1", id);
    edit.exec("UPDATE purchase_orders SET total = 8800, remaining = 8800");
    edit.exec("UPDATE inventory_movements SET quantity = 2 WHERE ref_id = $1", id);
    edit.exec("UPDATE inventory SET quantity = 8");
    edit.commit();
    auto r = del.get();
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(shop.text("SELECT concat_ws('/', total, remaining, status) FROM purchase_orders"), "11000/11000/pending");
    EXPECT_EQ(shop.text("SELECT quantity::text FROM inventory"), "10");
}

// Both kinds delete through one function: a return whose goods an edit moved
// onto stock the delete holds no key of, while it queued, is refused with the
// kind's own words and nothing moves.
TEST(ReturnConcurrency, ADeleteWhoseReturnMovedWhileItWaitedIsRefusedInTheKindsWords) {
    struct Case {
        std::string name, route, text;
    };
    for (const auto& c : std::vector<Case>{
             {"sale", "/api/sale-returns/", "Phiếu trả hàng vừa được người khác sửa — tải lại rồi xoá lại."},
             {"purchase", "/api/purchase-returns/",
              "Phiếu trả hàng NCC vừa được người khác sửa — tải lại rồi xoá lại."},
         }) {
        SCOPED_TRACE(c.name);
        ReturnShop shop("ret_race_moved_" + c.name);
        std::string id;
        if (c.name == "sale") {
            shop.sale_order("so1", {{.quantity = 5, .price = 100}}, 500);
            id = shop.sale_return(sale_return_body("so1", return_line("p1", 2, 100)));
        } else {
            shop.stock("p1", "twh", 10, 1000);
            shop.purchase_order("po1", {{.quantity = 10, .price = 1000}}, 10000);
            id = shop.purchase_return(purchase_return_body("po1", supplier_line("p1", 3, 1000)));
        }
        // Taken before the edit: this is the state a refused delete has to leave behind.
        const std::string books = shop.books();
        auto edit = shop.api.pool->begin();
        stock_locks::lock_inventory_keys(edit, {core::StockKey{"p1", "twh"}});
        auto del = return_race_send(shop, "DELETE", c.route + id);
        mervane::test::wait_until_someone_waits(*shop.api.pool);
        // The movement now points at wh2 while the delete queues for p1 in twh. Going on would
        // change a stock cell that another transaction may be working on, hence the 409.
        edit.exec("UPDATE inventory_movements SET warehouse_id = 'wh2' WHERE ref_id = $1", id);
        edit.commit();
        auto r = del.get();
        EXPECT_EQ(r.status, 409) << r.body;
        EXPECT_EQ(r.body, error_body(c.text));
        // Takes back the test's own edit, so a difference from the snapshot could only come from
        // the delete.
        shop.api.pool->acquire().exec("UPDATE inventory_movements SET warehouse_id = 'twh' WHERE ref_id = $1", id);
        EXPECT_EQ(shop.books(), books);
    }
}

// The day closes while a return waits for its locks: the check that let it
// start is taken again on its own transaction, so it is refused as if it had
// come after the close, and nothing is written. Both kinds, create and delete.
TEST(ReturnConcurrency, AReturnQueuedAcrossTheDaysCloseIsRefusedOnItsTransaction) {
    const std::int64_t day = kSaleDay - 12 * 3600;  // 10/03/2025 00:00 at UTC+7
    // One close, two refusals: a create hears that the day takes no new document, a delete hears
    // how to ask for this slip to be unlocked.
    const std::string create_refused =
        "Ngày 10/03/2025 đã khoá sổ lúc 17:00 — không tạo được chứng từ mới cho ngày này. Liên hệ admin.";
    const std::string edit_refused =
        "Ngày 10/03/2025 đã khoá sổ lúc 17:00 — phiếu này không sửa/xoá được. Vào Hệ thống › Khoá ca / ngày → Yêu cầu "
        "mở khoá cho phiếu này, đợi admin duyệt.";
    struct Case {
        std::string name;
        bool sale;
        bool remove;
        std::string text;
    };
    for (const auto& c : std::vector<Case>{{"sale_create", true, false, create_refused},
                                           {"purchase_create", false, false, create_refused},
                                           {"sale_delete", true, true, edit_refused}}) {
        SCOPED_TRACE(c.name);
        ReturnShop shop("ret_race_day_" + c.name);
        // 16:00, an hour before the close set below, so the first check lets the request in.
        auth::set_fixed_now(day + 16 * 3600);
        std::string target = c.sale ? "/api/sale-returns" : "/api/purchase-returns";
        std::string body;
        std::string method = "POST";
        if (c.sale) {
            shop.sale_order("so1", {{.quantity = 5, .price = 100}}, 500);
            // The clerk's own sale: a salesperson works only on their own orders.
            shop.exec("UPDATE sale_orders SET employee_id = 'clerk' WHERE id = 'so1'");
            body = sale_return_body("so1", return_line("p1", 2, 100));
        } else {
            shop.stock("p1", "twh", 10, 1000);
            shop.purchase_order("po1", {{.quantity = 10, .price = 1000}}, 10000);
            body = purchase_return_body("po1", supplier_line("p1", 3, 1000));
            // The clerk may send goods back to the supplier.
            shop.exec("INSERT INTO role_permissions (role, feature, allowed, can_add, can_edit, can_delete, updated_at)"
                      " VALUES ('sales', 'ops.purchase_returns', TRUE, TRUE, TRUE, TRUE, 0) ON CONFLICT (role, feature)"
                      " DO UPDATE SET allowed = TRUE, can_add = TRUE, can_edit = TRUE, can_delete = TRUE");
        }
        // A delete needs a return to work on: the clerk makes one while the day is open, then the
        // target gets its id and the body is emptied. The snapshot of the books comes after this
        // and so includes that return.
        if (c.remove) {
            auto made = shop.as("clerk", "POST", target, body);
            ASSERT_EQ(made.status, 200) << made.body;
            target += "/" + str(parse(made).at("data"), "id");
            method = "DELETE";
            body.clear();
        }
        shop.setting("ap_dung_khoa_theo_ngay", "true");
        shop.setting("gio_khoa_so_theo_ngay", "17:00");
        const std::string books = shop.books();
        auto first = shop.api.pool->begin();
        stock_locks::lock_inventory_keys(first, {core::StockKey{"p1", "twh"}});
        // Sent as the clerk, where return_race_send would send as the owner. The lambda refers to
        // the test's own strings, so method, target and body must stay as they are until get().
        auto queued = std::async(std::launch::async, [&] { return shop.as("clerk", method, target, body); });
        mervane::test::wait_until_someone_waits(*shop.api.pool);
        // One second past 17:00, set while the request is blocked and before its lock is freed.
        // The check made on arrival saw 16:00; one made after the wait sees the day closed.
        auth::set_fixed_now(day + 17 * 3600 + 1);
        first.commit();
        auto r = queued.get();
        // Back to the real clock, or tests that run later in this process would keep the fixed
        // time.
        auth::set_fixed_now(std::nullopt);
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(r.body, error_body(c.text));
        EXPECT_EQ(shop.books(), books);
    }
}

}  // namespace
}  // namespace mervane::sale_returns
