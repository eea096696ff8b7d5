/*
 * Posts sale orders to the sales route and checks both the answer and the rows left in the
 * database. Each test builds its own SaleShop, seeds stock, customers or deposits, and sends JSON
 * assembled by sale_create_body. Refusals are checked against a snapshot taken just before them,
 * so a refused order that wrote something shows up as a difference. Inside a test the order of
 * steps matters, since saved sales use up stock, add to the customer's debt and take the next
 * number.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "tests/support/sale_fixture.hpp"

namespace mervane::handlers::sales_api::test {
namespace {

using mervane::test::str;

// Splices raw JSON into a fixed head for kh1, twh and kSaleDay. The items are comma-separated
// objects, and an empty string gives an empty list. The extra part lands just before the closing
// brace, so it must begin with its own comma.
std::string sale_create_body(const std::string& items, const std::string& extra = "") {
    return fmt::format(R"({{"order_date":{},"customer_id":"kh1","warehouse_id":"twh","items":[{}]{}}})", kSaleDay,
                       items, extra);
}

// One order covers most of the save: a larger unit, VAT and discount, a second warehouse with a
// lot, fees, and a part payment. The expected figures below all come from this single body.
TEST(SaleCreateRoutes, SavesLinesStockFeesAndPaymentAndAnswersTheOrder) {
    SaleShop shop("sale_create_saves");
    // One thung is 12 cai, so the line of 2 thung must move 24 pieces of stock.
    shop.add_unit("p1", "thung", 12);
    shop.stock("p1", "twh", 100, 2000);
    // The stock lies in wh2 under lot L1. The body sends both names with blanks around them, so
    // the sale finds this row only if they are trimmed.
    shop.stock("p2", "wh2", 10, 500, "L1");
    auto r = shop.owner(
        "POST", "/api/sales",
        sale_create_body(
            R"({"product_id":"p1","unit":"thung","quantity":2,"unit_price":33333.5,"vat_pct":10,"discount_pct":5},)"
            R"({"product_id":"p2","unit":"cai","quantity":3,"unit_price":1000,"lot_serial":" L1 ","warehouse_id":" wh2 ","sort_order":-1})",
            R"(,"paid":50000,"payment_account_id":"tacc","fees":[{"label":" Phí ship ","amount":20000},{"label":"  ","amount":5},{"label":"x","amount":0}],"extra_fee_2":1000,"note":"giao sáng")"));
    ASSERT_EQ(r.status, 200) << r.body;
    const auto d = parse(r).at("data");
    // 2 × 33,333.5 = 66,667; 5 % = 3,333; VAT 10 % of 63,334 = 6,333.
    EXPECT_EQ(d.at("subtotal").to_number<double>(), 66'667 + 3'000);
    // Only the first line has a discount: 5 % of 66,667 is 3,333.35, rounded to 3,333.
    EXPECT_EQ(d.at("discount_total").to_number<double>(), 3'333);
    EXPECT_EQ(d.at("vat_total").to_number<double>(), 6'333);
    // The total comes to 93,667. VAT is charged on the discounted 63,334, while the second line's
    // 3,000 and the two fees are added without any.
    EXPECT_EQ(d.at("total").to_number<double>(), 63'334 + 6'333 + 3'000 + 20'000 + 1'000);
    // The fee with a blank label is dropped, and so is its amount: the total
    // holds only fees the order keeps.
    EXPECT_EQ(d.at("paid").to_number<double>(), 50'000);
    // 50,000 paid against 93,667 leaves the order partly paid.
    EXPECT_EQ(str(d, "status"), "partial");
    EXPECT_EQ(str(d, "order_no"), "BH-202503-0001");
    // The kept shipping fee of 20,000 plus the 1,000 sent as extra_fee_2.
    EXPECT_EQ(d.at("other_fees").to_number<double>(), 21'000);
    // The answer to a save gives null for the fee list, although the fee row itself is stored, as
    // the count further down shows.
    EXPECT_TRUE(d.at("fees").is_null());
    // The first line uses the order's twh and the second its own wh2, so the order spans two
    // warehouses.
    EXPECT_EQ(d.at("multi_warehouse").as_bool(), true);
    EXPECT_EQ(str(d, "warehouse_name"), "Nhiều kho");
    // The list counts the order's warehouses as the answer does.
    const auto listed = parse(shop.owner("GET", "/api/sales")).at("data").as_array();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].at("multi_warehouse").as_bool(), true);
    EXPECT_EQ(str(listed[0], "warehouse_name"), "Nhiều kho");
    const auto& items = d.at("items").as_array();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(str(items[0], "product_id"), "p2");  // sort_order -1 first
    EXPECT_EQ(str(items[0], "lot_serial"), "L1");
    EXPECT_EQ(str(items[0], "warehouse_id"), "wh2");
    // The cost comes from the stock row seeded at 500, not from the selling price of 1,000.
    EXPECT_EQ(items[0].at("cost_price").to_number<double>(), 500);
    // The first line sent no sort_order and got 0, which puts it after the line with -1.
    EXPECT_EQ(items[1].at("sort_order").to_number<std::int64_t>(), 0);
    // A line total includes its VAT: 63,334 + 6,333 = 69,667.
    EXPECT_EQ(items[1].at("line_total").to_number<double>(), 69'667);

    // 100 - 2 × 12 = 76, counted in the base unit.
    EXPECT_EQ(shop.number("SELECT quantity FROM inventory WHERE product_id = 'p1'"), 76);
    EXPECT_EQ(shop.number("SELECT quantity FROM inventory WHERE product_id = 'p2'"), 7);
    // Movements are kept in the base unit as well, so p1 must show 24 and not the 2 that was
    // ordered.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM inventory_movements WHERE ref_type = 'sale' AND movement_type = 'out'"
                         " AND ((product_id = 'p1' AND quantity = 24) OR (product_id = 'p2' AND lot_serial = 'L1'))"),
              2);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM price_history WHERE txn_type = 'sale' AND customer_id = 'kh1'"), 2);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sale_order_fees WHERE label = 'Phí ship' AND in_pnl"), 1);
    // Of the three fees sent, the blank label and the zero amount leave no row. Neither does
    // extra_fee_2, which reaches the order through other_fees.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sale_order_fees"), 1);
    // The payment creates a receipt of its own with its own number series, and its description
    // names the sale it pays.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM receipts WHERE receipt_no = 'PT-202503-0001' AND amount = 50000"
                         " AND description = 'Thu tiền đơn bán BH-202503-0001' AND account_id = 'tacc'"),
              1);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM receipt_allocations WHERE amount = 50000"), 1);
}

// The cases run one after another in the same shop. That works because a refusal changes nothing,
// so no case can disturb the next.
TEST(SaleCreateRoutes, RefusedOrdersWriteNothing) {
    SaleShop shop("sale_create_refusals");
    shop.stock("p1", "twh", 10);
    shop.add_product("pl", "cai", true);
    // The lot expired ten days before the sale day, on 28/02/2025 as the message below prints it.
    shop.stock("pl", "twh", 5, 1000, "L9", kSaleDay - 10 * 86'400);
    shop.add_product("pr", "kg");
    // Marks kg as a unit that must be whole, so 1.5 kg of pr is refused although 10 are in stock.
    shop.exec("INSERT INTO units_must_round (id, unit_name, created_at) VALUES ('u1', 'kg', 0)");
    shop.stock("pr", "twh", 10);
    // From here p2 exists but is no longer sold. It gets the same refusal as an unknown product,
    // except that its name can still be shown.
    shop.exec("UPDATE products SET is_active = FALSE WHERE id = 'p2'");
    shop.exec("UPDATE customers SET no_credit = TRUE WHERE id = 'kh2'");
    // Closes January 2025, the month of the dated order in the last case.
    shop.exec("INSERT INTO period_locks (id, period_year, period_month, locked_at) VALUES ('pl1', 2025, 1, 0)");
    const std::string line = R"({"product_id":"p1","unit":"cai","quantity":1,"unit_price":100})";
    // An empty message means that only the status is compared for that case.
    struct Case {
        std::string body;
        int status;
        std::string message;
    };
    // The cases go roughly from decoding, through rules on the body, to rules that need the
    // database. The array body has 13 values where 14 are expected. The two p1 lines of 6 and 5
    // each fit the 10 in stock but need 11 together. The last order date is 15 January 2025,
    // inside the closed month.
    const Case cases[] = {
        {R"({"items":[]})", 400, "Dữ liệu đơn bán không hợp lệ: missing field `customer_id`"},
        {sale_create_body(R"({"product_id":"p1","unit":"cai","quantity":"2","unit_price":100})"), 400, ""},
        {sale_create_body(R"({"product_id":"p1","unit":"cai","quantity":1,"unit_price":100,"sort_order":2.0})"), 400,
         ""},
        {sale_create_body(R"({"product_id":"p1","unit":"cai","quantity":1,"unit_price":100,"sort_order":3000000000})"),
         400, ""},
        {sale_create_body(line, R"(,"deposit_amount":"5")"), 400, ""},
        {R"([1,"kh1",null,"twh",[],null,null,null,null,null,null,null,null])", 400,
         "Dữ liệu đơn bán không hợp lệ: invalid length 13, expected struct CreateSaleOrderRequest with 14 elements"},
        {sale_create_body(""), 400, "Đơn bán phải có ít nhất 1 dòng hàng"},
        {sale_create_body(R"({"product_id":"p1","unit":"cai","quantity":0,"unit_price":100})"), 400,
         "Dòng 1: số lượng phải lớn hơn 0 (khách trả hàng thì lập phiếu trả hàng)"},
        {sale_create_body(line +
                          R"(,{"product_id":"p1","unit":"cai","quantity":1,"unit_price":1,"discount_pct":100.5})"),
         400, "Dòng 2: %chiết khấu phải từ 0 đến 100"},
        {sale_create_body(line, R"(,"fees":[{"label":"a","amount":-1}])"), 400, "Phí khác không được âm"},
        {fmt::format(R"({{"customer_id":"nobody","items":[{}]}})", line), 404,
         "Khách hàng không tồn tại hoặc đã ngừng giao dịch"},
        {R"({"customer_id":"kh1","items":[{"product_id":"p1","unit":"cai","quantity":1,"unit_price":1}]})", 400,
         "Mỗi dòng hàng phải chọn kho"},
        {sale_create_body(line +
                          R"(,{"product_id":"p1","unit":"cai","quantity":1,"unit_price":1,"warehouse_id":"nowh"})"),
         404, "Kho '(kho không còn tồn tại)' của dòng hàng không tồn tại hoặc đã ngừng sử dụng"},
        {sale_create_body(R"({"product_id":"p2","unit":"cai","quantity":1,"unit_price":1})"), 404,
         "Hàng hoá 'P2 - Hàng p2' không tồn tại hoặc đã ngừng kinh doanh"},
        {sale_create_body(R"({"product_id":"zz","unit":"cai","quantity":1,"unit_price":1})"), 404,
         "Hàng hoá '(hàng hoá không còn tồn tại)' không tồn tại hoặc đã ngừng kinh doanh"},
        {sale_create_body(R"({"product_id":"pr","unit":"kg","quantity":1.5,"unit_price":1})"), 400,
         "Số lượng quy về đơn vị cơ sở 'kg' bị lẻ (1.5000) — đơn vị này bắt buộc làm tròn"},
        {sale_create_body(R"({"product_id":"pl","unit":"cai","quantity":1,"unit_price":1,"lot_serial":"  "})"), 400,
         "Hàng 'PL - Hàng pl' theo dõi theo lô/serial — phải chọn lô/serial cho dòng này."},
        {sale_create_body(R"({"product_id":"p1","unit":"cai","quantity":6,"unit_price":1},)"
                          R"({"product_id":"p1","unit":"cai","quantity":5,"unit_price":1})"),
         400,
         "Tồn kho không đủ: 'P1 - Hàng p1' tại kho 'Kho thử'. Hiện có 10.00, cần 11.00 cai. (Bật \"Cho phép xuất "
         "âm\" trong Cài đặt nếu muốn cho phép.)"},
        {sale_create_body(R"({"product_id":"pl","unit":"cai","quantity":1,"unit_price":1,"lot_serial":"L9"})"), 409,
         "Đang bán lô ĐÃ HẾT HẠN sử dụng: lô L9 (hết hạn 28/02/2025) – PL - Hàng pl. Chỉ bán khi chắc chắn (VD bán "
         "thanh lý) — bấm xác nhận để tiếp tục."},
        {sale_create_body(line, R"(,"employee_id":"nobody")"), 400, "Nhân viên 'nobody' không tồn tại"},
        {sale_create_body(line, R"(,"paid":150)"), 400,
         "Số tiền thanh toán (150) vượt quá công nợ còn lại của đơn (100). (Tổng đơn 100đ, cọc đã trừ 0đ.)"},
        {sale_create_body(line, R"(,"paid":40,"payment_account_id":"nope")"), 404,
         "Tài khoản quỹ không tồn tại hoặc đã ngừng dùng"},
        {fmt::format(
             R"({{"order_date":{},"customer_id":"kh2","warehouse_id":"twh","items":[{}],"paid":40,"payment_account_id":"tacc"}})",
             kSaleDay, line),
         400, "Khách 'kh2' chỉ bán tiền mặt (không cho nợ) — phải thu đủ."},
        {fmt::format(R"({{"order_date":1736899200,"customer_id":"kh1","warehouse_id":"twh","items":[{}]}})", line), 400,
         ""},
    };
    // Taken after all the seeding, so any later difference can only come from the requests.
    const std::string before = shop.snapshot();
    for (const auto& c : cases) {
        auto r = shop.owner("POST", "/api/sales", c.body);
        EXPECT_EQ(r.status, c.status) << c.body << "\n" << r.body;
        if (!c.message.empty()) {
            EXPECT_EQ(mervane::test::str(parse(r), "error"), c.message) << c.body;
        }
    }
    // One comparison covers all the cases. If it fails, the per-case messages above are the first
    // place to look for an order that was accepted.
    EXPECT_EQ(shop.snapshot(), before);
}

TEST(SaleCreateRoutes, DecodeRefusalsCarryTheReadersText) {
    SaleShop shop("sale_create_decode");
    // Each pair holds a body and the start of the text it must produce: a string where a number
    // belongs, an explicit null, and a missing field. Null and missing are told apart.
    const std::pair<std::string, std::string> cases[] = {
        {sale_create_body(R"({"product_id":"p1","unit":"cai","quantity":"2","unit_price":100})"),
         "Dữ liệu đơn bán không hợp lệ: invalid type: string \"2\", expected f64"},
        {sale_create_body(R"({"product_id":"p1","unit":"cai","quantity":null,"unit_price":100})"),
         "Dữ liệu đơn bán không hợp lệ: invalid type: null, expected f64"},
        {sale_create_body(R"({"product_id":"p1","unit":"cai","unit_price":100})"),
         "Dữ liệu đơn bán không hợp lệ: missing field `quantity`"},
    };
    for (const auto& [body, want] : cases) {
        auto r = shop.owner("POST", "/api/sales", body);
        EXPECT_EQ(r.status, 400);
        // Compares only the beginning, so the reader may add more after the expected text. An
        // answer shorter than that fails the comparison instead of throwing.
        EXPECT_EQ(str(parse(r), "error").substr(0, want.size()), want) << r.body;
    }
    auto r = shop.owner(
        "POST", "/api/sales",
        sale_create_body(R"({"product_id":"p1","unit":"cai","quantity":1,"unit_price":1,"sort_order":3000000000})"));
    // 3,000,000,000 is above the 32-bit maximum of 2,147,483,647, so it is reported as an invalid
    // value rather than an invalid type. Finding the text at position 0 means that the message
    // starts with it.
    EXPECT_EQ(str(parse(r), "error").rfind("Dữ liệu đơn bán không hợp lệ: invalid value: ", 0), 0u) << r.body;
    // Text that is not JSON fails before there is a value to decode. The answer is then plain text
    // without the sale's own prefix, so the body is compared directly and not parsed.
    auto bad = shop.owner("POST", "/api/sales", "{\"customer_id\":");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body.rfind("Failed to parse the request body as JSON: ", 0), 0u) << bad.body;
}

TEST(SaleCreateRoutes, StockIsJudgedPerLotAndPerWarehouseWithTolerance) {
    SaleShop shop("sale_create_stock");
    // One lang is 0.1 cai, a factor that binary floating point cannot hold exactly.
    shop.add_unit("p1", "lang", 0.1);
    shop.stock("p1", "twh", 0.3);
    shop.stock("p2", "twh", 10, 1000, "L1");
    // 0.1 + 0.2 against 0.3 on hand: float dust is no shortage.
    shop.sell(sale_create_body(R"({"product_id":"p1","unit":"lang","quantity":1,"unit_price":1},)"
                               R"({"product_id":"p1","unit":"lang","quantity":2,"unit_price":1})"));
    // 0.1 + 0.2 comes out slightly above 0.3 in doubles, so an exact comparison would have refused
    // the sale. The rest is checked with a tolerance for the same reason.
    EXPECT_NEAR(shop.number("SELECT quantity FROM inventory WHERE product_id = 'p1'"), 0, 1e-9);
    // 10 from L1 and 5 without a lot draw on the same 10 pieces.
    const std::string before = shop.snapshot();
    // The first line would fit alone, and so would the second. Only adding up the lines of one
    // product and warehouse, 10 + 5 = 15 against 10, reveals the shortage.
    auto r = shop.owner(
        "POST", "/api/sales",
        sale_create_body(R"({"product_id":"p2","unit":"cai","quantity":10,"unit_price":1,"lot_serial":"L1"},)"
                         R"({"product_id":"p2","unit":"cai","quantity":5,"unit_price":1})"));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(str(parse(r), "error"),
              "Tồn kho không đủ: 'P2 - Hàng p2' tại kho 'Kho thử'. Hiện có 10.00, cần 15.00 cai. (Bật \"Cho phép "
              "xuất âm\" trong Cài đặt nếu muốn cho phép.)");
    EXPECT_EQ(shop.snapshot(), before);
    // The lot sold with blanks around it is the stock row's lot.
    shop.sell(sale_create_body(R"({"product_id":"p2","unit":"cai","quantity":4,"unit_price":1,"lot_serial":"L1 "})"));
    // 10 - 4 = 6, so the sale drew on the existing lot row.
    EXPECT_EQ(shop.number("SELECT quantity FROM inventory WHERE product_id = 'p2' AND lot_serial = 'L1'"), 6);
    // A lot name saved with its trailing blank would have opened a second stock row. One row shows
    // that it did not.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM inventory WHERE product_id = 'p2'"), 1);
}

// The steps build on each other: the confirmed lot sale leaves a debt of 1, and the credit limit
// checks below count on it.
TEST(SaleCreateRoutes, ExpiredLotAndCreditLimitAskForConfirmation) {
    SaleShop shop("sale_create_confirm");
    shop.add_product("pl", "cai", true);
    shop.stock("pl", "twh", 5, 1000, "L9", kSaleDay - 10 * 86'400);
    shop.stock("p1", "twh", 100);
    const std::string lot_line = R"({"product_id":"pl","unit":"cai","quantity":1,"unit_price":1,"lot_serial":"L9"})";
    // The status is 409 and not 400 because the same order can be sent again with a confirmation.
    // The code field tells the caller which one is asked for.
    auto r = shop.owner("POST", "/api/sales", sale_create_body(lot_line));
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(str(parse(r), "code"), "lot_expired");
    shop.sell(sale_create_body(lot_line, R"(,"confirm_expired_lot":true)"));
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sale_orders"), 1);

    // Set only now, so the earlier sale of 1 is already part of the debt when the limit starts to
    // apply.
    shop.exec("UPDATE customers SET credit_limit = 1000 WHERE id = 'kh1'");
    const std::string big = R"({"product_id":"p1","unit":"cai","quantity":1,"unit_price":999})";
    // Debt 1 + 999 = 1,000: at the limit, not above it.
    shop.sell(sale_create_body(big));
    // One more unit of money brings the debt to 1,001, the smallest step over the limit.
    const std::string over = R"({"product_id":"p1","unit":"cai","quantity":1,"unit_price":1})";
    const std::string before = shop.snapshot();
    // The clerk gets a final 400, while the owner's attempt below gets a 409 that can be answered.
    r = shop.as("clerk", "POST", "/api/sales", sale_create_body(over));
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(str(parse(r), "error"),
              "Vượt hạn mức nợ. Tổng nợ dự kiến 1.001đ > hạn mức 1.000đ. Giảm đơn hoặc thu bớt nợ trước.");
    // The owner confirms, but the reason holds nothing except blanks and counts as missing.
    r = shop.owner("POST", "/api/sales",
                   sale_create_body(over, R"(,"confirm_over_limit":true,"over_limit_reason":"  ")"));
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(str(parse(r), "code"), "credit_limit_reason_required");
    // Covers both the clerk's refusal and the owner's unfinished confirmation.
    EXPECT_EQ(shop.snapshot(), before);
    shop.sell(sale_create_body(over, R"(,"confirm_over_limit":true,"over_limit_reason":"khách quen")"));
    // The override must leave an audit entry with the reason and the order number. It is 0003
    // because the two saved sales took 0001 and 0002 and the refusals between them took none. The
    // doubled quotes are SQL's escape for a single one.
    EXPECT_EQ(
        shop.count("SELECT COUNT(*) FROM audit_logs WHERE summary LIKE 'Chủ xác nhận vượt hạn mức nợ khách ''kh1'' — "
                   "%Lý do: khách quen — chứng từ BH-202503-0003'"),
        1);
}

// The deposit holds 4 pieces of p1 at 90,000 but contains 500,000 in money, more than those pieces
// cost. The test follows both parts: the held price for 4 pieces, and the full sum against the
// order.
TEST(SaleCreateRoutes, DepositsPayTheOrderAndHoldTheirPrices) {
    SaleShop shop("sale_create_deposits");
    shop.stock("p1", "twh", 100);
    shop.stock("p2", "twh", 100);
    shop.exec("INSERT INTO deposits (id, deposit_no, deposit_date, direction, entity_id, total_value, paid_amount,"
              " remaining, status, created_at) VALUES ('d1', 'COC-1', 1, 'received', 'kh1', 500000, 500000, 500000,"
              " 'active', 1)");
    // 4 × 90,000 = 360,000, so 140,000 of the deposit is left over for the rest of the order.
    shop.exec("INSERT INTO deposit_items (id, deposit_id, product_id, quantity, unit_price, amount, unit)"
              " VALUES ('di1', 'd1', 'p1', 4, 90000, 360000, 'cai')");
    // Orders 10 pieces of p1 at the normal 100,000, so 4 must be split off at the deposit price.
    // The small discount_amount is there to show that it does not change the money.
    const std::string lines =
        R"({"product_id":"p1","unit":"cai","quantity":10,"unit_price":100000,"discount_amount":7},)"
        R"({"product_id":"p2","unit":"cai","quantity":1,"unit_price":300000})";
    const std::string before = shop.snapshot();
    // The order comes to 4 × 90,000 + 6 × 100,000 + 300,000 = 1,260,000. Less the deposit of
    // 500,000 this leaves 760,000, which may not go on credit when a deposit is used.
    auto r = shop.owner("POST", "/api/sales", sale_create_body(lines));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(str(parse(r), "error"),
              "Đơn dùng cọc — phải thanh toán đủ phần dư 760000đ ngay, không được ghi nợ. (Cọc đã trừ 500000đ, "
              "đơn còn lại 760000đ.)");
    EXPECT_EQ(shop.snapshot(), before);
    // The same lines with exactly the missing 760,000 paid go through.
    const auto id = shop.sell(sale_create_body(lines, R"(,"paid":760000,"payment_account_id":"tacc")"));
    // The split-off line keeps its link to the deposit item, the held price and the base quantity
    // of 4, and carries no discount.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sale_order_items WHERE deposit_item_id = 'di1' AND quantity = 4"
                         " AND unit_price = 90000 AND deposit_base_qty = 4 AND discount_amount = 0"),
              1);
    // The other 10 - 4 = 6 pieces form a line of their own at the price that was sent.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sale_order_items WHERE product_id = 'p1' AND deposit_item_id IS NULL"
                         " AND quantity = 6 AND unit_price = 100000"),
              1);
    // p1 is saved as two lines but leaves a single row in the price history.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM price_history WHERE product_id = 'p1'"), 1);
    // All of the 500,000 is used, beyond the 360,000 for the held pieces, and this closes the
    // deposit.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM deposits WHERE id = 'd1' AND remaining = 0 AND used_amount = 500000"
                         " AND status = 'completed'"),
              1);
    // The order's paid amount counts the deposit together with the cash: 500,000 + 760,000 =
    // 1,260,000.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sale_orders WHERE status = 'paid' AND deposit_id = 'd1'"
                         " AND deposit_applied = 500000 AND paid = 1260000 AND id = '" +
                         id + "'"),
              1);
}

}  // namespace
}  // namespace mervane::handlers::sales_api::test
