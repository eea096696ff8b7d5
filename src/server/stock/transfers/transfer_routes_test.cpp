// The stock transfer routes through the whole router: validation and stock
// refusals with their exact texts, the paired movements and their cost, the
// version check, the refusals of edits and deletions that strand later
// issues, the list, and the consumption view.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <fmt/format.h>

#include "tests/support/stock_shop.hpp"

namespace mervane::handlers::stock_transfers_api::test {
namespace {

using mervane::test::kStockDay;
using mervane::test::parse;
using mervane::test::StockShop;
using mervane::test::str;

// The date is fixed to kStockDay, and the header text is placed before the items with its own
// comma. An empty header drops that comma too, which keeps the JSON valid for cases without
// warehouses.
std::string transfer_body(const std::string& items,
                          const std::string& header = R"("from_warehouse_id":"wa","to_warehouse_id":"wb")") {
    return fmt::format(R"({{"transfer_date":{},{}{}"items":[{}]}})", kStockDay, header, header.empty() ? "" : ",",
                       items);
}

// Extra fields are appended just before the closing brace, so the text passed in has to begin with
// a comma.
std::string transfer_line(const std::string& product, double qty, const std::string& extra = "") {
    return fmt::format(R"({{"product_id":"{}","unit":"cai","quantity":{}{}}})", product, qty, extra);
}

// Uses EXPECT because a fatal assertion cannot be used in a function that returns a value. On
// failure it returns an empty id before trying to read "data" from an error body.
std::string created_transfer_id(StockShop& shop, const std::string& body) {
    auto r = shop.owner("POST", "/api/stock-transfers", body);
    EXPECT_EQ(r.status, 200) << r.body;
    if (r.status != 200) return "";
    return str(parse(r).at("data"), "id");
}

// Pins the precedence of refusals through the HTTP route. Several bodies break more than one rule:
// the zero quantity of the unknown product "nope" with no warehouses must be refused for its
// quantity, which shows that this check comes before those for warehouses and products.
TEST(TransferRoutes, ValidationReportsTheFirstFailingCheckOfTheFirstFailingLine) {
    StockShop shop("transfer_validation");
    shop.stock("p1", "wa", 100);
    // Marking "cai" as a unit that must round is what makes 2.5 fail. Product p3 is counted in
    // "kg", which is not marked, so its 0.5 can pass at the end of the test.
    shop.exec("INSERT INTO units_must_round (id, unit_name, created_at) VALUES ('r1', 'cai', 0)");
    shop.add_product("p3", "kg");
    struct Case {
        const char* name;
        std::string body;
        std::string error;
    };
    const Case cases[] = {
        {"no line, no header", R"({"items":[]})", "Phiếu điều chuyển phải có ít nhất 1 dòng"},
        {"zero quantity before missing warehouses", transfer_body(transfer_line("nope", 0), ""),
         "Số lượng điều chuyển phải lớn hơn 0"},
        {"negative quantity", transfer_body(transfer_line("p1", -2)), "Số lượng điều chuyển phải lớn hơn 0"},
        {"source only spaces",
         transfer_body(transfer_line("p1", 1), R"("from_warehouse_id":"  ","to_warehouse_id":"wb")"),
         "Thiếu kho xuất cho một dòng điều chuyển"},
        {"no target", transfer_body(transfer_line("p1", 1), R"("from_warehouse_id":"wa")"),
         "Thiếu kho đích cho một dòng điều chuyển"},
        {"line source equals header target", transfer_body(transfer_line("p1", 1, R"(,"from_warehouse_id":"wb")")),
         "Kho nguồn và kho đích phải khác nhau"},
        {"unknown product", transfer_body(transfer_line("nope", 1)), "Hàng hoá trên phiếu điều chuyển không tồn tại"},
        {"fraction of a whole unit", transfer_body(transfer_line("p1", 2.5)),
         "Số lượng quy về đơn vị cơ sở 'cai' bị lẻ (2,5) — đơn vị này bắt buộc làm tròn"},
        {"unknown target warehouse",
         transfer_body(transfer_line("p1", 1), R"("from_warehouse_id":"wa","to_warehouse_id":"nowhere")"),
         "Kho trên phiếu điều chuyển không tồn tại"},
        {"second line fails", transfer_body(transfer_line("p1", 1) + "," + transfer_line("nope", 1)),
         "Hàng hoá trên phiếu điều chuyển không tồn tại"},
        // The first line's later check wins over the second line's earlier one.
        {"first failing line wins", transfer_body(transfer_line("nope", 1) + "," + transfer_line("p1", 0)),
         "Hàng hoá trên phiếu điều chuyển không tồn tại"},
    };
    // Comparing a snapshot from before the loop with one taken after it shows that the refused
    // requests left no trace in what the snapshot covers.
    const std::string before = shop.snapshot();
    for (const auto& c : cases) {
        auto r = shop.owner("POST", "/api/stock-transfers", c.body);
        EXPECT_EQ(r.status, 400) << c.name << ": " << r.body;
        EXPECT_EQ(str(parse(r), "error"), c.error) << c.name;
    }
    EXPECT_EQ(shop.snapshot(), before);
    // With negative stock allowed no balance check stands in front of the
    // write: the unknown warehouse must still be refused, not fail the insert.
    shop.setting("allow_negative_stock", "true");
    auto unknown =
        shop.owner("POST", "/api/stock-transfers",
                   transfer_body(transfer_line("p1", 1), R"("from_warehouse_id":"gone","to_warehouse_id":"wb")"));
    EXPECT_EQ(unknown.status, 400) << unknown.body;
    EXPECT_EQ(str(parse(unknown), "error"), "Kho trên phiếu điều chuyển không tồn tại");
    EXPECT_EQ(shop.snapshot(), before);
    // Turns the balance check back on, so the accepted requests below also have to find enough
    // stock at the source.
    shop.setting("allow_negative_stock", "false");
    // A fraction of a unit that need not be whole passes, as does a whole
    // base quantity within 1e-9.
    EXPECT_EQ(shop.owner("POST", "/api/stock-transfers", transfer_body(transfer_line("p1", 3.0000000001))).status, 200);
    // Product p3 needs stock of its own here, or the 0.5 would be refused for its balance and say
    // nothing about rounding.
    shop.stock("p3", "wa", 5);
    EXPECT_EQ(
        shop.owner("POST", "/api/stock-transfers", transfer_body(R"({"product_id":"p3","unit":"kg","quantity":0.5})"))
            .status,
        200);
}

// Covers bodies turned down before the transfer rules are reached: 415 for the content type, 400
// for broken JSON, 422 for JSON of the wrong shape and 413 for size. The codes must stay distinct,
// since the 422 cases are well-formed JSON that merely does not fit the request type.
TEST(TransferRoutes, BodiesThatDoNotFitAreRefusedByTheExtractor) {
    StockShop shop("transfer_bodies");
    std::string many;
    // One line is 45 bytes and a separating comma makes it 46, so 60000 lines come to about 2.76
    // million bytes, enough to pass the body limit.
    for (int i = 0; i < 60000; ++i) many += (i ? "," : "") + transfer_line("p1", 1);
    struct Case {
        const char* name;
        std::string body;
        std::string content_type;
        int status;
        std::string prefix;
    };
    const Case cases[] = {
        {"plain text", transfer_body(transfer_line("p1", 1)), "text/plain", 415,
         "Expected request with `Content-Type: application/json`"},
        {"broken JSON", "{\"items\":[", "application/json", 400, "Failed to parse the request body as JSON: "},
        {"no items", R"({"transfer_date":1})", "application/json", 422,
         "Failed to deserialize the JSON body into the target type: "},
        {"items null", R"({"items":null})", "application/json", 422,
         "Failed to deserialize the JSON body into the target type: "},
        {"fractional date", R"({"transfer_date":1.5,"items":[]})", "application/json", 422,
         "Failed to deserialize the JSON body into the target type: "},
        {"quantity as text", R"({"items":[{"product_id":"p1","unit":"cai","quantity":"3"}]})", "application/json", 422,
         "Failed to deserialize the JSON body into the target type: "},
        {"quantity twice", R"({"items":[{"product_id":"p1","unit":"cai","quantity":3,"quantity":4}]})",
         "application/json", 422, "Failed to deserialize the JSON body into the target type: "},
        {"too many lines", transfer_body(many), "application/json", 413, "Failed to buffer the request body: "},
    };
    const std::string before = shop.snapshot();
    for (const auto& c : cases) {
        // Goes through the call that accepts a content type, which the text/plain case needs.
        auto r = shop.as("own", "POST", "/api/stock-transfers", c.body, c.content_type);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        // Only the start of the body is compared, because the JSON and size errors go on with
        // details that are not pinned here.
        EXPECT_EQ(r.body.substr(0, c.prefix.size()), c.prefix) << c.name;
    }
    EXPECT_EQ(shop.snapshot(), before);
}

// The source check works on sums per product, warehouse and lot, not on single lines. Lines of 3
// and 4 would each fit the 6 pieces of p1, but together they need 7 and are refused, even though
// they go to different targets.
TEST(TransferRoutes, TheSourceCheckSumsLinesPerLotKeyAndNamesTheFirstShortKey) {
    StockShop shop("transfer_grouped_check");
    shop.stock("p1", "wa", 6);
    // Product p2 has 10 pieces in lot L1 and 1 without a lot. A line of 2 without a lot must fail
    // although 11 pieces are in the warehouse, because the two balances are not pooled.
    shop.stock("p2", "wa", 10, 1000, "L1");
    shop.stock("p2", "wa", 1);
    struct Case {
        const char* name;
        std::string body;
        std::string error;
    };
    const Case cases[] = {
        {"two lines of one key, two targets",
         transfer_body(transfer_line("p1", 3) + "," + transfer_line("p1", 4, R"(,"to_warehouse_id":"wc")")),
         "Kho Kho A không đủ tồn cho hàng P1 – Hàng p1 (còn 6 cai, cần 7 cai). Bật 'Cho phép tồn kho âm' trong Cài "
         "đặt nếu muốn."},
        {"stock in a lot does not cover a line without one", transfer_body(transfer_line("p2", 2)),
         "Kho Kho A không đủ tồn cho hàng P2 – Hàng p2 (còn 1 cai, cần 2 cai). Bật 'Cho phép tồn kho âm' trong Cài "
         "đặt nếu muốn."},
        {"a padded lot is the lot", transfer_body(transfer_line("p2", 11, R"(,"lot_serial":" L1 ")")),
         "Kho Kho A không đủ tồn cho hàng P2 – Hàng p2 lô L1 (còn 10 cai, cần 11 cai). Bật 'Cho phép tồn kho âm' "
         "trong Cài đặt nếu muốn."},
        // p2 comes after p1 in byte order, whatever the line order.
        {"first short key in byte order", transfer_body(transfer_line("p2", 5) + "," + transfer_line("p1", 9)),
         "Kho Kho A không đủ tồn cho hàng P1 – Hàng p1 (còn 6 cai, cần 9 cai). Bật 'Cho phép tồn kho âm' trong Cài "
         "đặt nếu muốn."},
        // Refused as unknown before any balance is read.
        {"unknown source warehouse",
         transfer_body(transfer_line("p1", 1), R"("from_warehouse_id":"ghost","to_warehouse_id":"wb")"),
         "Kho trên phiếu điều chuyển không tồn tại"},
    };
    const std::string before = shop.snapshot();
    for (const auto& c : cases) {
        auto r = shop.owner("POST", "/api/stock-transfers", c.body);
        EXPECT_EQ(r.status, 400) << c.name << ": " << r.body;
        EXPECT_EQ(str(parse(r), "error"), c.error) << c.name;
    }
    // The refusals must leave the stock whole, since the request below takes exactly the 10 of lot
    // L1 and the 1 without a lot.
    EXPECT_EQ(shop.snapshot(), before);
    // Lots and lot-less stock are separate keys that both pass on their own.
    EXPECT_EQ(shop.owner("POST", "/api/stock-transfers",
                         transfer_body(transfer_line("p2", 10, R"(,"lot_serial":"L1")") + "," + transfer_line("p2", 1)))
                  .status,
              200);
}

// Follows one product through two hops in a single transfer, A to B and then B to C. The lines
// have to be applied in order, each seeing the quantities and average cost left by the one before;
// otherwise the goods reaching C would carry the wrong cost.
TEST(TransferRoutes, ALineMovesGoodsAtTheSourceCostAsEarlierLinesLeftIt) {
    StockShop shop("transfer_create");
    // One "thung" is 24 base pieces, so the second line's 0.25 moves 6.
    shop.add_unit("p1", "thung", 24);
    shop.stock("p1", "wa", 100, 1000);
    // When 10 pieces at 1000 join these 10 at 4000, the average becomes (10000 + 40000) / 20 =
    // 2500.
    shop.stock("p1", "wb", 10, 4000);
    // Line 1 brings 10 at 1000 into B (B averages 2500); line 2 takes from B
    // at that average, not at B's cost before the transfer.
    const std::string body = transfer_body(
        transfer_line("p1", 10, R"(,"from_warehouse_id":"wa","to_warehouse_id":"wb")") + "," +
            R"({"product_id":"p1","unit":"thung","quantity":0.25,"lot_serial":"  ","from_warehouse_id":"wb","to_warehouse_id":"wc"})",
        R"("from_warehouse_id":" ","to_warehouse_id":"","note":"")");
    auto r = shop.owner("POST", "/api/stock-transfers", body);
    ASSERT_EQ(r.status, 200) << r.body;
    const auto d = parse(r).at("data");
    const std::string id = str(d, "id");
    // The number carries the year and month of the transfer date, then a counter.
    EXPECT_EQ(str(d, "transfer_no"), "DC-202503-0001");
    // The header was sent with a blank source and an empty target, so the stored header takes both
    // from the first line.
    EXPECT_EQ(str(d, "from_warehouse_id"), "wa");
    EXPECT_EQ(str(d, "from_warehouse_name"), "Kho A");
    EXPECT_EQ(str(d, "to_warehouse_id"), "wb");
    // An empty note is kept as an empty string and does not turn into null.
    EXPECT_EQ(str(d, "note"), "");
    // A transfer that has not been edited yet answers with its creation time as its version.
    EXPECT_EQ(d.at("updated_at"), d.at("created_at"));
    ASSERT_EQ(d.at("items").as_array().size(), 2u);
    // Each line leaves an "out" and an "in" of the same quantity and cost. Sorting by cost and
    // then type, both descending, makes the text stable. The dash stands for a null lot, so it
    // also shows that the lot of two spaces was stored as null.
    EXPECT_EQ(shop.text("SELECT string_agg(warehouse_id || ':' || movement_type || ':' || quantity || '@' || unit_cost"
                        " || ':' || COALESCE(lot_serial, '-'), ' ' ORDER BY unit_cost DESC, movement_type DESC)"
                        " FROM inventory_movements WHERE ref_type = 'transfer' AND ref_id = '" +
                        id + "'"),
              "wb:out:6@2500:- wc:in:6@2500:- wa:out:10@1000:- wb:in:10@1000:-");
    EXPECT_EQ(shop.on_hand("p1", "wa"), 90);
    // B started with 10, received 10 and gave up 6.
    EXPECT_EQ(shop.on_hand("p1", "wb"), 14);
    EXPECT_EQ(shop.on_hand("p1", "wc"), 6);
    EXPECT_EQ(shop.number("SELECT avg_cost FROM inventory WHERE warehouse_id = 'wc'"), 2500);
    // The lines keep the unit and quantity as they were entered, 0.25 "thung" and not 6 pieces;
    // only the movements are in base units.
    EXPECT_EQ(shop.text("SELECT string_agg(unit || '=' || quantity, ',' ORDER BY quantity) FROM stock_transfer_items"),
              "thung=0.25,cai=10");
    // The detail answers what the create answered.
    auto g = shop.owner("GET", "/api/stock-transfers/" + id);
    ASSERT_EQ(g.status, 200);
    // Compares the raw text, so a difference in key order or number format between the two answers
    // would fail as well.
    EXPECT_EQ(g.body, r.body);
    EXPECT_EQ(shop.owner("GET", "/api/stock-transfers/nope").body,
              mervane::test::error_body("Không tìm thấy phiếu điều chuyển"));
    // The next transfer of the month takes the next number.
    EXPECT_EQ(str(parse(shop.owner("POST", "/api/stock-transfers", transfer_body(transfer_line("p1", 1)))).at("data"),
                  "transfer_no"),
              "DC-202503-0002");
}

// Six pieces go to B and five are sold there. Cutting the transfer to 2 would leave 2 - 5 = -3,
// and deleting it 0 - 5 = -5, so both are refused with the sale named. The same changes are then
// repeated with negative stock allowed, which shows that the setting decides between refusal and
// success.
TEST(TransferRoutes, AnEditOrDeletionThatStrandsASaleAtTheTargetIsBlocked) {
    StockShop shop("transfer_stranded_sale");
    shop.stock("p1", "wa", 10);
    const std::string id = created_transfer_id(shop, transfer_body(transfer_line("p1", 6)));
    shop.sell("so1", "p1", "wb", 5, kStockDay + 3600);
    const std::string before = shop.snapshot();
    // The braces are filled in later with the action's name. Because the text is then a run-time
    // string, it has to go through fmt::runtime.
    const std::string blocked =
        "Không thể {}: sau thay đổi, kho Kho B sẽ âm 3 cai P1 – Hàng p1 từ ngày 10/03/2025 do đơn bán [so1] (3 cai). "
        "Hãy xử lý các chứng từ xuất này trước.";
    auto r = shop.owner("PUT", "/api/stock-transfers/" + id, transfer_body(transfer_line("p1", 2)));
    EXPECT_EQ(r.status, 409) << r.body;
    EXPECT_EQ(str(parse(r), "error"), fmt::format(fmt::runtime(blocked), "sửa phiếu điều chuyển"));
    EXPECT_EQ(str(parse(r), "code"), "blocked_by_docs");
    // The blocking documents are also returned as data, so a client need not take them out of the
    // message.
    EXPECT_EQ(boost::json::serialize(parse(r).at("refs")), R"([{"doc_type":"sale","id":"so1","no":"so1"}])");
    auto d = shop.owner("DELETE", "/api/stock-transfers/" + id);
    EXPECT_EQ(d.status, 409) << d.body;
    EXPECT_EQ(str(parse(d), "error"),
              "Không thể xoá phiếu điều chuyển: sau thay đổi, kho Kho B sẽ âm 5 cai P1 – Hàng p1 từ ngày 10/03/2025 do "
              "đơn bán [so1] (5 cai). Hãy xử lý các chứng từ xuất này trước.");
    // Neither refusal may have changed anything, and the consumption figures and the later edit
    // start from this state.
    EXPECT_EQ(shop.snapshot(), before);

    // The consumption view names the same sale against the transfer's line.
    auto c = shop.owner("GET", "/api/stock-transfers/" + id + "/consumption");
    ASSERT_EQ(c.status, 200) << c.body;
    const auto cd = parse(c).at("data");
    EXPECT_EQ(cd.at("consumed"), true);
    // Of the 6 pieces the line delivered, the sale used 5, counted in the base unit.
    EXPECT_EQ(cd.at("lines").as_array()[0].at("consumed_base").to_number<double>(), 5);
    EXPECT_EQ(str(cd.at("refs").as_array()[0], "id"), "so1");

    shop.setting("allow_negative_stock", "true");
    // This body carries no expected_updated_at, and the edit goes through without a version being
    // compared.
    auto u = shop.owner("PUT", "/api/stock-transfers/" + id, transfer_body(transfer_line("p1", 2)));
    ASSERT_EQ(u.status, 200) << u.body;
    // B keeps 2 of the transfer against 5 sold, while A gets back 4 of the 6 and stands at 10 - 2
    // = 8.
    EXPECT_EQ(shop.on_hand("p1", "wb"), -3);
    EXPECT_EQ(shop.on_hand("p1", "wa"), 8);
    auto del = shop.owner("DELETE", "/api/stock-transfers/" + id);
    EXPECT_EQ(del.body, R"({"message":"Đã xoá phiếu điều chuyển"})");
    // Deleting takes the remaining 2 away from B, from -3 down to -5. The sale itself stays.
    EXPECT_EQ(shop.on_hand("p1", "wb"), -5);
    // Counts cannot be negative, so a sum of 0 shows that header, lines and movements are each
    // gone.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM stock_transfers") +
                  shop.count("SELECT COUNT(*) FROM stock_transfer_items") +
                  shop.count("SELECT COUNT(*) FROM inventory_movements WHERE ref_type = 'transfer'"),
              0);
    EXPECT_EQ(shop.owner("DELETE", "/api/stock-transfers/" + id).body,
              mervane::test::error_body("Không tìm thấy phiếu điều chuyển"));
}

// Covers two rules of an edit: the caller must hold the current version, and the stock check has
// to treat the transfer's old lines as already undone. Without the second, raising a transfer from
// 4 to 14 would fail against the 10 pieces left at the source.
TEST(TransferRoutes, UpdateChecksTheVersionAndCountsTheStockTheOldLinesFree) {
    StockShop shop("transfer_update");
    shop.stock("p1", "wa", 14);
    const std::string id = created_transfer_id(shop, transfer_body(transfer_line("p1", 4)));
    // The version a client sends back as expected_updated_at is the updated_at of the detail.
    const auto version = parse(shop.owner("GET", "/api/stock-transfers/" + id)).at("data").at("updated_at").as_int64();
    // One less than the current version stands for a copy loaded before someone else's save. The
    // quantity of 1 would fit the stock, so the refusal can only come from the version.
    const std::string stale =
        fmt::format(R"({{"expected_updated_at":{},"items":[{}],"from_warehouse_id":"wa","to_warehouse_id":"wb"}})",
                    version - 1, transfer_line("p1", 1));
    const std::string before = shop.snapshot();
    auto r = shop.owner("PUT", "/api/stock-transfers/" + id, stale);
    EXPECT_EQ(r.status, 409) << r.body;
    EXPECT_EQ(str(parse(r), "error"), "Phiếu DC-202503-0001 đã được người khác sửa — tải lại phiếu rồi sửa lại.");
    EXPECT_EQ(shop.snapshot(), before);
    // 10 left at the source plus the 4 the old lines took: 14 passes.
    const std::string body =
        fmt::format(R"({{"expected_updated_at":{},"items":[{}],"from_warehouse_id":"wa","to_warehouse_id":"wc"}})",
                    version, transfer_line("p1", 14));
    auto u = shop.owner("PUT", "/api/stock-transfers/" + id, body);
    ASSERT_EQ(u.status, 200) << u.body;
    const auto d = parse(u).at("data");
    EXPECT_EQ(str(d, "transfer_no"), "DC-202503-0001");
    // The edit sends no transfer_date, and the transfer keeps the day it was saved with.
    EXPECT_EQ(d.at("transfer_date").as_int64(), kStockDay);
    // Must be strictly greater even when creation and edit fall in the same second, or a stale
    // copy would still match.
    EXPECT_GT(d.at("updated_at").as_int64(), version);
    EXPECT_EQ(shop.on_hand("p1", "wa"), 0);
    // The target moved from wb to wc, so the 4 pieces of the old lines have to leave wb again
    // while wc receives the full 14.
    EXPECT_EQ(shop.on_hand("p1", "wb"), 0);
    EXPECT_EQ(shop.on_hand("p1", "wc"), 14);
    // A second update in the same second still moves the version on.
    const std::string again =
        fmt::format(R"({{"expected_updated_at":{},"items":[{}],"from_warehouse_id":"wa","to_warehouse_id":"wc"}})",
                    d.at("updated_at").as_int64(), transfer_line("p1", 13));
    auto u2 = shop.owner("PUT", "/api/stock-transfers/" + id, again);
    ASSERT_EQ(u2.status, 200) << u2.body;
    EXPECT_GE(parse(u2).at("data").at("updated_at").as_int64(), d.at("updated_at").as_int64() + 1);
    // A missing transfer is reported as not found, although the version sent is also out of date
    // by now.
    EXPECT_EQ(shop.owner("PUT", "/api/stock-transfers/nope", again).body,
              mervane::test::error_body("Không tìm thấy phiếu điều chuyển"));
}

// Every movement of a transfer is dated the transfer's day, as saved and
// as an edit moves it, whichever warehouse and line it belongs to.
TEST(TransferRoutes, TheMovementsTakeTheTransferDateAsSavedAndAsEdited) {
    StockShop shop("transfer_movement_dates");
    shop.stock("p1", "wa", 10);
    shop.stock("p2", "wa", 10);
    // Two lines share the header's target and the third goes to wc, so several products and
    // warehouses are covered.
    const std::string id =
        created_transfer_id(shop, transfer_body(transfer_line("p1", 2) + "," + transfer_line("p2", 3) + "," +
                                                transfer_line("p1", 1, R"(,"to_warehouse_id":"wc")")));
    // Joins the distinct dates and adds the number of movements. A single date in the text means
    // that the movements share it, and the count shows that none were left out or left over.
    const std::string dates = "SELECT string_agg(DISTINCT doc_date::text, ',') || ' ' || COUNT(*)"
                              " FROM inventory_movements WHERE ref_type = 'transfer' AND ref_id = '" +
                              id + "'";
    EXPECT_EQ(shop.text(dates), std::to_string(kStockDay) + " 6");
    const auto version = parse(shop.owner("GET", "/api/stock-transfers/" + id)).at("data").at("updated_at").as_int64();
    // Moves the transfer to the next day, 86400 seconds later, and replaces its three lines with
    // one.
    auto u = shop.owner("PUT", "/api/stock-transfers/" + id,
                        fmt::format(R"({{"expected_updated_at":{},"transfer_date":{},"items":[{}],)"
                                    R"("from_warehouse_id":"wa","to_warehouse_id":"wb"}})",
                                    version, kStockDay + 86400, transfer_line("p2", 4)));
    ASSERT_EQ(u.status, 200) << u.body;
    // The six old movements are gone and the one remaining line has its pair, both on the new day.
    // An old movement left behind would show up as a second date or a higher count.
    EXPECT_EQ(shop.text(dates), std::to_string(kStockDay + 86400) + " 2");
    EXPECT_EQ(shop.on_hand("p2", "wb"), 4);
    // The edit dropped both lines of p1, so the 2 and the 1 it had sent away are back at the
    // source.
    EXPECT_EQ(shop.on_hand("p1", "wa"), 10);
}

// Consumption is matched by lot, so the lot on the transfer line and the one on the movements have
// to agree. This is tried with a lot sent with spaces around it, and then with rows that are
// stored that way.
TEST(TransferRoutes, ConsumptionFindsAPaddedLotAsItWasStored) {
    StockShop shop("transfer_padded_lot");
    shop.stock("p2", "wa", 10, 1000, "L1");
    // Sent padded, stored trimmed: the stock checks, rows and movements agree.
    const std::string id = created_transfer_id(shop, transfer_body(transfer_line("p2", 4, R"(,"lot_serial":" L1 ")")));
    // The distinct aggregate would show two values if the source and target movements had stored
    // the lot differently.
    EXPECT_EQ(
        shop.text("SELECT string_agg(DISTINCT lot_serial, ',') FROM inventory_movements WHERE ref_type = 'transfer'"),
        "L1");
    EXPECT_EQ(shop.text("SELECT lot_serial FROM stock_transfer_items"), "L1");
    // Sells 3 of the 4 pieces that arrived, from the same lot and a minute after the start of the
    // transfer's day.
    shop.sell("so1", "p2", "wb", 3, kStockDay + 60, "L1");
    auto c = shop.owner("GET", "/api/stock-transfers/" + id + "/consumption");
    ASSERT_EQ(c.status, 200) << c.body;
    // Searches the raw body, which pins the key order and the form 3.0 as well as the values. The
    // closing bracket in the pattern also shows that there is just one line. The item id is read
    // from the table, which holds a single row here.
    EXPECT_NE(
        c.body.find(fmt::format(
            R"("lines":[{{"consumed":3.0,"consumed_base":3.0,"item_id":"{}","lot_serial":"L1","product_id":"p2","warehouse_id":"wb"}}])",
            shop.text("SELECT id FROM stock_transfer_items"))),
        std::string::npos)
        << c.body;
    // A line stored padded by an earlier version meets its padded movements.
    shop.exec("UPDATE stock_transfer_items SET lot_serial = ' L1 '; UPDATE inventory_movements SET lot_serial = ' L1 '"
              " WHERE ref_type IN ('transfer', 'sale')");
    // Both the line and the movements now have the lot with its spaces, so comparing a trimmed lot
    // against the stored ones would find nothing and report 0.
    auto old = shop.owner("GET", "/api/stock-transfers/" + id + "/consumption");
    EXPECT_EQ(parse(old).at("data").at("lines").as_array()[0].at("consumed_base").to_number<double>(), 3);
    EXPECT_EQ(shop.owner("GET", "/api/stock-transfers/nope/consumption").body,
              mervane::test::error_body("Không tìm thấy phiếu điều chuyển"));
}

// Saving and reading the answer back must succeed or fail together. If the save were committed
// before the read, the caller would get an error for a transfer that had in fact moved stock.
TEST(TransferRoutes, ASaveWhoseReadBackFailsLeavesNothingBehind) {
    StockShop shop("transfer_read_back");
    shop.stock("p1", "wa", 10);
    // The header vanishes inside the save, so the answer cannot be read back.
    shop.exec("CREATE FUNCTION drop_transfer_header() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
              " DELETE FROM stock_transfers WHERE id = NEW.transfer_id; RETURN NULL; END $$;"
              "CREATE TRIGGER drop_transfer_header AFTER INSERT ON stock_transfer_items FOR EACH ROW"
              " EXECUTE FUNCTION drop_transfer_header()");
    // Taken once the trigger exists, so the comparison covers just what the request does.
    const std::string before = shop.snapshot();
    auto r = shop.owner("POST", "/api/stock-transfers", transfer_body(transfer_line("p1", 4)));
    // The failure is not the caller's, hence 500 and not one of the 400 refusals.
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(shop.snapshot(), before);
    // The 4 pieces had to return to the source as the save was undone.
    EXPECT_EQ(shop.on_hand("p1", "wa"), 10);
}

// Four transfers are enough to tell the filters, the search, the order and the paging apart. Each
// expected answer names the rows in order and the totals, so a wrong count fails even where the
// rows are right.
TEST(TransferRoutes, TheListFiltersSearchesSortsAndPages) {
    StockShop shop("transfer_list");
    shop.stock("p1", "wa", 100);
    // Gives one warehouse a name with Vietnamese marks, so that the search for "ha noi" has to
    // match without them.
    shop.exec("UPDATE warehouses SET name = 'Kho Hà Nội' WHERE id = 'wc'");
    // These become numbers 0001 to 0003 with target wb; the one after them, 0004, goes to wc and
    // is what the warehouse searches look for.
    for (int i = 0; i < 3; ++i) created_transfer_id(shop, transfer_body(transfer_line("p1", 1)));
    created_transfer_id(shop, transfer_body(transfer_line("p1", 1),
                                            R"("from_warehouse_id":"wa","to_warehouse_id":"wc","note":"50%_off")"));
    // Reduces an answer to one line of text. The first 10 characters, "DC-202503-", are the same
    // for each transfer and are cut off, leaving the counter.
    auto numbers = [&](const std::string& query) {
        auto r = shop.owner("GET", "/api/stock-transfers" + query);
        EXPECT_EQ(r.status, 200) << query << ": " << r.body;
        const auto v = parse(r);
        std::string out;
        for (const auto& row : v.at("data").as_array()) out += str(row, "transfer_no").substr(10) + " ";
        return out + fmt::format("total={} page={} limit={}", v.at("total").as_int64(), v.at("page").as_int64(),
                                 v.at("limit").as_int64());
    };
    struct Case {
        std::string query;
        std::string answer;
    };
    // Paging values are clamped, not refused: page -4 becomes 1, limit -5 becomes 0 and limit 200
    // becomes 100. The total counts the matches before paging, so it stays 4 even with limit 0.
    // The largest 64-bit page times 100 does not fit in 64 bits, yet must give an empty page. An
    // empty to_warehouse_id is still a filter and matches nothing, while a search of spaces is
    // none. Equal from and to dates include that day.
    const Case cases[] = {
        {"", "0004 0003 0002 0001 total=4 page=1 limit=20"},
        {"?page=-4&limit=2", "0004 0003 total=4 page=1 limit=2"},
        {"?page=2&limit=3", "0001 total=4 page=2 limit=3"},
        {"?limit=0", "total=4 page=1 limit=0"},
        {"?limit=-5", "total=4 page=1 limit=0"},
        {"?limit=200", "0004 0003 0002 0001 total=4 page=1 limit=100"},
        {"?page=9223372036854775807&limit=100", "total=4 page=9223372036854775807 limit=100"},
        {"?search=%20%20dc-202503-0002%20", "0002 total=1 page=1 limit=20"},
        {"?search=ha%20noi", "0004 total=1 page=1 limit=20"},
        {"?search=%20%20", "0004 0003 0002 0001 total=4 page=1 limit=20"},
        {"?to_warehouse_id=wc", "0004 total=1 page=1 limit=20"},
        {"?to_warehouse_id=", "total=0 page=1 limit=20"},
        {"?sort_by=transfer_no&sort_dir=DESC", "0001 0002 0003 0004 total=4 page=1 limit=20"},
        {"?sort_by=created_at", "0004 0003 0002 0001 total=4 page=1 limit=20"},
        {fmt::format("?from_date={0}&to_date={0}&unknown=1", kStockDay), "0004 0003 0002 0001 total=4 page=1 limit=20"},
    };
    for (const auto& c : cases) EXPECT_EQ(numbers(c.query), c.answer) << c.query;
    // A parameter given twice is an error of the query string itself, unlike an unknown one, which
    // is ignored.
    auto bad = shop.owner("GET", "/api/stock-transfers?limit=1&limit=2");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body.rfind("Failed to deserialize query string: ", 0), 0u) << bad.body;
    // List rows carry the items key as null; the lines are given by the detail.
    EXPECT_EQ(parse(shop.owner("GET", "/api/stock-transfers")).at("data").as_array()[0].at("items"), nullptr);
}

}  // namespace
}  // namespace mervane::handlers::stock_transfers_api::test
