// Customer returns through the whole router: what a save checks and in which
// order, what it writes, and that edit and delete undo it exactly.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "tests/support/return_fixture.hpp"

namespace mervane::sale_returns {
namespace {

using namespace mervane::returns::test;

using mervane::test::error_body;

// The order is 5 x 55,000 = 275,000, less 10 % 247,500, plus 8 % VAT 267,300. The line sends
// neither discount nor VAT; the return takes both from the order.
TEST(SaleReturnRoutes, AReturnAgainstItsOrderCutsTotalRevenueAndVatAndBooksAtTheSaleCost) {
    ReturnShop shop("sret_basic");
    // 2 at 55,000 with 10 % discount and 8 % VAT: a 110,000, d 11,000, v 7,920.
    shop.sale_order("so1", {{.quantity = 5, .price = 55000, .discount_pct = 10, .vat_pct = 8, .cost = 30000}}, 267300,
                    0, 247500);
    const auto id = shop.sale_return(sale_return_body("so1", return_line("p1", 2, 55000, R"(,"unit":"cai")")));
    // 110,000 - 11,000 gives the revenue cut of 99,000, and with 7,920 VAT the total of 106,920.
    EXPECT_EQ(shop.text("SELECT concat_ws('/', return_no, total, revenue_cut, ky_tra, customer_id) FROM sale_returns"),
              "TH-202503-0001/106920/99000/t/kh1");
    // Each figure falls by its own share: 267,300 - 106,920, 247,500 - 99,000 and 19,800 - 7,920.
    // Nothing was paid, so what remains equals the new total.
    EXPECT_EQ(shop.text("SELECT concat_ws('/', total, revenue, vat_total, remaining, status) FROM sale_orders"),
              "160380/148500/11880/160380/pending");
    EXPECT_EQ(shop.text("SELECT concat_ws('/', warehouse_id, movement_type, quantity, unit_cost, ref_id)"
                        " FROM inventory_movements"),
              "twh/in/2/30000/" + id);
    // The stored line keeps price and amount before discount, and a VAT of 0 as none was sent. The
    // order's terms show in the header's total, so adding up the lines does not give it.
    EXPECT_EQ(
        shop.text("SELECT concat_ws('/', quantity, unit_price, line_total, vat_pct, unit) FROM sale_return_items"),
        "2/55000/110000/0/cai");
}

// What remains is the new total less what was paid, held at 0: after 300 back from 1000 paid in
// full, 700 - 1000 shows as 0. The status cannot be read from that 0 alone, since an order
// returned whole without a payment also ends there and stays pending.
TEST(SaleReturnRoutes, TheOrderStatusBecomesPaidOnlyWhenMoneyWasCollected) {
    struct Case {
        double total, paid, returned;
        std::string expected;
    };
    const Case cases[] = {
        {1000, 0, 1000, "0/0/pending"},       // nothing collected: never 'paid'
        {1000, 500, 500, "500/0/paid"},       // what is left was paid
        {1000, 500, 100, "900/400/partial"},  // still owing
        {1000, 1000, 300, "700/0/paid"},      // paid in full stays paid, no credit
        {500, 0, 1000, "0/0/pending"},        // a return never takes more than the order is worth
    };
    for (const auto& c : cases) {
        ReturnShop shop("sret_status");
        // The total is passed apart from the lines, which come to 1000. That lets the last case
        // return goods worth 1000 on an order worth 500 and see its total stop at 0.
        shop.sale_order("so1", {{.quantity = 10, .price = 100}}, c.total, c.paid);
        shop.sale_return(sale_return_body("so1", return_line("p1", c.returned / 100, 100)));
        EXPECT_EQ(shop.text("SELECT concat_ws('/', total, remaining, status) FROM sale_orders"), c.expected)
            << c.total << " " << c.paid << " " << c.returned;
    }
}

// Products are checked by id, not in the order of the request: p1 before pa before pb, as a digit
// sorts before a letter. The first product that fails gives the answer, so the same lines get the
// same refusal however they are arranged.
TEST(SaleReturnRoutes, ChecksAgainstTheOrderRunProductByProductInByteOrder) {
    ReturnShop shop("sret_order_checks");
    shop.add_product("pa", "cai");
    shop.add_product("pb", "cai");
    shop.add_unit("p1", "thung", 24);
    shop.sale_order(
        "so1", {{.product = "pa", .quantity = 3, .price = 100}, {.product = "p1", .quantity = 10, .price = 100}}, 1300);
    // One pa is back before the cases run, so 2 of its 3 are left: asking for 3 fails on pa,
    // asking for 1 gets past it to pb.
    shop.sale_return(sale_return_body("so1", return_line("pa", 1, 100)));
    struct Case {
        std::string lines;
        int status;
        std::string error;
    };
    // One thung is 24 cai, more than the 10 sold, so it fails on quantity before price matters. A
    // price may pass the order's by up to 0.5: 100.51 is refused here, 100.5 is saved below. The
    // message rounds it to 101 and repeats the unit just as it was sent, spaces included.
    const Case cases[] = {
        // pb is first in the request, but pa sorts first and fails first.
        {return_line("pb", 1, 100) + "," + return_line("pa", 3, 100), 400,
         "Trả vượt số đã bán: PA – Hàng pa đã bán 3 cai, đã trả 1, phiếu này trả 3 (cộng mọi dòng) — chỉ còn trả được "
         "2."},
        {return_line("pb", 1, 100) + "," + return_line("pa", 1, 100), 400,
         "Mặt hàng PB – Hàng pb không có trong đơn bán gốc"},
        // Lines of one product add up, in base units: 6 + 4.002 > 10 + 0.001.
        {return_line("p1", 6, 100) + "," + return_line("p1", 4.002, 100), 400,
         "Trả vượt số đã bán: P1 – Hàng p1 đã bán 10 cai, đã trả 0, phiếu này trả 10,002 (cộng mọi dòng) — chỉ còn trả "
         "được 10."},
        {return_line("p1", 1, 100, R"(,"unit":"thung")"), 400,
         "Trả vượt số đã bán: P1 – Hàng p1 đã bán 10 cai, đã trả 0, phiếu này trả 24 (cộng mọi dòng) — chỉ còn trả "
         "được 10."},
        {return_line("p1", 1, 100.51), 400, "Giá trả (101) không được vượt giá bán gốc (100)"},
        {return_line("p1", 1, 100.51, R"(,"unit":" cai ")"), 400,
         "Giá trả (101) không được vượt giá bán gốc (100/ cai )"},
    };
    const std::string before = shop.books();
    for (const auto& c : cases) {
        auto r = shop.post_sale_return(sale_return_body("so1", c.lines));
        EXPECT_EQ(r.status, c.status) << c.lines;
        EXPECT_EQ(r.body, error_body(c.error)) << c.lines;
    }
    EXPECT_EQ(shop.books(), before);
    // Exactly what is left passes; a refused save used no number.
    const auto id = shop.sale_return(
        sale_return_body("so1", return_line("p1", 9.5, 100.5) + "," + return_line("p1", 0.5, 100.004)));
    // 0001 went to the pa return above; the six refusals in between left no gap.
    EXPECT_EQ(shop.text("SELECT return_no FROM sale_returns WHERE id = '" + id + "'"), "TH-202503-0002");
    // 100.5 stays (0.5 is not within 0.01), 100.004 snaps to the order's 100.
    EXPECT_EQ(shop.text("SELECT string_agg(unit_price::text, ',' ORDER BY quantity) FROM sale_return_items"
                        " WHERE sale_return_id = '" +
                        id + "'"),
              "100,100.5");
}

// Returnable figures come at two levels. The product's row counts everything in the first unit
// sold, while each entry under units counts what was sold and given back in that unit alone, so
// the two need not add up.
TEST(SaleReturnRoutes, ReturnableFiguresComePerUnitTheOrderUsed) {
    ReturnShop shop("sret_returnable");
    shop.add_unit("p1", "thung", 24);
    shop.add_unit("p2", "thung", 24);
    // p1: 1 carton then 5 cans; p2: 2 cartons (one unit: figures as stored).
    shop.sale_order("so1",
                    {{.unit = "thung", .quantity = 1, .price = 240000, .lot = " L1 "},
                     {.quantity = 5, .price = 11000, .discount_pct = 5, .vat_pct = 8, .lot = "L1"},
                     {.product = "p2", .unit = "thung", .quantity = 2, .price = 48000, .lot = "  "}},
                    600000);
    // 12 cans at 2000, the carton's 48,000 / 24. In the product's first unit that is 12 / 24 = 0.5
    // returned and 1.5 left.
    shop.sale_return(sale_return_body("so1", return_line("p2", 12, 2000)));
    auto r = shop.owner("GET", "/api/sale-returns/returnable/so1");
    ASSERT_EQ(r.status, 200) << r.body;
    // p1: sold (24 + 5) / 24 cartons in its first unit, at the carton's own
    // price and terms; each unit its own row. p2 gave back 12 cans: half a
    // carton of the product, none in cartons.
    EXPECT_EQ(
        r.body,
        R"({"data":[{"discount_pct":0.0,"lots":["L1"],"product_id":"p1","product_name":"Hàng p1",)"
        R"("returnable":1.2083333333333333,"returned":0.0,"sold":1.2083333333333333,"track_lot":false,)"
        R"("unit":"thung","unit_price":240000.0,"units":[)"
        R"({"discount_pct":0.0,"returnable":1.0,"returned":0.0,"sold":1.0,"unit":"thung","unit_price":240000.0,"vat_pct":0.0},)"
        R"({"discount_pct":5.0,"returnable":5.0,"returned":0.0,"sold":5.0,"unit":"cai","unit_price":11000.0,"vat_pct":8.0}],)"
        R"("vat_pct":0.0},)"
        R"({"discount_pct":0.0,"lots":[],"product_id":"p2","product_name":"Hàng p2","returnable":1.5,)"
        R"("returned":0.5,"sold":2.0,"track_lot":false,"unit":"thung","unit_price":48000.0,"units":[)"
        R"({"discount_pct":0.0,"returnable":1.5,"returned":0.0,"sold":2.0,"unit":"thung","unit_price":48000.0,"vat_pct":0.0}],)"
        R"("vat_pct":0.0}]})");
    // An order that does not exist gives the owner an empty list, not an error.
    EXPECT_EQ(shop.owner("GET", "/api/sale-returns/returnable/nothing").body, R"({"data":[]})");
    // What a unit gave back is its own: a carton back leaves no carton, and the cans the product still has.
    shop.sale_return(sale_return_body("so1", return_line("p1", 1, 240000, R"(,"unit":"thung")")));
    const auto after = shop.owner("GET", "/api/sale-returns/returnable/so1").body;
    EXPECT_NE(after.find(R"("units":[{"discount_pct":0.0,"returnable":0.0,"returned":1.0,"sold":1.0,"unit":"thung",)"
                         R"("unit_price":240000.0,"vat_pct":0.0},{"discount_pct":5.0,"returnable":5.0,"returned":0.0,)"
                         R"("sold":5.0,"unit":"cai","unit_price":11000.0,"vat_pct":8.0}])"),
              std::string::npos)
        << after;
}

// A unit the order sold in is capped at its own price and takes its own discount. A unit it did
// not sell in is valued from the average of the goods sold.
TEST(SaleReturnRoutes, EachReturnedUnitIsValuedAndCappedAtWhatTheOrderTookForIt) {
    struct Case {
        std::string line;
        int status;
        std::string outcome;  // the return's total, or the refusal
    };
    // 360,000 is 24 x 15,000, the cans' price for a carton, and is refused because the carton
    // itself went for 340,000. Six cans come to 90,000 less their 10 %, so 81,000; the carton line
    // had no discount and returns its full price.
    const Case cases[] = {
        {return_line("p1", 1, 360000, R"(,"unit":"thung")"), 400,
         "Giá trả (360000) không được vượt giá bán gốc (340000/thung)"},
        {return_line("p1", 1, 340000, R"(,"unit":"thung")"), 200, "340000"},
        {return_line("p1", 6, 15000), 200, "81000"},
        {return_line("p1", 6, 15001, R"(,"unit":"cai")"), 400,
         "Giá trả (15001) không được vượt giá bán gốc (15000/cai)"},
        // 430,000 of goods for 30 cans: 14,333.33 a can, 86,000 a six-pack, less 10 %.
        {return_line("p1", 1, 86000, R"(,"unit":"loc")"), 200, "77400"},
        {return_line("p1", 1, 86001, R"(,"unit":"loc")"), 400,
         "Giá trả (86001) không được vượt giá bán gốc (86000/loc)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ReturnShop shop("sret_unit_value");
        shop.add_unit("p1", "thung", 24);
        shop.add_unit("p1", "loc", 6);
        // 340,000 for the carton and 81,000 for the discounted cans make the 421,000, paid in
        // full.
        shop.sale_order(
            "so1",
            {{.unit = "thung", .quantity = 1, .price = 340000}, {.quantity = 6, .price = 15000, .discount_pct = 10}},
            421000, 421000);
        auto r = shop.post_sale_return(sale_return_body("so1", c.line));
        ASSERT_EQ(r.status, c.status) << r.body;
        if (c.status == 200)
            EXPECT_EQ(shop.text("SELECT total::text FROM sale_returns"), c.outcome);
        else
            EXPECT_EQ(r.body, error_body(c.outcome));
    }
}

// Goods go back to the warehouses they were sold from, none getting more than it sold: 10 pieces
// fill the 6 of twh, and the other 4 go to wh2. A lot on the line changes which warehouse comes
// first, not how much each can take.
TEST(SaleReturnRoutes, ALineSpreadsOverTheOrdersWarehousesInLineOrder) {
    ReturnShop shop("sret_split");
    shop.sale_order("so1",
                    {{.quantity = 6, .price = 100, .warehouse = "twh"},
                     {.quantity = 6, .price = 100, .warehouse = "wh2", .lot = "L2"}},
                    1200);
    struct Case {
        std::string lines;
        std::string movements;
    };
    const Case cases[] = {
        {return_line("p1", 10, 100), "twh/6 wh2/4"},
        // Two lines share one taken map: the second gets what the first left.
        {return_line("p1", 5, 100) + "," + return_line("p1", 5, 100), "twh/1 twh/5 wh2/4"},
        // A lot the order sold from wh2 puts wh2 first: it gives all it has.
        {return_line("p1", 8, 100, R"(,"lot_serial":" L2 ")"), "twh/2 wh2/6"},
    };
    for (const auto& c : cases) {
        const auto id = shop.sale_return(sale_return_body("so1", c.lines));
        // Sorted by warehouse and quantity, not as written: in the second case twh/5 belongs to
        // the first line, twh/1 and wh2/4 to the second.
        EXPECT_EQ(shop.text("SELECT string_agg(warehouse_id || '/' || quantity, ' ' ORDER BY warehouse_id, quantity)"
                            " FROM inventory_movements WHERE ref_id = '" +
                            id + "'"),
                  c.movements)
            << c.lines;
        // Each case needs the full 12 pieces free again, so its return is deleted before the next.
        EXPECT_EQ(shop.owner("DELETE", "/api/sale-returns/" + id).status, 200);
    }
}

// The order is 30 x 1000 less 10 %, 27,000, plus 10 % VAT, 29,700, of which 10,000 is paid. Goods
// come back at the sale's cost of 650, which differs from both stock costs, so an average that is
// not undone exactly would show in the books.
TEST(SaleReturnRoutes, CreateEditDeleteLeavesStockCostsAndTheOrderAsBefore) {
    ReturnShop shop("sret_round_trip");
    shop.add_unit("p1", "thung", 12);
    shop.stock("p1", "twh", 40, 500);
    shop.stock("p1", "twh", 3, 700, "L1");
    shop.sale_order("so1",
                    {{.quantity = 30, .price = 1000, .discount_pct = 10, .vat_pct = 10, .cost = 650, .lot = "L1"}},
                    29700, 10000, 27000);
    const std::string before = shop.books();
    // A padded lot and a blank one: the first is L1's cell, the second no lot.
    const auto id =
        shop.sale_return(sale_return_body("so1", return_line("p1", 1, 12000, R"(,"unit":"thung","lot_serial":" L1 ")") +
                                                     "," + return_line("p1", 3, 1000, R"(,"lot_serial":"  ")")));
    EXPECT_EQ(shop.text("SELECT string_agg(concat_ws('/', warehouse_id, COALESCE(lot_serial, '-'), quantity), ' '"
                        " ORDER BY quantity) FROM inventory_movements WHERE ref_type = 'sale_return'"),
              "twh/-/3 twh/L1/12");
    // Untrimmed, the two lot texts would have opened stock cells of their own beside L1 and the
    // cell without a lot.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM inventory WHERE lot_serial IS NOT NULL AND lot_serial <> 'L1'"), 0);
    // 3 at 700 and 12 at 650 make 9,900, over 15 pieces 660.
    EXPECT_EQ(
        shop.text(
            "SELECT concat_ws('/', quantity, round(avg_cost::numeric, 4)) FROM inventory WHERE lot_serial = 'L1'"),
        "15/660.0000");
    // The edit sends this stamp back as expected_updated_at; it has to match the stored one, or
    // the save is refused as stale.
    const auto stamp = shop.text("SELECT updated_at::text FROM sale_returns");
    auto edited = shop.owner("PUT", "/api/sale-returns/" + id,
                             fmt::format(R"({{"expected_updated_at":{},"sale_order_id":"so1","warehouse_id":"twh",)"
                                         R"("items":[{}]}})",
                                         stamp, return_line("p1", 2, 1000, R"(,"lot_serial":"L1 ")")));
    ASSERT_EQ(edited.status, 200) << edited.body;
    EXPECT_EQ(edited.body, fmt::format(R"({{"data":{{"id":"{}","return_no":"TH-202503-0001"}}}})", id));
    // The edit replaces the first return: 2 x 1000 less 10 % cuts revenue by 1,800 and VAT by 180,
    // counted from the original 29,700. 27,720 less the 10,000 paid leaves 17,720.
    EXPECT_EQ(shop.text("SELECT concat_ws('/', total, revenue, vat_total, remaining, status) FROM sale_orders"),
              "27720/25200/2520/17720/partial");
    // The 12 pieces are out again and 2 are in: 3 x 700 + 2 x 650 = 3,400, over 5 pieces 680.
    EXPECT_EQ(
        shop.text(
            "SELECT concat_ws('/', quantity, round(avg_cost::numeric, 4)) FROM inventory WHERE lot_serial = 'L1'"),
        "5/680.0000");
    // The stamp must grow with each save. If it stayed equal, a second editor holding the old one
    // would not be noticed.
    EXPECT_GT(std::stoll(shop.text("SELECT updated_at::text FROM sale_returns")), std::stoll(stamp));
    EXPECT_EQ(shop.owner("DELETE", "/api/sale-returns/" + id).body, R"({"message":"Đã xoá phiếu trả hàng"})");
    // Taking 2 x 650 out of 3,400 leaves 2,100 for 3 pieces, the 700 that L1 began with.
    EXPECT_EQ(shop.books(), before);
    auto again = shop.owner("DELETE", "/api/sale-returns/" + id);
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(again.body, error_body("Không tìm thấy phiếu trả hàng"));
}

// Each refusal has to come before anything is written, a document number included. Lines are
// counted from 1 in the messages, and the good first line in the second case shows that the number
// belongs to the line that failed.
TEST(SaleReturnRoutes, BadInputIsRefusedWithItsTextAndWritesNothing) {
    ReturnShop shop("sret_bad_input");
    shop.sale_order("so1", {{.quantity = 10, .price = 100}}, 1000);
    // Puts cai among the units that must be whole, which is what refuses 2.5 below.
    shop.exec("INSERT INTO units_must_round (id, unit_name, created_at) VALUES ('r1', 'cai', 0)");
    struct Case {
        std::string body;
        int status;
        std::string error;  // the JSON error text, or the plain refusal
    };
    // Left open after the items key, so that each case adds its own array and the closing brace.
    const std::string head =
        fmt::format(R"({{"return_date":{},"sale_order_id":"so1","warehouse_id":"twh","items":)", kSaleDay);
    // Wrong values get a 400, while a product, warehouse or order that does not exist gets a 404.
    // An order id of blanks counts as no order, and the return then needs a customer.
    const Case cases[] = {
        {head + "[]}", 400, "Phiếu trả phải có ít nhất một dòng hàng"},
        {head + "[" + return_line("p1", 1, 100) + "," + return_line("p1", 0, 100) + "]}", 400,
         "Dòng 2: số lượng trả phải lớn hơn 0"},
        {head + "[" + return_line("p1", -1, 100) + "]}", 400, "Dòng 1: số lượng trả phải lớn hơn 0"},
        {head + "[" + return_line("p1", 1, -1) + "]}", 400, "Dòng 1: đơn giá trả không được âm"},
        {head + "[" + return_line("p1", 1, 100, R"(,"vat_pct":100.5)") + "]}", 400, "Dòng 1: %VAT phải từ 0 đến 100"},
        {head + "[" + return_line("p1", 2.5, 100) + "]}", 400,
         "Số lượng quy về đơn vị cơ sở 'cai' bị lẻ (2,5) — đơn vị này bắt buộc làm tròn"},
        {head + "[" + return_line("ghost", 1, 100) + "]}", 404, "Dòng 1: mặt hàng không tồn tại"},
        {head + "[" + return_line("p1", 1, 100, R"(,"unit":"hop")") + "]}", 400,
         "Dòng 1: đơn vị 'hop' không thuộc mặt hàng P1"},
        {head + "[" + return_line("p1", 1, 100, R"(,"warehouse_id":"nowhere")") + "]}", 404,
         "Dòng 1: kho không tồn tại"},
        {sale_return_body("ghost", return_line("p1", 1, 100)), 404, "Không tìm thấy đơn bán gốc"},
        {R"({"sale_order_id":"  ","warehouse_id":"twh","items":[)" + return_line("p1", 1, 100) + "]}", 400,
         "Chọn khách hàng khi trả hàng không theo đơn"},
    };
    // No return has been saved yet, so a refused save that took a number would add a row to
    // doc_counters and change this text.
    const std::string before = shop.books() + shop.text("SELECT COUNT(*)::text FROM doc_counters");
    for (const auto& c : cases) {
        auto r = shop.post_sale_return(c.body);
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_EQ(r.body, error_body(c.error)) << c.body;
    }
    // The typed reader answers in plain text before the save runs.
    auto typed = shop.post_sale_return(head + R"([{"product_id":"p1","quantity":"2","unit_price":1}]})");
    EXPECT_EQ(typed.status, 422);
    EXPECT_EQ(typed.body.rfind("Failed to deserialize the JSON body into the target type: items[0].quantity: ", 0), 0u)
        << typed.body;
    // A create refuses a repeated field, where an edit takes the last one.
    auto twice = shop.post_sale_return(R"({"warehouse_id":"twh","warehouse_id":"twh","items":[]})");
    EXPECT_EQ(twice.status, 422) << twice.body;
    // A missing warehouse_id is a 422 here; on an edit the same gap is a 400 with its own wording.
    EXPECT_EQ(shop.post_sale_return(R"({"items":[]})").status, 422);
    // The empty items would be a 400, so the 415 shows that the content type is looked at before
    // the lines.
    auto plain = shop.api.send(
        "POST", "/api/sale-returns", head + "[]}",
        {{"content-type", "text/plain"}, {"authorization", "Bearer " + shop.api.token_for("own", "own", "owner")}});
    EXPECT_EQ(plain.status, 415);
    // Closes March 2025, the month of these returns. It comes last because the cases above need
    // the month open; the body sent next has nothing else wrong with it.
    shop.exec("INSERT INTO period_locks (id, period_year, period_month, locked_at) VALUES ('pl1', 2025, 3, 0)");
    auto closed = shop.post_sale_return(sale_return_body("so1", return_line("p1", 1, 100)));
    EXPECT_EQ(closed.status, 400);
    EXPECT_NE(closed.body.find("03/2025"), std::string::npos) << closed.body;
    EXPECT_EQ(shop.books() + shop.text("SELECT COUNT(*)::text FROM doc_counters"), before);
}

// An edit may change the lines but not the order the return belongs to. Its body goes through a
// looser reader than a create's, and expected_updated_at is taken from it separately.
TEST(SaleReturnRoutes, AnEditIsReadLooselyAndRefusedWhenStaleOrMoved) {
    ReturnShop shop("sret_edit_refusals");
    shop.sale_order("so1", {{.quantity = 10, .price = 100}}, 1000);
    // so2 really exists and sold the same goods, so the refusal below is about changing the order,
    // not about one that cannot be found.
    shop.sale_order("so2", {{.quantity = 10, .price = 100}}, 1000);
    const auto id = shop.sale_return(sale_return_body("so1", return_line("p1", 1, 100)));
    const auto no = shop.text("SELECT return_no FROM sale_returns");
    struct Case {
        std::string target, body;
        int status;
        std::string error;
    };
    // Leaving sale_order_id out counts as changing it, just as naming so2 does. The number 5 is a
    // valid stamp that does not match, hence the 409.
    const Case cases[] = {
        {id, R"({"sale_order_id":"so1","items":[]})", 400,
         "Dữ liệu phiếu trả không hợp lệ: missing field `warehouse_id`"},
        {id, sale_return_body("so2", return_line("p1", 1, 100)), 400,
         "Không đổi được đơn bán gốc của phiếu trả — hãy xoá phiếu rồi lập phiếu mới."},
        {id, R"({"warehouse_id":"twh","items":[)" + return_line("p1", 1, 100) + "]}", 400,
         "Không đổi được đơn bán gốc của phiếu trả — hãy xoá phiếu rồi lập phiếu mới."},
        {id,
         R"({"expected_updated_at":5,"sale_order_id":"so1","warehouse_id":"twh","items":[)" +
             return_line("p1", 1, 100) + "]}",
         409, "Phiếu " + no + " đã được người khác sửa — tải lại phiếu rồi sửa lại."},
        {"ghost", sale_return_body("so1", return_line("p1", 1, 100)), 404, "Không tìm thấy phiếu trả hàng"},
    };
    const std::string before = shop.books();
    for (const auto& c : cases) {
        auto r = shop.owner("PUT", "/api/sale-returns/" + c.target, c.body);
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_EQ(r.body, error_body(c.error)) << c.body;
    }
    EXPECT_EQ(shop.books(), before);
    // Duplicate keys on an edit: the last one counts; a text stamp is no stamp.
    auto r =
        shop.owner("PUT", "/api/sale-returns/" + id,
                   R"({"expected_updated_at":"5","sale_order_id":"so1","warehouse_id":"nowhere","warehouse_id":"twh",)"
                   R"("items":[)" +
                       return_line("p1", 3, 100) + "]}");
    EXPECT_EQ(r.status, 200) << r.body;
    // 1000 - 300, not 900 - 300: the edit first gives back the 100 of the old line. The number 5
    // was a conflict above; as text it is ignored and the save goes on without a stamp check.
    EXPECT_EQ(shop.text("SELECT concat_ws('/', total, remaining) FROM sale_orders WHERE id = 'so1'"), "700/700");
}

// Deleting a return takes its goods out of stock again, which fails if they are gone. The return
// brought in 4 and a disposal took 4, so the delete would leave -4; it is a conflict until the
// shop allows negative stock.
TEST(SaleReturnRoutes, DeletingAReturnWhoseGoodsWereSoldAgainIsAConflict) {
    ReturnShop shop("sret_delete_sold");
    shop.sale_order("so1", {{.quantity = 10, .price = 100}}, 1000);
    const auto id = shop.sale_return(sale_return_body("so1", return_line("p1", 4, 100)));
    // The disposal is written by hand, so movement and stock figure are both changed to keep them
    // in step.
    shop.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost,"
              " ref_type, ref_id, created_at) VALUES ('out1', 'p1', 'twh', 'out', 4, 600, 'disposal', 'x1', 5)");
    shop.exec("UPDATE inventory SET quantity = quantity - 4");
    auto r = shop.owner("DELETE", "/api/sale-returns/" + id);
    EXPECT_EQ(r.status, 409) << r.body;
    EXPECT_NE(r.body.find("xoá phiếu khách trả hàng"), std::string::npos) << r.body;
    shop.setting("allow_negative_stock", "true");
    EXPECT_EQ(shop.owner("DELETE", "/api/sale-returns/" + id).status, 200);
    // The delete that went through gives the order its 400 back: 600 + 400 = 1000.
    EXPECT_EQ(shop.text("SELECT concat_ws('/', total, remaining, status) FROM sale_orders"), "1000/1000/pending");
}

TEST(SaleReturnRoutes, ListsPageSearchAndSortAndTheDetailShowsLineUnitsAndWarehouses) {
    ReturnShop shop("sret_lists");
    shop.add_unit("p1", "thung", 12);
    shop.sale_order("so1", {{.quantity = 100, .price = 100}}, 10000);
    // a is tied to so1 and has no note; b has no order, another customer and a note. Each search
    // and sort below can thus tell the two apart.
    const auto a = shop.sale_return(sale_return_body("so1", return_line("p1", 2, 1200, R"(,"unit":"thung")")));
    const auto b = shop.sale_return(R"({"customer_id":"kh2","warehouse_id":"wh2","note":"Trả hàng lỗi","items":[)" +
                                    return_line("p1", 1, 100, R"(,"vat_pct":10)") + "]}");
    // The line without a stored unit tells its unit from its movements.
    shop.exec("UPDATE sale_return_items SET unit = '  ' WHERE sale_return_id = '" + a + "'");
    struct Case {
        std::string query;
        std::string ids;
        std::int64_t total, page, limit;
    };
    // A page below 1 becomes 1, and the limit is held between 0 and 100. Search trims, ignores
    // accents and case, and looks at notes and order numbers. Descending needs desc in small
    // letters; DESC sorts upwards. Both date bounds lie an hour past kSaleDay and still find a,
    // while b was sent without a return_date.
    const Case cases[] = {
        {"", b + "," + a, 2, 1, 20},
        {"?limit=-5&page=-3", "", 2, 1, 0},
        {"?limit=500", b + "," + a, 2, 1, 100},
        {"?limit=1&page=2", a, 2, 2, 1},
        {"?search=%20tra%20hang%20", b, 1, 1, 20},
        {"?search=bh-so1", a, 1, 1, 20},
        {"?sort_by=customer_name&sort_dir=desc", b + "," + a, 2, 1, 20},
        {"?sort_by=customer_name&sort_dir=DESC", a + "," + b, 2, 1, 20},
        {fmt::format("?from_date={}&to_date={}", kSaleDay + 3600, kSaleDay + 3600), a, 1, 1, 20},
    };
    for (const auto& c : cases) {
        auto r = shop.owner("GET", "/api/sale-returns" + c.query);
        ASSERT_EQ(r.status, 200) << c.query << r.body;
        const auto v = parse(r);
        std::string ids;
        for (const auto& row : v.at("data").as_array()) {
            ids += (ids.empty() ? "" : ",") + str(row, "id");
            // List rows carry no lines; those come with the detail.
            EXPECT_TRUE(row.at("items").is_null());
        }
        EXPECT_EQ(ids, c.ids) << c.query;
        EXPECT_EQ(v.at("total").as_int64(), c.total) << c.query;
        EXPECT_EQ(v.at("page").as_int64(), c.page) << c.query;
        EXPECT_EQ(v.at("limit").as_int64(), c.limit) << c.query;
    }
    // Numbers out of range are corrected as above, but text in place of a number is refused.
    EXPECT_EQ(shop.owner("GET", "/api/sale-returns?page=x").status, 400);
    auto detail = parse(shop.owner("GET", "/api/sale-returns/" + a)).at("data");
    EXPECT_EQ(str(detail, "sale_order_no"), "BH-so1");
    const auto& line = detail.at("items").as_array().at(0);
    EXPECT_EQ(str(line, "unit"), "thung");
    EXPECT_EQ(str(line, "warehouse_id"), "twh");
    auto alone = parse(shop.owner("GET", "/api/sale-returns/" + b)).at("data");
    EXPECT_EQ(str(alone, "sale_order_id"), "");
    EXPECT_TRUE(alone.at("sale_order_no").is_null());
    // With no order to take terms from, the line's own VAT counts: 100 plus 10 %.
    EXPECT_EQ(alone.at("total").as_double(), 110.0);
    EXPECT_EQ(str(alone.at("items").at(0), "unit"), "cai");  // stored
    // Two lines of one product without a stored unit: the movements cannot
    // tell them apart, both show the base unit.
    const auto c = shop.sale_return(
        sale_return_body("so1", return_line("p1", 1, 1200, R"(,"unit":"thung")") + "," + return_line("p1", 1, 100)));
    shop.exec("UPDATE sale_return_items SET unit = NULL WHERE sale_return_id = '" + c + "'");
    auto two = parse(shop.owner("GET", "/api/sale-returns/" + c)).at("data").at("items");
    EXPECT_EQ(str(two.at(0), "unit"), "cai");
    EXPECT_EQ(str(two.at(1), "unit"), "cai");
    EXPECT_EQ(shop.owner("GET", "/api/sale-returns/ghost").body, error_body("Không tìm thấy phiếu trả hàng"));
}

}  // namespace
}  // namespace mervane::sale_returns

