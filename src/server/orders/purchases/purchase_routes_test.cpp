// Purchase orders through the whole router: what a save stores, what each
// bad request gets, how lots, edits and deletes keep stock equal to the
// ledger, and the read routes.
#include <gtest/gtest.h>

#include "tests/support/purchase_fixture.hpp"

namespace mervane::handlers::purchases_api::test {
namespace {

// Two boxes of 12 at 240,000 with 10 % VAT and ten pieces at 12,000, fees
// 100,000 + 20,000: the fees split 96,000 / 24,000 by net amount.
std::string purchase_landed_body(const std::string& extra = "") {
    // Doubled braces are literal JSON braces to fmt. The extra text lands after the items array
    // and before the closing brace, so it has to start with a comma to keep the object valid.
    return fmt::format(
        R"({{"order_date":{},"supplier_id":"ncc1","warehouse_id":"twh","extra_fee_1":100000,"extra_fee_2":20000,)"
        R"("fee_labels":["  Phí ship "],"items":[)"
        R"({{"product_id":"p1","unit":"thung","quantity":2,"unit_price":240000,"vat_pct":10}},)"
        R"({{"product_id":"p2","unit":"cai","quantity":10,"unit_price":12000}}]{}}})",
        kSaleDay, extra);
}

// Goods come to 2 × 240,000 + 10 × 12,000 = 600,000, VAT to 48,000 and fees to 120,000, which
// makes the total of 768,000. The fees belong to the order and not to a line, so the first line
// ends at 480,000 + 48,000 = 528,000.
TEST(PurchaseRoutes, CreateStoresLinesStockLandedCostAndPayment) {
    PurchaseShop shop("purchase_create");
    // The stock checks below need this conversion: two boxes of 12 enter the ledger as 24 base
    // pieces.
    shop.add_unit("p1", "thung", 12);
    const auto d =
        shop.buy(purchase_landed_body(R"(,"paid":100000,"payment_account_id":"tacc","confirm_negative_balance":true)"));
    ASSERT_TRUE(d.is_object());
    const std::string id = str(d, "id"), no = str(d, "order_no");
    EXPECT_EQ(no.substr(0, 2), "MH");
    EXPECT_EQ(d.at("subtotal").to_number<double>(), 600000);
    EXPECT_EQ(d.at("vat_total").to_number<double>(), 48000);
    EXPECT_EQ(d.at("total").to_number<double>(), 768000);
    EXPECT_EQ(d.at("paid").to_number<double>(), 100000);
    // 768,000 less the 100,000 paid with the order. Something paid and something still owed is
    // what makes the status partial.
    EXPECT_EQ(d.at("remaining").to_number<double>(), 668000);
    EXPECT_EQ(str(d, "status"), "partial");
    EXPECT_EQ(str(d, "warehouse_id"), "twh");
    ASSERT_EQ(d.at("items").as_array().size(), 2u);
    EXPECT_EQ(d.at("items").as_array()[0].at("discount_amount").to_number<double>(), 0);
    EXPECT_EQ(d.at("items").as_array()[0].at("line_total").to_number<double>(), 528000);
    // VAT stays out of the cost here: (480,000 + 96,000) / 24 = 24,000 for each piece, not for
    // each box.
    EXPECT_EQ(shop.number("SELECT unit_cost FROM inventory_movements WHERE product_id = 'p1'"), 24000);
    EXPECT_EQ(shop.number("SELECT quantity FROM inventory_movements WHERE product_id = 'p1'"), 24);
    // This line carries no VAT and its unit is the base unit: (120,000 + 24,000) / 10 = 14,400.
    EXPECT_EQ(shop.number("SELECT unit_cost FROM inventory_movements WHERE product_id = 'p2'"), 14400);
    // The shop held no p1 before, so the average cost equals the cost of this one receipt.
    EXPECT_EQ(shop.number("SELECT avg_cost FROM inventory WHERE product_id = 'p1'"), 24000);
    EXPECT_EQ(shop.api.pool->acquire()
                  .query_one("SELECT description || '/' || amount || '/' || account_id FROM payments")
                  .get<std::string>(0),
              "Chi tiền đơn mua " + no + "/100000/tacc");
    // The payment row alone names no order in the check above; the allocation is what ties the
    // money to this purchase.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM payment_allocations WHERE purchase_order_id = '" + id + "'"), 1);

    auto got = shop.owner("GET", "/api/purchases/" + id);
    ASSERT_EQ(got.status, 200) << got.body;
    const auto g = parse(got).at("data");
    // One padded label was sent. It comes back trimmed and filled up to three entries, one for
    // each fee field, as normalize_fee_labels builds them.
    EXPECT_EQ(g.at("fee_labels"), boost::json::parse(R"(["Phí ship","",""])"));
    EXPECT_EQ(g.at("multi_warehouse"), false);
    EXPECT_EQ(g.at("cost_includes_vat"), false);
    EXPECT_EQ(str(g, "warehouse_name"), "Kho thử");
}

// The cases share one shop, and every one has to leave it untouched. Bad values inside a
// well-formed body get a JSON error, while a body that can't be parsed or mapped to the request
// type gets a plain-text refusal.
TEST(PurchaseRoutes, EveryRefusalWritesNothingAndUsesNoNumber) {
    PurchaseShop shop("purchase_refusals");
    // The lot case needs a product that insists on a lot. It sends three spaces as the lot, which
    // has to count as no lot at all.
    shop.add_product("lotp", "cai", true);
    shop.exec("UPDATE suppliers SET is_active = FALSE WHERE id = 'ncc2'");
    shop.exec("INSERT INTO warehouses (id, code, name, is_active, created_at, updated_at)"
              " VALUES ('off', 'OFF', 'Kho nghỉ', FALSE, 0, 0)");
    // This line is valid but names no warehouse. Used in a body without an order warehouse it
    // triggers the warehouse rule, and used under a repeated supplier_id it shows that the
    // repeated key is the reason for the 422.
    const std::string line = R"({"product_id":"p1","unit":"cai","quantity":1,"unit_price":1000})";
    // Paying 1000.02 on an order of 1000 is refused although the message prints both amounts as
    // 1.000 ₫, because the comparison uses the exact values and only the text is rounded. A
    // repeated key gives 422, while JSON cut off in the middle gives 400.
    struct Case {
        std::string body;
        int status;
        std::string text;  // JSON error message, or the start of a plain-text refusal
    } cases[] = {
        {purchase_body(1, 1000, "", "p1", "nobody"), 404, "Không tìm thấy nhà cung cấp"},
        {purchase_body(1, 1000, "", "p1", "ncc2"), 400, "Nhà cung cấp đã ngừng giao dịch"},
        {R"({"supplier_id":"ncc1","items":[)" + line + "]}", 400, "Mỗi dòng hàng phải chọn kho"},
        {R"({"supplier_id":"ncc1","warehouse_id":"twh","items":[{"product_id":"p1","unit":"cai","quantity":1,)"
         R"("unit_price":1,"warehouse_id":"off"}]})",
         404, "Kho nhập không tồn tại hoặc đã ngừng sử dụng"},
        {purchase_body(1, 1000, "", "ghost"), 404, "Dòng 1: mặt hàng không tồn tại hoặc đã ngừng kinh doanh"},
        {purchase_body(1, 1000, R"(,"paid":1000.02,"payment_account_id":"tacc")"), 400,
         "Số tiền thanh toán (1.000 ₫) vượt quá tổng đơn (1.000 ₫)"},
        {purchase_body(1, 1000, R"(,"extra_fee_2":-1)"), 400, "Phí khác không được âm"},
        {purchase_body(0, 1000), 400, "Dòng 1: số lượng phải lớn hơn 0 (trả hàng cho NCC thì lập phiếu trả hàng NCC)"},
        {R"({"order_date":1741582800,"supplier_id":"ncc1","warehouse_id":"twh","items":[{"product_id":"lotp",)"
         R"("unit":"cai","quantity":1,"unit_price":1,"lot_serial":"   "}]})",
         400, "Mặt hàng LOTP – Hàng lotp theo dõi lô — bắt buộc nhập Lô/Serial khi nhập kho."},
        {R"({"supplier_id":"ncc1","supplier_id":"ncc1","items":[)" + line + "]}", 422,
         "Failed to deserialize the JSON body into the target type: "},
        {R"({"supplier_id":"ncc1","items":[{"product_id":"p1","product_id":"p1","unit":"cai","quantity":1,)"
         R"("unit_price":1}]})",
         422, "Failed to deserialize the JSON body into the target type: "},
        {R"({"supplier_id":"ncc1"})", 422, "Failed to deserialize the JSON body into the target type: "},
        {R"({"supplier_id":"ncc1","items":[)", 400, "Failed to parse the request body as JSON: "},
    };
    // Taken after the setup above, so that the inactive supplier, the closed warehouse and the
    // extra product are part of the expected state.
    const std::string before = shop.purchase_snapshot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto r = shop.owner("POST", "/api/purchases", c.body);
        EXPECT_EQ(r.status, c.status) << r.body;
        // Plain-text refusals go on with parser detail after the prefix, so only their start is
        // compared. The JSON errors are compared as whole bodies.
        if (r.status == 422 || c.text.starts_with("Failed"))
            EXPECT_TRUE(r.body.starts_with(c.text)) << r.body;
        else
            EXPECT_EQ(r.body, sales_api::test::sale_error(c.text));
    }
    // One comparison after the loop is enough: a write by any of the cases would still show here.
    EXPECT_EQ(shop.purchase_snapshot(), before);
    // Not JSON at all is refused before any rule.
    auto plain_req = [&] {
        // The request is put together by hand to set its own content type. The body is a purchase
        // in valid JSON and the token is the owner's, so the content type is what earns the 415.
        http::Request req;
        req.method = "POST";
        req.target = req.path = "/api/purchases";
        req.headers = {{"content-type", "text/plain"},
                       {"authorization", "Bearer " + shop.api.token_for("own", "own", "sales")}};
        req.remote_addr = "127.0.0.1";
        req.body_limit = shop.api.svc->body_limit_for(req.method, req.path);
        req.body = purchase_body(1, 1);
        return req;
    }();
    auto plain = shop.api.svc->handle(plain_req);
    EXPECT_EQ(plain.status, 415);
}

// One product is bought in two lines, one with a blank lot and one with a padded lot. The same
// order then goes through create, edit and delete, and stock is compared with the ledger after
// each step, since a lot spelled differently in one of them would leave the two apart.
TEST(PurchaseRoutes, BlankAndPaddedLotsKeepStockEqualToTheLedgerThroughEditAndDelete) {
    PurchaseShop shop("purchase_lots");
    // The arguments are the quantities of the blank-lot line and the L1 line. Price and fee stay
    // fixed, so an edit changes only how the goods are spread over the lots.
    auto lot_body = [](double a, double b) {
        return fmt::format(
            R"({{"order_date":{},"supplier_id":"ncc1","warehouse_id":"twh","extra_fee_1":300,)"
            R"("items":[{{"product_id":"p1","unit":"cai","quantity":{},"unit_price":100,"lot_serial":"  "}},)"
            R"({{"product_id":"p1","unit":"cai","quantity":{},"unit_price":100,"lot_serial":" L1 "}}]}})",
            kSaleDay, a, b);
    };
    const auto d = shop.buy(lot_body(3, 2));
    const std::string id = str(d, "id");
    // A lot of spaces is stored as null and " L1 " as L1. Later lookups by lot depend on this
    // single spelling.
    EXPECT_EQ(d.at("items").as_array()[0].at("lot_serial"), nullptr);
    EXPECT_EQ(str(d.at("items").as_array()[1], "lot_serial"), "L1");
    // An empty string is the passing result; anything else is printed by the failing check.
    EXPECT_EQ(shop.stock_against_ledger(), "");
    // The fee reached both lots' cost: 300 over 500 of goods.
    EXPECT_EQ(shop.number("SELECT avg_cost FROM inventory WHERE lot_serial IS NULL"), 160);
    // The lots get 180 and 120 of the fee, by their 300 and 200 of goods: (300 + 180) / 3 and (200
    // + 120) / 2 are both 160.
    EXPECT_EQ(shop.number("SELECT avg_cost FROM inventory WHERE lot_serial = 'L1'"), 160);

    auto edit = shop.owner("PUT", "/api/purchases/" + id, lot_body(1, 4));
    ASSERT_EQ(edit.status, 200) << edit.body;
    // The edit has to take the old 3 and 2 out and put 1 and 4 in. Adding without reversing would
    // give 4 and 6.
    EXPECT_EQ(shop.stock_against_ledger(), "");
    EXPECT_EQ(shop.number("SELECT quantity FROM inventory WHERE lot_serial IS NULL"), 1);
    EXPECT_EQ(shop.number("SELECT quantity FROM inventory WHERE lot_serial = 'L1'"), 4);
    // Still two rows: the edit found the existing lot-less row and L1 row and didn't open new ones
    // beside them.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM inventory"), 2);

    auto del = shop.owner("DELETE", "/api/purchases/" + id);
    ASSERT_EQ(del.status, 200) << del.body;
    EXPECT_EQ(del.body, R"({"message":"Đã xoá đơn mua"})");
    EXPECT_EQ(shop.stock_against_ledger(), "");
    // Rows left behind with quantity zero are accepted here; only remaining goods would fail the
    // check.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM inventory WHERE quantity <> 0"), 0);
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM purchase_orders"), 0);
}

// A stored blank lot (written before lots were trimmed) is the lot-less stock.
TEST(PurchaseRoutes, AStoredBlankLotIsReversedAsNoLot) {
    PurchaseShop shop("purchase_stored_blank_lot");
    const std::string id = str(shop.buy(purchase_body(5, 100)), "id");
    // Set by SQL because the create route stores a blank lot as null, so a request can't produce
    // this row.
    shop.exec("UPDATE purchase_order_items SET lot_serial = '  '");
    auto del = shop.owner("DELETE", "/api/purchases/" + id);
    ASSERT_EQ(del.status, 200) << del.body;
    EXPECT_EQ(shop.stock_against_ledger(), "");
    // The five pieces sit in the row without a lot. A reversal that looked for a lot of two spaces
    // would miss that row and leave it in place.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM inventory"), 0);
}

// Stock goes from -5 to 5 when ten pieces arrive. Taking the ten back would return it to -5, so
// the delete is refused with the shortfall of 5 in the message.
TEST(PurchaseRoutes, DeleteThatLeavesStockOnHandNegativeIsAConflict) {
    PurchaseShop shop("purchase_delete_on_hand");
    // Five pieces were sold before this purchase arrived: the shop ran negative.
    shop.exec(
        "INSERT INTO inventory (id, product_id, warehouse_id, quantity, avg_cost) VALUES ('i1', 'p1', 'twh', -5, 0)");
    // The matching outgoing movement makes the ledger explain the -5 that was put straight into
    // inventory.
    shop.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost,"
              " ref_type, ref_id, created_at) VALUES ('m1', 'p1', 'twh', 'out', 5, 0, 'sale', 'x', 1)");
    const std::string id = str(shop.buy(purchase_body(10, 100)), "id");
    // Taken after the purchase, so the refused delete must leave both the order and its stock as
    // they were.
    const std::string before = shop.purchase_snapshot();
    auto r = shop.owner("DELETE", "/api/purchases/" + id);
    EXPECT_EQ(r.status, 409) << r.body;
    EXPECT_EQ(r.body,
              sales_api::test::sale_error("Đã xuất 5/10 cai P1 – Hàng p1 từ kho Kho thử (tồn còn 5), không thể xoá "
                                          "đơn mua: tồn sẽ âm 5. Hãy xử lý chứng từ xuất (bán/chuyển kho/xuất huỷ) "
                                          "trước."));
    EXPECT_EQ(shop.purchase_snapshot(), before);
    // With negative stock allowed and sold purchases not protected it goes.
    shop.setting("allow_negative_stock", "true");
    // The same order is deleted with both settings changed, which shows that the 409 came from
    // these rules and not from the state of the order.
    shop.setting("chan_sua_xoa_don_mua_da_ban", "false");
    EXPECT_EQ(shop.owner("DELETE", "/api/purchases/" + id).status, 200);
}

