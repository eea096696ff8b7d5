// Supplier returns through the whole router.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "tests/support/return_fixture.hpp"

namespace mervane::purchase_returns {
namespace {

using namespace mervane::returns::test;

using mervane::test::error_body;

// Follows one return through its whole life and compares the shop's books before and after. The
// order starts at 11,000 with 3,000 paid, so 8,000 remains, and both figures must be right again
// once the return is deleted.
TEST(PurchaseReturnRoutes, CreateEditDeleteAgainstAnOrderLeaveStockAndTheOrderAsBefore) {
    ReturnShop shop("pret_round_trip");
    shop.stock("p1", "twh", 10, 500, "L1");
    shop.stock("p1", "twh", 4, 800);
    shop.purchase_order("po1", {{.quantity = 10, .price = 1000, .vat_pct = 10, .lot = "L1"}}, 11000, 3000);
    const std::string before = shop.books();
    const auto id =
        shop.purchase_return(purchase_return_body("po1", supplier_line("p1", 2, 1000, R"(,"lot_serial":" L1 ")")));
    // Two units at 1,000 make 2,000, and 10% VAT brings the total to 2,200; the order drops by
    // that total, from 11,000 to 8,800 and from 8,000 to 5,800 remaining.
    EXPECT_EQ(shop.text("SELECT concat_ws('/', return_no, total, credit_cost, supplier_id) FROM purchase_returns"),
              "TP-202503-0001/2200/2000/ncc1");
    EXPECT_EQ(shop.text("SELECT concat_ws('/', total, remaining, status) FROM purchase_orders"), "8800/5800/partial");
    // The lot was sent as " L1 " and must still find the stock row of L1: 10 less 2 leaves 8.
    EXPECT_EQ(shop.text("SELECT concat_ws('/', quantity, lot_serial) FROM inventory WHERE lot_serial IS NOT NULL"),
              "8/L1");
    // The goods leave at 500, the cost of lot L1 in stock, and not at the 1,000 credited by the
    // supplier or at an average with the 800 stock without a lot.
    EXPECT_EQ(shop.text("SELECT concat_ws('/', movement_type, quantity, unit_cost, lot_serial) FROM inventory_movements"
                        " WHERE ref_type = 'purchase_return'"),
              "out/2/500/L1");
    auto edited = shop.owner("PUT", "/api/purchase-returns/" + id,
                             purchase_return_body("po1", supplier_line("p1", 5, 900, R"(,"lot_serial":"L1")")));
    ASSERT_EQ(edited.status, 200) << edited.body;
    // The edit replaces the first version instead of adding to it. Five at 900 with 10% VAT make
    // 4,950, taken from the original 11,000: 6,050 in total and 3,050 remaining. Counting on from
    // 8,800 would give 3,850.
    EXPECT_EQ(shop.text("SELECT concat_ws('/', total, remaining, status) FROM purchase_orders"), "6050/3050/partial");
    // The same holds for stock: the two units come back before five leave, so L1 holds 5 and not
    // 3.
    EXPECT_EQ(shop.text("SELECT quantity::text FROM inventory WHERE lot_serial = 'L1'"), "5");
    EXPECT_EQ(shop.owner("DELETE", "/api/purchase-returns/" + id).body, R"({"message":"Đã xoá phiếu trả hàng"})");
    EXPECT_EQ(shop.books(), before);
    // The second delete must be refused; running it again would return the goods and the money
    // twice.
    EXPECT_EQ(shop.owner("DELETE", "/api/purchase-returns/" + id).body,
              error_body("Không tìm thấy phiếu trả hàng NCC"));
}

// Checks both values of the setting against a purchase price of 1,000. With "false" the return
// price must match it, with "true" it may be lower but not higher, and both leave a small
// tolerance around the price.
TEST(PurchaseReturnRoutes, PricesFollowTheOrderUnderEitherSetting) {
    struct Case {
        std::string editable;
        double price;
        int status;
        std::string outcome;  // stored price, or the refusal
    };
    // With "false", 999.6 passes and is stored as sent, while 999.4 is too far off. With "true",
    // 1000.5 is still accepted and 1000.6 refused, although the message shows that price rounded
    // to 1.001. The quotes in the first refusal are written with their JSON escapes because the
    // raw response body is compared.
    const Case cases[] = {
        {"false", 999.6, 200, "999.6"},
        {"false", 999.995, 200, "1000"},
        {"false", 999.4, 400,
         "Dòng 1: giá trả phải bằng giá mua gốc (1.000 ₫) — muốn sửa giá hãy bật \\\"Trả NCC được sửa giá\\\" trong "
         "Cài đặt"},
        {"true", 500, 200, "500"},
        {"true", 1000.5, 200, "1000.5"},
        {"true", 1000.6, 400, "Dòng 1: giá trả (1.001 ₫) không được cao hơn giá mua gốc (1.000 ₫)"},
    };
    for (const auto& c : cases) {
        // A fresh shop for each case keeps an accepted return from using up the order's quantity
        // for the next one.
        ReturnShop shop("pret_prices");
        shop.setting("tra_ncc_cho_sua_gia", c.editable);
        shop.stock("p1", "twh", 10, 1000);
        shop.purchase_order("po1", {{.quantity = 10, .price = 1000}}, 10000);
        auto r =
            shop.owner("POST", "/api/purchase-returns", purchase_return_body("po1", supplier_line("p1", 1, c.price)));
        EXPECT_EQ(r.status, c.status) << c.editable << " " << c.price << r.body;
        if (c.status == 200)
            EXPECT_EQ(shop.text("SELECT cost_price::text FROM purchase_return_items"), c.outcome);
        else
            EXPECT_EQ(r.body, error_body(c.outcome));
    }
}

// A carton of 24 bought at 240,000 beside 6 loose cans at 12,000: a carton
// goes back at the carton's price, never at 24 times the dearer can, and a
// unit the order did not use at the price paid per can times its cans.
TEST(PurchaseReturnRoutes, EachReturnedUnitIsValuedAtWhatTheOrderPaidForIt) {
    struct Case {
        std::string line;
        int status;
        std::string outcome;  // the order's remaining after the return, or the refusal
    };
    // The order is worth 240,000 + 6 × 12,000 = 312,000 with nothing paid, so the outcome of an
    // accepted line is 312,000 less the return: 72,000 after the carton, 240,000 after six cans.
    const Case cases[] = {
        {supplier_line("p1", 1, 240000, R"(,"unit":"thung")"), 200, "72000"},
        {supplier_line("p1", 1, 288000, R"(,"unit":"thung")"), 400,
         "Dòng 1: giá trả (288.000 ₫) không được cao hơn giá mua gốc (240.000 ₫)"},
        {supplier_line("p1", 6, 12000), 200, "240000"},
        // 312,000 for 30 cans: 10,400 a can, 62,400 a six-pack.
        {supplier_line("p1", 1, 62400, R"(,"unit":"loc")"), 200, "249600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ReturnShop shop("pret_unit_value");
        shop.add_unit("p1", "thung", 24);
        shop.add_unit("p1", "loc", 6);
        shop.stock("p1", "twh", 30, 10400);
        // The second line names no unit and so counts in the product's base unit, the single can.
        shop.purchase_order("po1", {{.unit = "thung", .quantity = 1, .price = 240000}, {.quantity = 6, .price = 12000}},
                            312000);
        auto r = shop.owner("POST", "/api/purchase-returns", purchase_return_body("po1", c.line));
        ASSERT_EQ(r.status, c.status) << r.body;
        if (c.status == 200)
            EXPECT_EQ(shop.text("SELECT remaining::text FROM purchase_orders"), c.outcome);
        else
            EXPECT_EQ(r.body, error_body(c.outcome));
    }
    // A second order looks at the same mix through the returnable route, now with 10% VAT on the
    // cans alone: 240,000 + 72,000 × 1.1 = 319,200.
    ReturnShop shop("pret_unit_rows");
    shop.add_unit("p1", "thung", 24);
    shop.stock("p1", "twh", 30, 10400);
    shop.purchase_order(
        "po1", {{.unit = "thung", .quantity = 1, .price = 240000}, {.quantity = 6, .price = 12000, .vat_pct = 10}},
        319200);
    // The outer row sums the product in cartons, (24 + 6) ÷ 24 = 1.25, and shows the carton line's
    // price and VAT. The entries under "units" keep each unit's own quantity, price and VAT, which
    // is why the 10% appears there and not on the outer row.
    EXPECT_EQ(
        shop.owner("GET", "/api/purchase-returns/returnable/po1").body,
        R"({"data":[{"bought":1.25,"cost_price":240000.0,"discount_pct":0.0,"product_id":"p1",)"
        R"("product_name":"Hàng p1","returnable":1.25,"returned":0.0,"unit":"thung","units":[)"
        R"({"bought":1.0,"cost_price":240000.0,"discount_pct":0.0,"returnable":1.0,"returned":0.0,"unit":"thung","vat_pct":0.0},)"
        R"({"bought":6.0,"cost_price":12000.0,"discount_pct":0.0,"returnable":6.0,"returned":0.0,"unit":"cai","vat_pct":10.0}],)"
        R"("vat_pct":0.0}]})");
}

// Sets a real shortage beside a rounding residue. Being 0.01 short of 5 refuses the return, while
// 4.9999999999 counts as 5, since quantities held as floating point may miss a whole number by
// that much.
TEST(PurchaseReturnRoutes, StockShortageIsReadOnTheSavesOwnTransaction) {
    ReturnShop shop("pret_shortage");
    shop.stock("p1", "twh", 4.99, 1000, "L1");
    shop.stock("p2", "twh", 4.9999999999, 1000);
    auto r = shop.owner("POST", "/api/purchase-returns",
                        purchase_return_body("", supplier_line("p1", 5, 1000, R"(,"lot_serial":" L1 ")")));
    EXPECT_EQ(r.status, 400);
    // The message gives the trimmed lot and the quantity in Vietnamese notation, with a decimal
    // comma.
    EXPECT_EQ(r.body, error_body("Tồn kho không đủ để trả NCC: P1 – Hàng p1 lô L1 ở kho Kho thử chỉ còn 4,99 cai, "
                                 "phiếu cần 5 (cộng mọi dòng). Bật 'Cho phép tồn kho âm' trong Cài đặt nếu muốn."));
    // A refused save leaves no trace in the document counters, so the failed attempt uses up no
    // return number.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM doc_counters"), 0);
    // This runs while negative stock is still forbidden; with the setting on, it would pass
    // whatever the tolerance.
    shop.purchase_return(purchase_return_body("", supplier_line("p2", 5, 1000)));
    // Without a stock row the ledger writes one, below zero, when negative stock is allowed.
    shop.setting("allow_negative_stock", "true");
    shop.purchase_return(purchase_return_body("", supplier_line("p1", 5, 1000), "wh2"));
    EXPECT_EQ(shop.text("SELECT quantity::text FROM inventory WHERE warehouse_id = 'wh2'"), "-5");
    EXPECT_EQ(shop.stock_against_ledger(), "");
}

// Under company-wide costing the first line takes its warehouse to zero, so
// the second line's goods leave at the average of what is left: the other
// warehouse's stock alone. A line's cost is read after the lines before it
// are in the stock rows.
TEST(PurchaseReturnRoutes, EachLineLeavesAtTheAverageTheLinesBeforeItLeft) {
    // The return price of 50 differs from both stock costs, so a movement costed from the document
    // instead of the stock would show up at once.
    ReturnShop shop("pret_line_costs");
    shop.stock("p1", "twh", 10, 100);
    shop.stock("p1", "wh2", 10, 300);
    shop.setting("cost_scope", "company");
    shop.purchase_return(purchase_return_body("", supplier_line("p1", 10, 50, R"(,"warehouse_id":"twh")") + "," +
                                                      supplier_line("p1", 10, 50, R"(,"warehouse_id":"wh2")")));
    // The first line leaves at (10 × 100 + 10 × 300) ÷ 20 = 200. With twh then at zero, what is
    // left is wh2's 10 at 300. Reading both costs before moving any stock would give 200 twice.
    EXPECT_EQ(shop.text("SELECT string_agg(concat_ws('/', warehouse_id, quantity, unit_cost), ' ' ORDER BY"
                        " warehouse_id) FROM inventory_movements WHERE ref_type = 'purchase_return'"),
              "twh/10/200 wh2/10/300");
}

// Covers how a return is spread over the warehouses an order was received into, and the limits on
// its quantity and products.
TEST(PurchaseReturnRoutes, AnOrderReturnTakesOnlyWhatIsReturnableAndInStock) {
    ReturnShop shop("pret_order_checks");
    shop.stock("p1", "twh", 3, 1000);
    shop.stock("p1", "wh2", 10, 1000);
    shop.purchase_order(
        "po1", {{.quantity = 4, .price = 1000, .warehouse = "twh"}, {.quantity = 6, .price = 1000, .warehouse = "wh2"}},
        10000);
    // The line names no warehouse of its own, so the split has to be worked out from the order's
    // lines and the stock at hand.
    shop.purchase_return(purchase_return_body("po1", supplier_line("p1", 7, 1000)));
    // twh held only 3 of its 4: the rest came from wh2.
    EXPECT_EQ(shop.text("SELECT string_agg(warehouse_id || '/' || quantity, ' ' ORDER BY warehouse_id)"
                        " FROM inventory_movements WHERE ref_type = 'purchase_return'"),
              "twh/3 wh2/4");
    // With 7 of 10 returned, 3 are left, and 3.002 is refused for an excess of 0.002. Stock is not
    // the reason: wh2 still holds 10 - 4 = 6, so the quantity bought is the limit being tested.
    auto over =
        shop.owner("POST", "/api/purchase-returns", purchase_return_body("po1", supplier_line("p1", 3.002, 1000)));
    EXPECT_EQ(over.body, error_body("Trả vượt số đã mua: P1 – Hàng p1 đã mua 10 cai, đã trả 7, phiếu này trả 3,002 "
                                    "(cộng mọi dòng) — chỉ còn trả được 3."));
    // p2 exists in the shop but was never on po1, which is refused separately from returning too
    // many.
    auto other = shop.owner("POST", "/api/purchase-returns", purchase_return_body("po1", supplier_line("p2", 1, 1000)));
    EXPECT_EQ(other.body, error_body("Mặt hàng P2 – Hàng p2 không có trong đơn mua gốc"));
    // Both order lines use the same unit at the same price, so they merge into one entry of 10
    // whichever warehouse they went to.
    auto r = shop.owner("GET", "/api/purchase-returns/returnable/po1");
    EXPECT_EQ(r.body,
              R"({"data":[{"bought":10.0,"cost_price":1000.0,"discount_pct":0.0,"product_id":"p1",)"
              R"("product_name":"Hàng p1","returnable":3.0,"returned":7.0,"unit":"cai","units":[{"bought":10.0,)"
              R"("cost_price":1000.0,"discount_pct":0.0,"returnable":3.0,"returned":7.0,"unit":"cai","vat_pct":0.0}],)"
              R"("vat_pct":0.0}]})");
}

// An edit first has to undo the old lines, and a quantity of 2 without a unit does not say how
// many base units to put back. The save refuses and tells the user to delete the return and enter
// it again.
TEST(PurchaseReturnRoutes, AnEditOfALegacyReturnWithoutUnitsIsRefused) {
    ReturnShop shop("pret_legacy");
    shop.stock("p1", "twh", 10, 1000);
    const auto id = shop.purchase_return(purchase_return_body("", supplier_line("p1", 2, 1000)));
    // A unit of blanks counts as no unit at all, so a check for null alone would miss this row.
    shop.exec("UPDATE purchase_return_items SET unit = ' '");
    // The number is read back because the refusal quotes it.
    const auto no = shop.text("SELECT return_no FROM purchase_returns");
    auto r = shop.owner("PUT", "/api/purchase-returns/" + id, purchase_return_body("", supplier_line("p1", 1, 1000)));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body,
              error_body("Phiếu " + no +
                         " lập ở bản cũ: không xác định được đơn vị tính của dòng P1 – Hàng p1 "
                         "(SL 2) (phiếu có nhiều dòng cùng mặt hàng nhưng khác đơn vị). Sửa phiếu này có thể làm "
                         "lệch tồn kho nên bị chặn — hãy xoá phiếu rồi lập lại với đúng đơn vị."));
    // A line that does not decode fails in the handler, before the save looks at the stored
    // return, so the answer is the decoding error and not the refusal above.
    auto bad =
        shop.owner("PUT", "/api/purchase-returns/" + id, R"({"warehouse_id":"twh","items":[["p1",null,1,1000,null]]})");
    EXPECT_EQ(bad.status, 400);
    // rfind with position 0 tests for a prefix; what follows it is the decoder's own wording,
    // which the test leaves open.
    EXPECT_EQ(bad.body.rfind(R"({"error":"Dữ liệu phiếu trả không hợp lệ: )", 0), 0u) << bad.body;
}

// Reads one return without an order through both the list and the detail route, after its stored
// unit has been wiped.
TEST(PurchaseReturnRoutes, ListAndDetail) {
    ReturnShop shop("pret_lists");
    shop.add_unit("p1", "loc", 12);
    shop.stock("p1", "twh", 500, 1000);
    const auto a = shop.purchase_return(purchase_return_body("", supplier_line("p1", 10, 1000, R"(,"unit":"loc")")));
    // With the unit gone, the detail can recover it from the stock movement: 120 ÷ 10 = 12 base
    // units per unit, which is the factor given to "loc" above.
    shop.exec("UPDATE purchase_return_items SET unit = NULL");
    auto list = parse(shop.owner("GET", "/api/purchase-returns?limit=-1"));
    // A negative limit is held at 0 instead of failing: the page is empty, but the total still
    // counts the one return.
    EXPECT_EQ(list.at("limit").as_int64(), 0);
    EXPECT_EQ(list.at("total").as_int64(), 1);
    EXPECT_TRUE(list.at("data").as_array().empty());
    // The search term is the supplier's id. Without an order the row answers an empty order id but
    // a null order number, and its items stay null because the list does not load lines.
    auto row = parse(shop.owner("GET", "/api/purchase-returns?search=ncc1")).at("data").at(0);
    EXPECT_EQ(str(row, "purchase_order_id"), "");
    EXPECT_TRUE(row.at("purchase_order_no").is_null());
    EXPECT_TRUE(row.at("items").is_null());
    auto detail = parse(shop.owner("GET", "/api/purchase-returns/" + a)).at("data");
    const auto& line = detail.at("items").at(0);
    EXPECT_EQ(str(line, "unit"), "loc");  // 120 base units moved for 10 on the line
    EXPECT_EQ(str(line, "warehouse_id"), "twh");
    EXPECT_EQ(shop.owner("GET", "/api/purchase-returns/ghost").body, error_body("Không tìm thấy phiếu trả hàng NCC"));
}

}  // namespace
}  // namespace mervane::purchase_returns