namespace mervane::sale_returns {
namespace {

using namespace mervane::returns::test;

// A unit is accepted if the product has it or the order sold in it. goi has no unit row and passes
// through so1 alone; hop is known to neither and is refused.
TEST(SaleReturnRoutes, AUnitTheOrderSoldInIsKnownEvenWithoutAUnitRow) {
    ReturnShop shop("sret_order_unit");
    shop.sale_order("so1", {{.unit = "goi", .quantity = 4, .price = 100}}, 400);
    shop.sale_return(sale_return_body("so1", return_line("p1", 1, 100, R"(,"unit":"goi")")));
    EXPECT_EQ(shop.text("SELECT unit FROM sale_return_items"), "goi");
    auto r = shop.post_sale_return(sale_return_body("so1", return_line("p1", 1, 100, R"(,"unit":"hop")")));
    EXPECT_EQ(r.body, mervane::test::error_body("Dòng 1: đơn vị 'hop' không thuộc mặt hàng P1"));
}

// Several products of one order, each sold in two units over two warehouses:
// every product's factors, returned quantities and placements are its own,
// through partial returns and an edit that changes the lines.
TEST(SaleReturnRoutes, EachProductOfAReturnMeetsItsOwnUnitsReturnsAndWarehouses) {
    ReturnShop shop("sret_products");
    shop.add_unit("p1", "thung", 24);
    shop.add_unit("p2", "loc", 6);
    // In base units p1 sold 24 + 10 = 34 and p2 sold 2 x 6 + 3 = 15. The four costs all differ, so
    // the cost on a movement tells which order line it was matched with.
    shop.sale_order("so1",
                    {{.unit = "thung", .quantity = 1, .price = 24000, .cost = 14400},
                     {.quantity = 10, .price = 1000, .cost = 700, .warehouse = "wh2", .lot = "L1"},
                     {.product = "p2", .unit = "loc", .quantity = 2, .price = 6000, .cost = 3000},
                     {.product = "p2", .quantity = 3, .price = 1000, .cost = 450, .warehouse = "wh2"}},
                    51000);
    // One movement per group, in a fixed order. The dash stands in for a missing lot because
    // concat_ws skips nulls, and the fields after it would move up one place.
    auto moves = [&](const std::string& id) {
        return shop.text(
            "SELECT string_agg(concat_ws('/', product_id, warehouse_id, COALESCE(lot_serial, '-'), quantity,"
            " unit_cost), ' ' ORDER BY product_id, warehouse_id, quantity) FROM inventory_movements"
            " WHERE ref_id = '" +
            id + "'");
    };
    // p2: 4 of its 15 come back first, from twh, where 12 were sold.
    const auto a = shop.sale_return(sale_return_body("so1", return_line("p2", 4, 1000)));
    EXPECT_EQ(moves(a), "p2/twh/-/4/3000");

    struct Case {
        std::string lines;
        int status;
        std::string answer;  // the movements, or the refusal
    };
    // The cases build on each other. p2 has 8 of its 12 left in twh after the 4 above: the loc
    // takes 6, and the next 5 split into the last 2 there and 3 from wh2. A quarter carton is 6
    // cans, one more than the 5 p1 has left.
    const Case cases[] = {
        // p1: a carton from twh, the lot's cans from wh2; p2: 6 then 2 more from twh, 3 from wh2.
        {return_line("p1", 1, 24000, R"(,"unit":"thung")") + "," + return_line("p1", 5, 1000, R"(,"lot_serial":"L1")") +
             "," + return_line("p2", 1, 6000, R"(,"unit":"loc")") + "," + return_line("p2", 5, 1000),
         200, "p1/twh/-/24/14400 p1/wh2/L1/5/700 p2/twh/-/2/3000 p2/twh/-/6/3000 p2/wh2/-/3/450"},
        // p2's returns took all 15; p1 still has 5 cans.
        {return_line("p1", 5, 1000) + "," + return_line("p2", 0.5, 1000), 400,
         "Trả vượt số đã bán: P2 – Hàng p2 đã bán 15 cai, đã trả 15, phiếu này trả 0,5 (cộng mọi dòng) — chỉ còn trả "
         "được 0."},
        {return_line("p1", 0.25, 24000, R"(,"unit":"thung")"), 400,
         "Trả vượt số đã bán: P1 – Hàng p1 đã bán 34 cai, đã trả 29, phiếu này trả 6 (cộng mọi dòng) — chỉ còn trả "
         "được 5."},
    };
    std::string b;
    for (const auto& c : cases) {
        auto r = shop.post_sale_return(sale_return_body("so1", c.lines));
        ASSERT_EQ(r.status, c.status) << r.body;
        if (c.status == 200) {
            // Keeps the id of the one return that was saved; the edit below works on it.
            b = str(parse(r).at("data"), "id");
            EXPECT_EQ(moves(b), c.answer);
        } else {
            EXPECT_EQ(r.body, error_body(c.answer));
        }
    }
    // The edit keeps two cans of p1: what the stored lines took is returnable again.
    const auto stamp = shop.text("SELECT updated_at::text FROM sale_returns WHERE id = '" + b + "'");
    auto edited = shop.owner("PUT", "/api/sale-returns/" + b,
                             fmt::format(R"({{"expected_updated_at":{},"sale_order_id":"so1","warehouse_id":"twh",)"
                                         R"("items":[{}]}})",
                                         stamp, return_line("p1", 2, 1000)));
    ASSERT_EQ(edited.status, 200) << edited.body;
    // The return's own 24 in twh are free again during the edit, so both cans go there and carry
    // that line's cost. The p2 movements are gone with their lines.
    EXPECT_EQ(moves(b), "p1/twh/-/2/14400");
    // The line was sent without a unit and is stored with the product's base unit.
    EXPECT_EQ(shop.text("SELECT string_agg(concat_ws('/', product_id, quantity, unit), ' ' ORDER BY product_id)"
                        " FROM sale_return_items WHERE sale_return_id = '" +
                        b + "'"),
              "p1/2/cai");
    // Takes back exactly what is left after the edit: 34 - 2 = 32 of p1 and 15 - 4 = 11 of p2. A
    // count that still held the old lines of the edited return would refuse it.
    const auto d =
        shop.sale_return(sale_return_body("so1", return_line("p2", 1, 6000, R"(,"unit":"loc")") + "," +
                                                     return_line("p2", 5, 1000) + "," + return_line("p1", 32, 1000)));
    // p1 fills the 22 left in twh, then the 10 of wh2. Those were sold as L1, but the line names
    // no lot, so the movement has none.
    EXPECT_EQ(moves(d), "p1/twh/-/22/14400 p1/wh2/-/10/700 p2/twh/-/2/3000 p2/twh/-/6/3000 p2/wh2/-/3/450");
}

}  // namespace
}  // namespace mervane::sale_returns
