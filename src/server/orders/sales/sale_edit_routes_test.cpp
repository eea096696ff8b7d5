/*
 * End-to-end tests of the sale routes for editing, deleting and reading, run against a shop with
 * its own database. Each test opens a SaleShop, puts stock in, sells through the fixture, sends
 * requests as the owner or a clerk, and then checks both the answer and the tables. The refusal
 * tests compare a snapshot taken after the setup with one taken after the requests, so a refused
 * request that wrote anything would show. Setup that the tests do not make through the routes,
 * such as a warehouse confirmation or a deposit, is written with plain SQL.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "auth/tokens.hpp"
#include "orders/sales/sale_rules.hpp"
#include "tests/support/sale_fixture.hpp"

namespace mervane::handlers::sales_api::test {
namespace {

using mervane::test::str;

// The text in extra goes right after the items array, still inside the object, so it has to begin
// with a comma. Doubled braces are how fmt writes a single one.
std::string sale_edit_order(const std::string& items, const std::string& extra = "") {
    return fmt::format(R"({{"order_date":{},"customer_id":"kh1","warehouse_id":"twh","items":[{}]{}}})", kSaleDay,
                       items, extra);
}
// Worth 10 * 1,000 = 10,000 without fees; the totals expected below build on that.
const std::string kSaleEditTenOfP1 = R"({"product_id":"p1","unit":"cai","quantity":10,"unit_price":1000})";

// An edit without items keeps the lines, their stock and the warehouse, even when the body names
// another warehouse. It also covers the updated_at stamp, which guards against two people editing
// the same order.
TEST(SaleEditRoutes, HeaderEditKeepsLinesAndMovesUpdatedAtForward) {
    SaleShop shop("sale_edit_header");
    shop.stock("p1", "twh", 10);
    const auto id = shop.sell(sale_edit_order(kSaleEditTenOfP1, R"(,"fees":[{"label":"Phí ship","amount":500}])"));
    // Read as a float by the fixture and cut to whole seconds, the form in which the client sends
    // it back.
    const auto stamp = static_cast<std::int64_t>(shop.number("SELECT updated_at::float8 FROM sale_orders"));
    auto r = shop.owner("PUT", "/api/sales/" + id,
                        fmt::format(R"({{"note":"","warehouse_id":"wh2","expected_updated_at":{}}})", stamp));
    ASSERT_EQ(r.status, 200) << r.body;
    const auto d = parse(r).at("data");
    // An empty note is a value to store, not a missing field.
    EXPECT_EQ(str(d, "note"), "");
    // The body asked for wh2, but the goods left from twh and no lines were rewritten.
    EXPECT_EQ(str(d, "warehouse_id"), "twh");
    // 10,000 of lines plus the 500 fee, which stays because the edit names no fees.
    EXPECT_EQ(d.at("total").to_number<double>(), 10'500);
    // The stamp must grow by at least one even when the sale and the edit fall in the same second,
    // or a stale client could not be told apart.
    EXPECT_GE(d.at("updated_at").to_number<std::int64_t>(), stamp + 1);
    // The ten pieces sold are still out; a header edit moves no stock.
    EXPECT_EQ(shop.number("SELECT quantity FROM inventory"), 0);
    // The stamp the client held is now old.
    r = shop.owner("PUT", "/api/sales/" + id, fmt::format(R"({{"note":"x","expected_updated_at":{}}})", stamp));
    EXPECT_EQ(r.status, 409);
    // The message quotes the time of the first edit, taken from its answer.
    EXPECT_EQ(str(parse(r), "error"),
              fmt::format("Đơn BH-202503-0001 đã được người khác sửa lúc {} — tải lại đơn rồi sửa lại.",
                          fmt_datetime_vn(d.at("updated_at").to_number<std::int64_t>())));
    // New fee lines: total, remaining and status follow.
    r = shop.owner("PUT", "/api/sales/" + id,
                   R"({"fees":[{"label":"Phí ship","amount":2000}],"paid":3000,"payment_account_id":"tacc"})");
    ASSERT_EQ(r.status, 200) << r.body;
    // The new fee replaces the old 500 and is not added to it: 10,000 + 2,000. This request sends
    // no expected_updated_at and is accepted without one.
    EXPECT_EQ(parse(r).at("data").at("total").to_number<double>(), 12'000);
    // 3,000 of 12,000 is paid.
    EXPECT_EQ(str(parse(r).at("data"), "status"), "partial");
    // Nothing was paid before, so the whole 3,000 becomes one additional receipt.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM receipts WHERE amount = 3000"
                         " AND description = 'Thu bổ sung khi sửa đơn bán BH-202503-0001'"),
              1);
}

// The shop has exactly the ten pieces the order took, so the same line can only pass again if the
// old lines give their stock back before the check.
TEST(SaleEditRoutes, RewriteGivesOldStockBackBeforeChecking) {
    SaleShop shop("sale_edit_rewrite");
    shop.stock("p1", "twh", 10, 1000);
    shop.stock("p2", "wh2", 5, 300);
    const auto id = shop.sell(sale_edit_order(kSaleEditTenOfP1));
    // The same ten pieces again, plus two of p2 from the second warehouse.
    auto r = shop.owner(
        "PUT", "/api/sales/" + id,
        fmt::format(R"({{"items":[{},{}]}})", kSaleEditTenOfP1,
                    R"({"product_id":"p2","unit":"cai","quantity":2,"unit_price":500,"warehouse_id":"wh2"})"));
    ASSERT_EQ(r.status, 200) << r.body;
    const auto d = parse(r).at("data");
    // 10 * 1,000 + 2 * 500.
    EXPECT_EQ(d.at("total").to_number<double>(), 11'000);
    EXPECT_EQ(d.at("items").as_array().size(), 2u);
    EXPECT_EQ(shop.number("SELECT quantity FROM inventory WHERE product_id = 'p1'"), 0);
    // Five less the two sold from wh2.
    EXPECT_EQ(shop.number("SELECT quantity FROM inventory WHERE product_id = 'p2'"), 3);
    // One movement for each new line; that of the replaced line is gone and not offset by a
    // further one.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM inventory_movements WHERE ref_type = 'sale'"), 2);
    // One more than on hand is refused, and leaves everything as it was.
    const std::string before = shop.snapshot();
    // The inventory shows 0 at this point, yet the refusal must report 10.00 on hand, since the
    // order's own ten pieces count as available to it.
    r = shop.owner("PUT", "/api/sales/" + id,
                   R"({"items":[{"product_id":"p1","unit":"cai","quantity":11,"unit_price":1000}]})");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(str(parse(r), "error"),
              "Tồn kho không đủ: 'P1 - Hàng p1' tại kho 'Kho thử'. Hiện có 10.00, cần 11.00 cai.");
    EXPECT_EQ(shop.snapshot(), before);
}

// Three orders stand for three obstacles: a payment, a return and a confirmed dispatch. All the
// cases run on the same shop, which works because a refused edit changes nothing for the next.
TEST(SaleEditRoutes, RefusedEditsLeaveTheDatabaseAsItWas) {
    SaleShop shop("sale_edit_refusals");
    shop.stock("p1", "twh", 100);
    // 6,000 of 10,000 is paid, so there is room both to go below the paid sum and to go above the
    // total.
    const auto paid = shop.sell(sale_edit_order(kSaleEditTenOfP1, R"(,"paid":6000,"payment_account_id":"tacc")"));
    const auto returned = shop.sell(sale_edit_order(kSaleEditTenOfP1));
    const auto confirmed = shop.sell(sale_edit_order(kSaleEditTenOfP1));
    // Set in the table directly; the edit only has to find a confirmation time there.
    shop.exec("UPDATE sale_orders SET warehouse_confirmed_at = 5 WHERE id = '" + confirmed + "'");
    auto c = shop.api.pool->acquire();
    mervane::test::add_sale_return(
        c, {.id = "TH1", .order_id = returned, .partner_id = "kh1", .date = kSaleDay, .total = 1});
    // kh2 still exists but is inactive, which the change of customer must treat like a missing
    // one.
    shop.exec("UPDATE customers SET is_active = FALSE WHERE id = 'kh2'");
    // An empty message means that only the status is checked.
    struct Case {
        std::string id, body;
        int status;
        std::string message;
    };
    // Among the limits tried, 10000.02 is just over the total of 10,000, and one piece at 1,000
    // falls below the 6,000 paid. The sort_order 2147483648 is one more than a 32-bit integer
    // holds, while the line insert casts that column to int.
    const Case cases[] = {
        {"nope", R"({"note":"x"})", 404, "Đơn bán không tồn tại (có thể đã bị xoá)"},
        {confirmed, R"({"note":"x"})", 400,
         "Đơn đã được thủ kho xác nhận xuất kho — không thể sửa. Hàng đã đi khỏi kho."},
        {paid, R"({"items":"abc"})", 400, ""},
        {paid, R"({"items":[]})", 400, "Đơn bán phải có ít nhất 1 dòng hàng"},
        {paid, R"({"paid":5000})", 400,
         "Không giảm được số đã thanh toán (6000đ) khi sửa đơn. Muốn giảm thì sửa hoặc xoá phiếu thu của đơn."},
        {paid, R"({"paid":10000.02})", 400, "Số đã thanh toán (10000) vượt quá tổng đơn (10000)."},
        {paid, R"({"customer_id":"kh2"})", 409,
         "Không đổi được khách hàng của đơn đã có phiếu thu [PT-202503-0001] (tiền đã gắn khách cũ). Hãy xoá phiếu "
         "thu/huỷ cọc trước, hoặc xoá đơn và tạo lại."},
        {returned, R"({"customer_id":"kh2"})", 404, "Khách hàng mới không tồn tại hoặc đã ngừng giao dịch"},
        {returned, fmt::format(R"({{"items":[{}]}})", kSaleEditTenOfP1), 409,
         "Đơn đã có 1 phiếu trả hàng ([TH1]) — không sửa được dòng hàng. Xoá các phiếu trả hàng trước rồi mới sửa "
         "đơn."},
        {paid, R"({"items":[{"product_id":"p1","unit":"cai","quantity":1,"unit_price":1000}]})", 400,
         "Tổng đơn mới (1000) nhỏ hơn số đã thu (6000). Huỷ/sửa phiếu thu trước khi giảm đơn."},
        {paid,
         R"({"fees":[],"items":[{"product_id":"p1","unit":"cai","quantity":1,"unit_price":1000,"sort_order":2147483648}]})",
         400, ""},
    };
    // Taken after the whole setup, so that any difference at the end comes from the refused
    // requests.
    const std::string before = shop.snapshot();
    for (const auto& k : cases) {
        auto r = shop.owner("PUT", "/api/sales/" + k.id, k.body);
        EXPECT_EQ(r.status, k.status) << k.body << "\n" << r.body;
        if (!k.message.empty()) {
            EXPECT_EQ(str(parse(r), "error"), k.message) << k.body;
        }
    }
    EXPECT_EQ(shop.snapshot(), before);
    // The header of an order with returns may still change.
    EXPECT_EQ(shop.owner("PUT", "/api/sales/" + returned, R"({"note":"vẫn sửa được"})").status, 200);
}

// Deleting an order has to reverse what the sale did: give back stock and deposit money, reopen
// the quotation and remove the rows written for it.
TEST(SaleEditRoutes, DeleteUndoesStockDepositsAndLinks) {
    SaleShop shop("sale_edit_delete");
    shop.add_unit("p1", "thung", 12);
    shop.stock("p1", "twh", 100, 1000);
    // The deposit belongs to kh1 and holds a line of p1, the customer and the product of the sale,
    // so the sale draws on it without naming it.
    shop.exec("INSERT INTO deposits (id, deposit_no, deposit_date, direction, entity_id, total_value, paid_amount,"
              " remaining, status, created_at) VALUES ('d1', 'COC-1', 1, 'received', 'kh1', 30000, 30000, 30000,"
              " 'active', 1)");
    shop.exec("INSERT INTO deposit_items (id, deposit_id, product_id, quantity, unit_price, amount)"
              " VALUES ('di1', 'd1', 'p1', 1, 1000, 1000)");
    const auto id = shop.sell(
        sale_edit_order(R"({"product_id":"p1","unit":"thung","quantity":2,"unit_price":12000})", R"(,"paid":0)"));
    // Two cartons of 12 take 24 pieces from 100.
    EXPECT_EQ(shop.number("SELECT quantity FROM inventory"), 76);
    // The sale of 2 * 12,000 = 24,000 is drawn from the 30,000.
    EXPECT_EQ(shop.number("SELECT remaining FROM deposits"), 6'000);
    // Inserted after the sale because the row needs the order's id.
    shop.exec("INSERT INTO quotations (id, quote_no, quote_date, customer_id, status, converted_sale_id, created_at, "
              "updated_at)"
              " VALUES ('q1', 'BG-1', 1, 'kh1', 'converted', '" +
              id + "', 1, 1)");
    auto r = shop.owner("DELETE", "/api/sales/" + id);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, R"({"message":"Đã xoá"})");
    EXPECT_EQ(shop.number("SELECT quantity FROM inventory"), 100);
    // The pieces come back at the cost they left with, so the average stays at 1,000.
    EXPECT_EQ(shop.number("SELECT avg_cost FROM inventory"), 1000);
    // All three fields are checked in one row, so a deposit given back only in part does not
    // count.
    EXPECT_EQ(
        shop.count("SELECT COUNT(*) FROM deposits WHERE remaining = 30000 AND used_amount = 0 AND status = 'active'"),
        1);
    // Status and link must both be reset, as the conversion update requires an empty link.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM quotations WHERE status = 'open' AND converted_sale_id IS NULL"), 1);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM inventory_movements WHERE ref_type = 'sale'"), 0);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM price_history"), 0);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sale_deposit_apps"), 0);
    // A repeated delete finds nothing and reports the order as missing.
    r = shop.owner("DELETE", "/api/sales/" + id);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, sale_error("Đơn bán không tồn tại (có thể đã bị xoá)"));
}

TEST(SaleEditRoutes, RefusedDeletesLeaveTheDatabaseAsItWas) {
    SaleShop shop("sale_edit_delete_refusals");
    shop.stock("p1", "twh", 100);
    // A payment of 1 is enough to book a receipt, and that receipt is the one entry expected in
    // refs.
    const auto paid = shop.sell(sale_edit_order(kSaleEditTenOfP1, R"(,"paid":1,"payment_account_id":"tacc")"));
    const auto returned = shop.sell(sale_edit_order(kSaleEditTenOfP1));
    const auto confirmed = shop.sell(sale_edit_order(kSaleEditTenOfP1));
    shop.exec("UPDATE sale_orders SET warehouse_confirmed_at = 5 WHERE id = '" + confirmed + "'");
    auto c = shop.api.pool->acquire();
    // Twelve returns are more than the message lists: it names ten and counts the other 12 - 10 =
    // 2. The rising dates and the zero-padded ids give the same order.
    for (int i = 1; i <= 12; ++i)
        mervane::test::add_sale_return(c, {.id = fmt::format("TH{:02}", i),
                                           .order_id = returned,
                                           .partner_id = "kh1",
                                           .date = kSaleDay + i,
                                           .total = 1});
    const std::string before = shop.snapshot();
    auto r = shop.owner("DELETE", "/api/sales/" + paid);
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(str(parse(r), "code"), "blocked_by_docs");
    EXPECT_EQ(parse(r).at("refs").as_array().size(), 1u);
    r = shop.owner("DELETE", "/api/sales/" + returned);
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(str(parse(r), "error"),
              "Đơn đã có 12 phiếu trả hàng ([TH01], [TH02], [TH03], [TH04], [TH05], [TH06], [TH07], [TH08], [TH09], "
              "[TH10] và 2 chứng từ khác). Xoá các phiếu trả hàng trước rồi mới xoá đơn.");
    // A confirmed dispatch answers 400, while the blocking documents above answer 409.
    r = shop.owner("DELETE", "/api/sales/" + confirmed);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(str(parse(r), "error"), "Đơn đã xác nhận xuất kho — không thể xoá. Hàng đã đi khỏi kho.");
    EXPECT_EQ(shop.snapshot(), before);
}

// Reads by the owner and by a clerk over two orders: one to kh1, and one to kh2 sold by clerk
// although kh2 is assigned to clerk2. That split lets the order list and the customer panel be
// tested for different rights.
TEST(SaleEditRoutes, ListDetailAndCustomerPanel) {
    SaleShop shop("sale_edit_reads");
    shop.stock("p1", "twh", 100, 1000);
    shop.exec("UPDATE customers SET name = 'Cửa hàng Đông', sales_employee_id = 'clerk2' WHERE id = 'kh2'");
    shop.sell(sale_edit_order(kSaleEditTenOfP1));
    shop.sell(fmt::format(
        R"({{"order_date":{},"customer_id":"kh2","employee_id":"clerk","warehouse_id":"twh","items":[{}]}})",
        kSaleDay + 86'400, kSaleEditTenOfP1));
    // Numbers out of range are pulled back, the limit to 0 and the page to 1, instead of being
    // refused. The total still counts both orders while the limit of 0 leaves data empty.
    auto r = shop.owner("GET", "/api/sales?limit=-5&page=-3");
    ASSERT_EQ(r.status, 200) << r.body;
    auto v = parse(r);
    EXPECT_EQ(v.at("limit").to_number<std::int64_t>(), 0);
    EXPECT_EQ(v.at("page").to_number<std::int64_t>(), 1);
    EXPECT_EQ(v.at("total").to_number<std::int64_t>(), 2);
    EXPECT_TRUE(v.at("data").as_array().empty());
    // The search ignores case and Vietnamese marks, including the crossed Đ, so plain letters find
    // the customer renamed above.
    v = parse(shop.owner("GET", "/api/sales?search=cua%20hang%20DONG"));
    ASSERT_EQ(v.at("data").as_array().size(), 1u);
    // List rows carry no lines; the detail route gives them.
    EXPECT_TRUE(v.at("data").as_array()[0].at("items").is_null());
    // Uppercase DESC still brings the first order number to the top.
    v = parse(shop.owner("GET", "/api/sales?sort_by=order_no&sort_dir=DESC"));
    EXPECT_EQ(str(v.at("data").as_array()[0], "order_no"), "BH-202503-0001");
    // Text that is not a number is refused, unlike a number out of range.
    EXPECT_EQ(shop.owner("GET", "/api/sales?page=x").status, 400);
    // A clerk without the wider rights sees only the orders they sold.
    v = parse(shop.as("clerk", "GET", "/api/sales"));
    EXPECT_EQ(v.at("total").to_number<std::int64_t>(), 1);
    // The clerk can see only the sale to kh2, so this is the id the detail requests use.
    const auto id = str(v.at("data").as_array()[0], "id");
    // The detail hides costs from the clerk and shows them to the owner.
    v = parse(shop.as("clerk", "GET", "/api/sales/" + id));
    EXPECT_TRUE(v.at("data").at("items").as_array()[0].at("cost_price").is_null());
    EXPECT_TRUE(v.at("data").at("fees").is_array());
    v = parse(shop.owner("GET", "/api/sales/" + id));
    EXPECT_EQ(v.at("data").at("items").as_array()[0].at("cost_price").to_number<double>(), 1000);
    EXPECT_EQ(shop.owner("GET", "/api/sales/nope").body, sale_error("Đơn bán không tồn tại (có thể đã bị xoá)"));

    r = shop.owner("GET", "/api/sales/customer-info/kh2");
    ASSERT_EQ(r.status, 200) << r.body;
    v = parse(r).at("data");
    EXPECT_EQ(v.at("effective_credit_days").to_number<std::int64_t>(), 30);
    EXPECT_EQ(v.at("overdue_orders").to_number<std::int64_t>(), 1);
    // The whole order, 10 * 1,000, is unpaid.
    EXPECT_EQ(v.at("overdue_amount").to_number<double>(), 10'000);
    // Having sold to kh2 does not open the panel to the clerk, because the customer is assigned to
    // someone else.
    EXPECT_EQ(shop.as("clerk", "GET", "/api/sales/customer-info/kh2").body,
              sale_error("Khách này do nhân viên khác phụ trách"));
    EXPECT_EQ(shop.as("clerk", "GET", "/api/sales/customer-info/kh1").status, 200);
    EXPECT_EQ(shop.owner("GET", "/api/sales/customer-info/nobody").body, sale_error("Không tìm thấy khách hàng"));
}

}  // namespace
}  // namespace mervane::handlers::sales_api::test