// Three reasons to refuse a delete: no such order, money already paid, and a supplier return that
// refers to it. The bodies are compared whole because the blocking documents in refs are part of
// the answer.
TEST(PurchaseRoutes, DeleteRefusals) {
    PurchaseShop shop("purchase_delete_refusals");
    const std::string paid = str(shop.buy(purchase_body(1, 1000)), "id");
    // Only the paid column is set and no payment document exists. The delete is still blocked, and
    // refs is therefore an empty list.
    shop.exec("UPDATE purchase_orders SET paid = 10 WHERE id = '" + paid + "'");
    const std::string returned = str(shop.buy(purchase_body(1, 1000)), "id");
    {
        // The inner block lets the connection go out of scope before the requests below are sent.
        auto c = shop.api.pool->acquire();
        mervane::test::add_purchase_return(
            c, {.id = "TP-1", .order_id = returned, .partner_id = "ncc1", .date = 5, .total = 100});
    }
    struct Case {
        std::string id;
        int status;
        std::string body;
    } cases[] = {
        {"ghost", 404, sales_api::test::sale_error("Không tìm thấy đơn mua")},
        {paid, 409,
         R"({"code":"blocked_by_docs","error":"Không thể xoá đơn mua đã có thanh toán. Hãy xoá phiếu chi hoặc phiếu )"
         R"(đối trừ công nợ gắn với đơn mua trước.","message":"Không thể xoá đơn mua đã có thanh toán. Hãy xoá phiếu )"
         R"(chi hoặc phiếu đối trừ công nợ gắn với đơn mua trước.","refs":[]})"},
        {returned, 409,
         R"({"code":"blocked_by_docs","error":"Đơn đã có 1 phiếu trả hàng nhà cung cấp ([TP-1]). Xoá các phiếu trả )"
         R"(hàng trước rồi mới xoá đơn.","message":"Đơn đã có 1 phiếu trả hàng nhà cung cấp ([TP-1]). Xoá các phiếu )"
         R"(trả hàng trước rồi mới xoá đơn.","refs":[{"doc_type":"purchase_return","id":"TP-1","no":"TP-1"}]})"},
    };
    for (const auto& c : cases) {
        auto r = shop.owner("DELETE", "/api/purchases/" + c.id);
        EXPECT_EQ(r.status, c.status) << c.id;
        EXPECT_EQ(r.body, c.body);
    }
    // Both real orders are still there after the three refusals.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM purchase_orders"), 2);
}

