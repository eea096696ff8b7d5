// Two clerks at once: one transaction is held open on a lock a purchase
// write needs, the write queues behind it, and what it decides must be what
// it reads once the first one is done.
#include <gtest/gtest.h>

#include <future>

#include "documents/partner_locks/partner_locks.hpp"
#include "documents/stock_locks/stock_locks.hpp"
#include "tests/support/lock_wait.hpp"
#include "tests/support/purchase_fixture.hpp"

namespace mervane::handlers::purchases_api::test {
namespace {

// Sends one request as the shop's owner from a second thread, so the test thread can keep its own
// transaction open. Call get() on the result after committing: before that, it would wait on a
// request that is itself waiting for the commit.
std::future<http::Response> purchase_race_send(PurchaseShop& shop, const std::string& method, const std::string& target,
                                               const std::string& body = {}) {
    // A deferred task would not start until get(), so nobody would be queued when the test looks
    // for a waiter. The strings are copied because callers pass temporaries; shop is captured by
    // reference and must outlive the future.
    return std::async(std::launch::async, [&shop, method, target, body] { return shop.owner(method, target, body); });
}

// The order is 10 at 100, total 1000. A return of 300 is saved under the stock lock while a
// rewrite to 12 pieces waits, so the rewrite has to find that return and refuse.
TEST(PurchaseConcurrency, ARewriteSeesASupplierReturnSavedWhileItQueued) {
    PurchaseShop shop("purchase_race_return");
    const std::string id = str(shop.buy(purchase_body(10, 100)), "id");
    auto first = shop.api.pool->begin();
    stock_locks::lock_inventory_keys(first, {core::StockKey{"p1", "twh"}});
    mervane::test::add_purchase_return(
        first, {.id = "TP-1", .order_id = id, .partner_id = "ncc1", .date = kSaleDay, .total = 300});
    auto second = purchase_race_send(shop, "PUT", "/api/purchases/" + id,
                                     R"({"items":[{"product_id":"p1","unit":"cai","quantity":12,"unit_price":100}]})");
    // Committing before the request is queued would let the two run in plain sequence, and the
    // race would go untested.
    mervane::test::wait_until_someone_waits(*shop.api.pool);
    first.commit();
    auto r = second.get();
    EXPECT_EQ(r.status, 409) << r.body;
    EXPECT_EQ(str(parse(r), "error"), "Đơn đã có 1 phiếu trả hàng ([TP-1]) — không sửa được dòng hàng. Xoá các phiếu "
                                      "trả hàng trước rồi mới sửa đơn.");
    // An accepted rewrite would have left a total of 1200 and 12 in stock.
    EXPECT_EQ(shop.number("SELECT total FROM purchase_orders"), 1000);
    EXPECT_EQ(shop.number("SELECT quantity FROM inventory"), 10);
}

TEST(PurchaseConcurrency, TwoOrdersOfOneSupplierMeetItsCreditLimitInTurn) {
    PurchaseShop shop("purchase_race_limit");
    // Against a limit of 1000, the orders of 800 and 500 each fit alone but make 1300 together.
    shop.exec("UPDATE suppliers SET credit_limit = 1000 WHERE id = 'ncc1'");
    auto first = shop.api.pool->begin();
    partner_locks::lock_supplier_money(first, "ncc1");
    mervane::test::add_purchase_order(first, {.id = "MH-OTHER", .partner_id = "ncc1", .date = kSaleDay, .total = 800});
    auto second = purchase_race_send(shop, "POST", "/api/purchases", purchase_body(5, 100));
    mervane::test::wait_until_someone_waits(*shop.api.pool);
    first.commit();
    auto r = second.get();
    EXPECT_EQ(r.status, 409) << r.body;
    const auto v = parse(r);
    EXPECT_EQ(str(v, "code"), "supplier_credit_limit_exceeded");
    EXPECT_TRUE(str(v, "error").starts_with("Vượt hạn mức nợ NCC. Tổng nợ dự kiến 1.300 ₫ > hạn mức 1.000 ₫."))
        << r.body;
    // The order that remains is MH-OTHER; the refused one left no row behind.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM purchase_orders"), 1);
}

TEST(PurchaseConcurrency, ADeleteSeesTheSaleOfItsGoodsSavedWhileItQueued) {
    PurchaseShop shop("purchase_race_sale");
    const std::string id = str(shop.buy(purchase_body(10, 100)), "id");
    auto first = shop.api.pool->begin();
    stock_locks::lock_inventory_keys(first, {core::StockKey{"p1", "twh"}});
    // The sale takes out all 10 bought pieces just after the purchase. The subquery can stand as a
    // single value because the shop holds one order here.
    first.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost,"
               " ref_type, ref_id, created_at) VALUES ('m-sale', 'p1', 'twh', 'out', 10, 100, 'sale', 'BH-1',"
               " (SELECT created_at + 1 FROM purchase_orders))");
    // The stock row is set by hand to match the movement above, since a raw insert bypasses the
    // code that would normally keep the two in step.
    first.exec("UPDATE inventory SET quantity = 0 WHERE product_id = 'p1'");
    auto second = purchase_race_send(shop, "DELETE", "/api/purchases/" + id);
    mervane::test::wait_until_someone_waits(*shop.api.pool);
    first.commit();
    auto r = second.get();
    EXPECT_EQ(r.status, 409) << r.body;
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM purchase_orders"), 1);
    EXPECT_EQ(shop.stock_against_ledger(), "");
}

TEST(PurchaseConcurrency, AVatSwitchRefusesAWarehouseItDidNotLock) {
    PurchaseShop shop("purchase_race_vat");
    const std::string id =
        str(shop.buy(fmt::format(R"({{"order_date":{},"supplier_id":"ncc1","warehouse_id":"twh","items":[)"
                                 R"({{"product_id":"p1","unit":"cai","quantity":10,"unit_price":100,"vat_pct":10}}]}})",
                                 kSaleDay)),
            "id");
    auto first = shop.api.pool->begin();
    // Both warehouses are locked, but the new wh2 stock row stays invisible to others until the
    // commit. The switch can therefore queue knowing of twh alone, then find wh2 stock it holds no
    // lock for.
    stock_locks::lock_inventory_keys(first, {core::StockKey{"p1", "twh"}, core::StockKey{"p1", "wh2"}});
    // Another purchase brings the same product into a warehouse the order never used.
    first.exec(
        "INSERT INTO inventory (id, product_id, warehouse_id, quantity, avg_cost) VALUES ('i2', 'p1', 'wh2', 4, 50)");
    first.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost,"
               " ref_type, ref_id, created_at) VALUES ('m2', 'p1', 'wh2', 'in', 4, 50, 'purchase', 'other', 5)");
    auto second =
        purchase_race_send(shop, "PUT", "/api/purchases/" + id + "/vat-method", R"({"cost_includes_vat":true})");
    mervane::test::wait_until_someone_waits(*shop.api.pool);
    first.commit();
    auto r = second.get();
    EXPECT_EQ(r.status, 409) << r.body;
    EXPECT_EQ(r.body, sales_api::test::sale_error("Đơn đã được người khác sửa, tải lại"));
    // The refused switch must leave the order's stored costing flag as it was.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM purchase_orders WHERE cost_includes_vat"), 0);
    // Once it sees every warehouse, the switch goes through.
    EXPECT_EQ(shop.owner("PUT", "/api/purchases/" + id + "/vat-method", R"({"cost_includes_vat":true})").status, 200);
}

}  // namespace
}  // namespace mervane::handlers::purchases_api::test