// The insert has to succeed and the read that follows it has to fail. The 500 then comes after the
// rows were written, and the unchanged snapshot shows that they were rolled back.
TEST(PurchaseRoutes, AFailedReadBackRollsTheSaveBackAndReportsIt) {
    PurchaseShop shop("purchase_read_back");
    // A line that reads back broken, as a damaged schema would give.
    shop.exec("ALTER TABLE purchase_order_items ALTER COLUMN unit DROP NOT NULL");
    // The trigger blanks the unit of each new line. The NOT NULL rule had to be dropped first,
    // otherwise the insert itself would fail and the read-back would never be reached.
    shop.exec("CREATE FUNCTION purchase_break_unit() RETURNS trigger LANGUAGE plpgsql AS"
              " $$ BEGIN NEW.unit := NULL; RETURN NEW; END $$");
    shop.exec("CREATE TRIGGER purchase_break_unit BEFORE INSERT ON purchase_order_items"
              " FOR EACH ROW EXECUTE FUNCTION purchase_break_unit()");
    // Taken after the schema changes and before the request, so a difference can only come from
    // the save.
    const std::string before = shop.purchase_snapshot();
    auto r = shop.owner("POST", "/api/purchases", purchase_body(2, 100));
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(shop.purchase_snapshot(), before);
}

// The answer reports the page and limit that were applied, not those that were asked for: page 0
// becomes 1, a negative limit becomes 0 and 5000 becomes 1000. A limit of 0 is valid and returns
// no rows.
TEST(PurchaseRoutes, ListPagingEchoesWhatItUsed) {
    PurchaseShop shop("purchase_list");
    // Prices 100, 101 and 102 give each order its own total, so the order of the list can be told
    // from the totals.
    for (int i = 0; i < 3; ++i) shop.buy(purchase_body(1, 100 + i));
    struct Case {
        std::string query;
        std::int64_t page, limit;
        std::size_t rows;
    } cases[] = {
        {"", 1, 20, 3},         {"?page=0&limit=2", 1, 2, 2}, {"?page=2&limit=2", 2, 2, 1}, {"?limit=0", 1, 0, 0},
        {"?limit=-5", 1, 0, 0}, {"?limit=5000", 1, 1000, 3},  {"?page=9", 9, 20, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto r = shop.owner("GET", "/api/purchases" + c.query);
        ASSERT_EQ(r.status, 200) << r.body;
        const auto v = parse(r);
        EXPECT_EQ(v.at("page").to_number<std::int64_t>(), c.page);
        EXPECT_EQ(v.at("limit").to_number<std::int64_t>(), c.limit);
        // The total counts all matching orders, also when the page asked for lies past the end and
        // holds no rows.
        EXPECT_EQ(v.at("total").to_number<std::int64_t>(), 3);
        EXPECT_EQ(v.at("data").as_array().size(), c.rows);
    }
    auto newest = parse(shop.owner("GET", "/api/purchases")).at("data").as_array();
    // The last order bought, at 102, comes first. List rows carry null for items, so a caller
    // needs the detail route to see the lines.
    EXPECT_EQ(newest[0].at("total").to_number<double>(), 102);
    EXPECT_EQ(newest[0].at("items"), nullptr);
    // Text, an empty value and a repeated key are refused, unlike numbers out of range, which are
    // adjusted.
    for (const char* bad : {"?page=abc", "?page=", "?page=1&page=2"}) {
        auto r = shop.owner("GET", std::string("/api/purchases") + bad);
        EXPECT_EQ(r.status, 400) << bad;
        EXPECT_TRUE(r.body.starts_with("Failed to deserialize query string: ")) << r.body;
    }
    // Quotes inside filter values are compared as ordinary text. They match nothing and give a
    // normal empty result, not a database error.
    auto none = shop.owner("GET", "/api/purchases?supplier_id=x'&status=a'b");
    EXPECT_EQ(parse(none).at("total").to_number<std::int64_t>(), 0);
}

// The cases run in order on one purchase, and each success is the starting point of the next. The
// total goes from 1000 to 1500 with the fee, 400 is paid, and the rewrite gives 20 × 100 + 500 =
// 2500 because a fee that isn't sent is kept. Moving or removing a case changes the figures
// expected after it.
TEST(PurchaseRoutes, UpdateMatrix) {
    PurchaseShop shop("purchase_update");
    const auto made = shop.buy(purchase_body(10, 100));
    const std::string id = str(made, "id");
    auto stamp = [&] { return shop.count("SELECT updated_at FROM purchase_orders WHERE id = '" + id + "'"); };
    // Read before the first edit. The note-only case moves updated_at on, which is what makes this
    // stamp stale for the case after it.
    const std::int64_t first_stamp = stamp();
    // The payment of 400.009 is less than a cent above the 400 already paid, so it needs no
    // account and leaves paid at 400. The case with lines below what was paid also sets the fee to
    // 0, because 100 + 500 would still cover the 400.
    struct Case {
        std::string name;
        std::string body;
        int status;
        std::string error;  // "" for success; a prefix when it ends with ": "
        // These three are read only for cases that expect 200.
        double total = 0, paid = 0;
        std::string order_status{};
    } cases[] = {
        {"note only", R"({"note":"ghi chú"})", 200, "", 1000, 0, "pending"},
        {"stale stamp", fmt::format(R"({{"note":"x","expected_updated_at":{}}})", first_stamp), 409,
         "Đơn đã được người khác sửa, tải lại"},
        {"a fee raises the total", R"({"extra_fee_1":500})", 200, "", 1500, 0, "pending"},
        {"top-up payment", R"({"paid":400,"payment_account_id":"tacc","confirm_negative_balance":true})", 200, "", 1500,
         400, "partial"},
        {"within a cent is no payment", R"({"paid":400.009})", 200, "", 1500, 400, "partial"},
        {"paid cannot go down", R"({"paid":300})", 400,
         "Không giảm được số đã thanh toán (400 ₫) khi sửa đơn. Muốn giảm thì sửa hoặc xoá phiếu chi của đơn."},
        {"paid above the total", R"({"paid":5000,"payment_account_id":"tacc"})", 400,
         "Số tiền thanh toán (5.000 ₫) vượt quá tổng đơn (1.500 ₫)."},
        {"lines below what was paid",
         R"({"extra_fee_1":0,"items":[{"product_id":"p1","unit":"cai","quantity":1,"unit_price":100}]})", 400,
         "Tổng đơn mới (100 ₫) nhỏ hơn số đã chi (400 ₫). Huỷ/sửa phiếu chi trước khi giảm đơn."},
        {"a missing order warehouse",
         R"({"warehouse_id":"nowhere","items":[{"product_id":"p1","unit":"cai","quantity":10,"unit_price":100}]})", 404,
         "Kho nhập không tồn tại hoặc đã ngừng sử dụng"},
        {"a line warehouse that is missing",
         R"({"items":[{"product_id":"p1","unit":"cai","quantity":10,"unit_price":100},)"
         R"({"product_id":"p2","unit":"cai","quantity":1,"unit_price":100,"warehouse_id":"nowhere"}]})",
         404, "Kho nhập của dòng hàng không tồn tại hoặc đã ngừng sử dụng"},
        {"full rewrite", R"({"items":[{"product_id":"p1","unit":"cai","quantity":20,"unit_price":100}]})", 200, "",
         2500, 400, "partial"},
        {"a number as text", R"({"paid":"1000"})", 400, "Dữ liệu đơn mua không hợp lệ: "},
        {"a date with a fraction", R"({"order_date":1.5})", 400, "Dữ liệu đơn mua không hợp lệ: "},
        {"an array too short", R"([null,null])", 400, "Dữ liệu đơn mua không hợp lệ: "},
        {"no lines at all", R"({"items":[]})", 400, "Đơn mua phải có ít nhất một dòng hàng"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, since the successful ones change the data between the
        // refusals.
        const std::string before = shop.purchase_snapshot();
        auto r = shop.owner("PUT", "/api/purchases/" + id, c.body);
        ASSERT_EQ(r.status, c.status) << r.body;
        if (c.status != 200) {
            const std::string msg = str(parse(r), "error");
            if (c.error.ends_with(": "))
                EXPECT_TRUE(msg.starts_with(c.error)) << msg;
            else
                EXPECT_EQ(msg, c.error);
            // A refused update must leave no part of itself behind, even when it fails on a second
            // line after the first was accepted.
            EXPECT_EQ(shop.purchase_snapshot(), before);
            continue;
        }
        const auto d = parse(r).at("data");
        EXPECT_EQ(d.at("total").to_number<double>(), c.total);
        EXPECT_EQ(d.at("paid").to_number<double>(), c.paid);
        EXPECT_EQ(str(d, "status"), c.order_status);
        EXPECT_EQ(d.at("remaining").to_number<double>(), c.total - c.paid);
        // Runs after each accepted edit, including those that change only a note or a payment and
        // should leave stock alone.
        EXPECT_EQ(shop.stock_against_ledger(), "");
    }
    EXPECT_GT(stamp(), first_stamp);
    // The rewrite replaced the ten pieces with twenty and didn't add to them, which would give 30.
    EXPECT_EQ(shop.number("SELECT quantity FROM inventory WHERE product_id = 'p1'"), 20);
    // The fee of 500 went into the cost of the 20 pieces.
    EXPECT_EQ(shop.number("SELECT avg_cost FROM inventory WHERE product_id = 'p1'"), 125);
    // The update body is a generic value: of a repeated key the last wins.
    auto twice = shop.owner("PUT", "/api/purchases/" + id, R"({"note":"một","note":"hai"})");
    // The create route answers a repeated key with 422, so the two routes differ here on purpose
    // of how they read the body.
    ASSERT_EQ(twice.status, 200) << twice.body;
    EXPECT_EQ(str(parse(twice).at("data"), "note"), "hai");
    // 129 nested arrays are well-formed JSON, yet they are refused while parsing, so the depth of
    // nesting is limited.
    auto deep = shop.owner("PUT", "/api/purchases/" + id, std::string(129, '[') + std::string(129, ']'));
    EXPECT_EQ(deep.status, 400);
    EXPECT_TRUE(deep.body.starts_with("Failed to parse the request body as JSON: ")) << deep.body;
    // After a payment the supplier stays.
    const std::string payment_no =
        shop.api.pool->acquire().query_one("SELECT payment_no FROM payments").get<std::string>(0);
    // The order holds the single payment made by the top-up case, and the refusal has to name it
    // by its number.
    auto r = shop.owner("PUT", "/api/purchases/" + id, R"({"supplier_id":"ncc2"})");
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(str(parse(r), "error"),
              "Không đổi được nhà cung cấp của đơn mua đã có phiếu chi [" + payment_no +
                  "] (công nợ đã gắn NCC cũ). Hãy xoá các phiếu này trước, hoặc xoá đơn và tạo lại.");
}

// Moving VAT into the cost changes p1 from 24,000 to (480,000 + 48,000 + 96,000) / 24 = 26,000.
// The fees are still split by net amount: a split by amounts with VAT would give another figure.
TEST(PurchaseRoutes, VatMethodSwitchRecostsAndSaysWhatChanged) {
    PurchaseShop shop("purchase_vat_switch");
    shop.add_unit("p1", "thung", 12);
    const std::string id = str(shop.buy(purchase_landed_body()), "id");
    const std::string target = "/api/purchases/" + id + "/vat-method";
    // Only a real JSON boolean is accepted. The text "true", the number 1, an array and a missing
    // key all get the same message.
    for (const char* bad : {R"({"cost_includes_vat":"true"})", R"({"cost_includes_vat":1})", R"([true])", "{}"}) {
        auto r = shop.owner("PUT", target, bad);
        EXPECT_EQ(r.status, 400) << bad;
        EXPECT_EQ(r.body, sales_api::test::sale_error("Thiếu phương pháp thuế (cost_includes_vat: true/false)"));
    }
    // The order already uses this method, so the call succeeds and reports that nothing changed.
    auto same = shop.owner("PUT", target, R"({"cost_includes_vat":false})");
    ASSERT_EQ(same.status, 200) << same.body;
    EXPECT_EQ(parse(same).at("data").at("changed"), false);
    auto r = shop.owner("PUT", target, R"({"cost_includes_vat":true})");
    ASSERT_EQ(r.status, 200) << r.body;
    const auto d = parse(r).at("data");
    EXPECT_EQ(d.at("changed"), true);
    EXPECT_EQ(d.at("cost_includes_vat"), true);
    // Both products count as recomputed, although p2 has no VAT and keeps its cost of 14,400.
    EXPECT_EQ(d.at("keys_recomputed").to_number<std::int64_t>(), 2);
    EXPECT_EQ(shop.number("SELECT unit_cost FROM inventory_movements WHERE product_id = 'p1'"), 26000);
    EXPECT_EQ(shop.number("SELECT unit_cost FROM inventory_movements WHERE product_id = 'p2'"), 14400);
    EXPECT_EQ(shop.number("SELECT avg_cost FROM inventory WHERE product_id = 'p1'"), 26000);
    // The summary has to name the old and the new method, and exactly one entry may do so.
    EXPECT_EQ(
        shop.count("SELECT COUNT(*) FROM audit_logs WHERE summary LIKE 'Đổi phương pháp thuế%Khấu trừ → Trực tiếp'"),
        1);
}

// A purchase from the asked supplier wins even when it is older; without one the newest purchase
// is used. Prices convert through the 24 pieces in a hop: 240 / 24 = 10 for one cai, and 11 × 24 =
// 264 for one hop.
TEST(PurchaseRoutes, PriceSuggestionPrefersTheSupplierThenTheNewestAndConvertsUnits) {
    PurchaseShop shop("purchase_suggest");
    shop.add_unit("p1", "hop", 24);
    auto buy_at = [&](const std::string& supplier, std::int64_t date, const std::string& unit, double price) {
        return str(shop.buy(fmt::format(R"({{"order_date":{},"supplier_id":"{}","warehouse_id":"twh","items":[)"
                                        R"({{"product_id":"p1","unit":"{}","quantity":1,"unit_price":{}}}]}})",
                                        date, supplier, unit, price)),
                   "id");
    };
    // Thirty days earlier, in seconds, so that choosing by supplier and choosing by date give
    // different answers.
    buy_at("ncc1", kSaleDay - 86400 * 30, "hop", 240);
    // The id is kept for the case that excludes this order, where the older purchase has to be
    // suggested instead.
    const std::string newest = buy_at("ncc2", kSaleDay, "cai", 11);
    struct Case {
        std::string query;
        std::string expect;  // price/unit/source_price/same_supplier, or "null"
    } cases[] = {
        {"product_id=p1", "11/cai/11/false"},
        {"product_id=p1&supplier_id=ncc1", "240/hop/240/true"},
        {"product_id=p1&supplier_id=ncc1&unit=cai", "10/cai/240/true"},
        {"product_id=p1&supplier_id=%20%20", "11/cai/11/false"},
        {"product_id=p1&exclude_order_id=" + newest, "240/hop/240/false"},
        {"product_id=p1&unit=hop", "264/hop/11/false"},
        {"product_id=p2", "null"},
        {"product_id=", "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto r = shop.owner("GET", "/api/purchases/suggest-price?" + c.query);
        ASSERT_EQ(r.status, 200) << r.body;
        const auto d = parse(r).at("data");
        if (c.expect == "null") {
            EXPECT_TRUE(d.is_null());
            continue;
        }
        // The suggested price is in the asked unit, while source_price stays as it was entered on
        // the purchase. A blank supplier counts as none, so same_supplier is false there.
        EXPECT_EQ(fmt::format("{}/{}/{}/{}", d.at("price").to_number<double>(), str(d, "unit"),
                              d.at("source_price").to_number<double>(), d.at("same_supplier").as_bool()),
                  c.expect);
    }
    // A missing product_id is a bad request, whereas an empty one in the table above is answered
    // with null.
    EXPECT_EQ(shop.owner("GET", "/api/purchases/suggest-price").status, 400);
}

// The line is sent with a padded lot and a blank warehouse. It can only be matched to the later
// sale if it is read as lot L1 in the order's warehouse twh.
TEST(PurchaseRoutes, ConsumptionMatchesLinesThroughTheTrimmedLotAndTheOrderWarehouse) {
    PurchaseShop shop("purchase_consumption");
    const std::string id = str(
        shop.buy(fmt::format(R"({{"order_date":{},"supplier_id":"ncc1","warehouse_id":"twh","items":[)"
                             R"({{"product_id":"p1","unit":"cai","quantity":10,"unit_price":100,"lot_serial":" L1 ",)"
                             R"("warehouse_id":"  "}}]}})",
                             kSaleDay)),
        "id");
    // The sale is written straight to the ledger, one tick after the purchase so that it counts as
    // later. The subquery needs the shop to hold exactly one order.
    shop.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, lot_serial, movement_type, quantity,"
              " unit_cost, ref_type, ref_id, created_at) VALUES ('m-out', 'p1', 'twh', 'L1', 'out', 6, 100, 'sale',"
              " 'BH-9', (SELECT created_at + 1 FROM purchase_orders))");
    auto r = shop.owner("GET", "/api/purchases/" + id + "/consumption");
    ASSERT_EQ(r.status, 200) << r.body;
    const auto d = parse(r).at("data");
    EXPECT_EQ(d.at("consumed"), true);
    ASSERT_EQ(d.at("lines").as_array().size(), 1u);
    const auto& line = d.at("lines").as_array()[0];
    EXPECT_EQ(str(line, "lot_serial"), "L1");
    EXPECT_EQ(str(line, "warehouse_id"), "twh");
    // Six of the ten pieces have left the lot.
    EXPECT_EQ(line.at("consumed").to_number<double>(), 6);
}

TEST(PurchaseRoutes, AnUnknownOrderIsNotFoundOnEveryRoute) {
    PurchaseShop shop("purchase_not_found");
    // The bodies are valid for their routes, so the missing order is what gets reported. An empty
    // object sent to the VAT route would be open to a 400 for the missing method instead.
    for (auto [method, path, body] : {std::tuple{"GET", "/api/purchases/ghost", ""},
                                      {"GET", "/api/purchases/ghost/consumption", ""},
                                      {"PUT", "/api/purchases/ghost", "{}"},
                                      {"PUT", "/api/purchases/ghost/vat-method", R"({"cost_includes_vat":true})"},
                                      {"DELETE", "/api/purchases/ghost", ""}}) {
        auto r = shop.owner(method, path, body);
        EXPECT_EQ(r.status, 404) << method << " " << path;
        EXPECT_EQ(r.body, sales_api::test::sale_error("Không tìm thấy đơn mua"));
    }
}

}  // namespace
}  // namespace mervane::handlers::purchases_api::test
