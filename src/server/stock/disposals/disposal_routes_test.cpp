// Stock disposals through the whole router: refusals with their texts, the
// one lot rule, costs hidden without the finance right, the unit a line is
// shown in, and a delete that queued behind an update of the same disposal.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>

#include "documents/stock_locks/stock_locks.hpp"
#include "engines/cost_replay/stock_recompute.hpp"
#include "stock/disposals/stock_doc_lines.hpp"
#include "tests/support/lock_wait.hpp"
#include "tests/support/stock_shop.hpp"

namespace mervane::handlers::stock_disposals_api::test {
namespace {

using mervane::test::kStockDay;
using mervane::test::parse;
using mervane::test::StockShop;
using mervane::test::str;

// A shop in which the sales role may add, edit and delete disposals and adjustments. The finance
// right is not among the rows added, which the cost test relies on.
struct DisposalShop : StockShop {
    explicit DisposalShop(const std::string& db) : StockShop(db) {
        exec("INSERT INTO role_permissions (role, feature, allowed, can_add, can_edit, can_delete, updated_at) VALUES"
             " ('sales', 'ops.disposals', true, true, true, true, 0),"
             " ('sales', 'ops.adjustments', true, true, true, true, 0)");
    }
    // A fingerprint of what a save would touch: counts of disposals, movements and document
    // counters, then the stock quantities in id order. Comparing it before and after shows whether
    // a refused request left anything behind.
    std::string written() {
        return text("SELECT (SELECT COUNT(*) FROM stock_disposals)::text || '/' || (SELECT COUNT(*) FROM"
                    " inventory_movements)::text || '/' || (SELECT COUNT(*) FROM doc_counters)::text || '/' ||"
                    " (SELECT COALESCE(string_agg(quantity::text, ',' ORDER BY id), '') FROM inventory)");
    }
};

// The header argument replaces the warehouse part and must end with its own comma. Passing one
// with a blank warehouse gives a document that names none.
std::string disposal(const std::string& items, const std::string& header = R"("warehouse_id":"wa",)") {
    return fmt::format(R"({{{}"disposal_date":{},"reason":"Hỏng","items":[{}]}})", header, kStockDay, items);
}
// The extra text is appended inside the object, so it must begin with a comma.
std::string disposal_line(const std::string& product, double qty, const std::string& extra = "") {
    return fmt::format(R"({{"product_id":"{}","quantity":{}{}}})", product, qty, extra);
}

// The setup gives each refusal its cause: 10 pieces of p1, a product that requires a lot, a base
// unit that must stay whole, and a unit worth half a piece.
TEST(DisposalRoutes, RefusalsAnswerTheirTextAndWriteNothing) {
    DisposalShop shop("disposal_refusals");
    shop.stock("p1", "wa", 10);
    shop.add_product("lot1", "cai", true);
    shop.exec("INSERT INTO units_must_round (id, unit_name, created_at) VALUES ('r1', 'cai', 0)");
    shop.add_unit("p1", "nua", 0.5);
    struct Case {
        const char* name;
        std::string body;
        std::string error;
    };
    // Some cases pin the order of the checks: a zero quantity on the second line is reported
    // before the unknown product on the first. Three halves make 1.5 pieces, which the whole-unit
    // rule refuses. Two lines of 6 are refused as 12 against 10, although each would fit alone.
    const Case cases[] = {
        {"no line", disposal(""), "Phiếu xuất huỷ phải có ít nhất 1 dòng"},
        {"zero on a later line before an unknown product",
         disposal(disposal_line("nope", 1) + "," + disposal_line("p1", 0)),
         "Số lượng xuất huỷ mỗi dòng phải lớn hơn 0"},
        {"no warehouse", disposal(disposal_line("p1", 1), R"("warehouse_id":"  ",)"),
         "Thiếu kho cho một dòng xuất huỷ"},
        {"unknown product", disposal(disposal_line("nope", 1)), "Sản phẩm trên phiếu xuất huỷ không tồn tại"},
        {"lot of spaces", disposal(disposal_line("lot1", 1, R"(,"lot_serial":"   ")")),
         "Hàng LOT1 – Hàng lot1 theo dõi theo lô/serial — bắt buộc chọn Lô/Serial khi xuất huỷ"},
        {"half a whole unit", disposal(disposal_line("p1", 3, R"(,"unit":"nua")")),
         "Số lượng quy về đơn vị cơ sở 'cai' bị lẻ (1,5) — đơn vị này bắt buộc làm tròn"},
        {"two lines above the stock", disposal(disposal_line("p1", 6) + "," + disposal_line("p1", 6)),
         "Kho Kho A không đủ tồn hàng P1 – Hàng p1 (còn 10 cai, xuất 12 cai). Bật 'Cho phép tồn kho âm' trong Cài đặt"
         " nếu muốn."},
    };
    // Taken after the setup, so only the requests below could change it.
    const std::string before = shop.written();
    for (const auto& c : cases) {
        auto r = shop.owner("POST", "/api/stock-disposals", c.body);
        EXPECT_EQ(r.status, 400) << c.name << ": " << r.body;
        EXPECT_EQ(str(parse(r), "error"), c.error) << c.name;
    }
    // The create route answers 422 to a line without a product, while the update route answers 400
    // with its own text to a body without items.
    EXPECT_EQ(shop.owner("POST", "/api/stock-disposals", R"({"items":[{"quantity":1}]})").status, 422);
    auto put = shop.owner("PUT", "/api/stock-disposals/x", R"({"warehouse_id":"wa"})");
    EXPECT_EQ(put.status, 400);
    EXPECT_EQ(str(parse(put), "error"), "Dữ liệu phiếu xuất huỷ không hợp lệ: missing field `items`");
    // The body is valid here, so the answer is about the missing disposal and not about its
    // contents.
    auto gone = shop.owner("PUT", "/api/stock-disposals/x", disposal(disposal_line("p1", 1)));
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(str(parse(gone), "error"), "Không tìm thấy phiếu xuất huỷ");
    // The fingerprint includes the counters' row count, so a refusal that created a counter row
    // would show up too.
    EXPECT_EQ(shop.written(), before);
}

// " L1 " and "L1" are one stock: the check, the row, the movement and the
// rebuild all address it, so a second write-off cannot take what is gone.
TEST(DisposalRoutes, ALotIsOneStockHoweverItIsSpaced) {
    DisposalShop shop("disposal_lots");
    shop.stock("p1", "wa", 5, 1000, "L1");
    // The stock was entered under L1 and the request pads it with spaces; 5 - 3 leaves 2 under the
    // plain lot.
    auto r = shop.owner("POST", "/api/stock-disposals", disposal(disposal_line("p1", 3, R"(,"lot_serial":" L1 ")")));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(shop.on_hand("p1", "wa", "L1"), 2);
    // A padded lot stored as typed would have made a second stock row.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM inventory WHERE lot_serial <> 'L1'"), 0);
    EXPECT_EQ(shop.text("SELECT lot_serial FROM inventory_movements WHERE ref_type = 'disposal'"), "L1");
    // Spaced differently again, the lot still meets the 2 that are left, so asking for 3 is
    // refused.
    auto second =
        shop.owner("POST", "/api/stock-disposals", disposal(disposal_line("p1", 3, R"(,"lot_serial":"L1  ")")));
    EXPECT_EQ(second.status, 400) << second.body;
    EXPECT_EQ(str(parse(second), "error"),
              "Kho Kho A không đủ tồn hàng P1 – Hàng p1 lô L1 (còn 2 cai, xuất 3 cai). Bật 'Cho phép tồn kho âm' trong"
              " Cài đặt nếu muốn.");
}

// The owner writes off 2 boxes of 12 at 1000 a piece, which costs 24000, and the clerk then takes
// 1 piece. The same answers are compared for both users: on the save, the single read and the
// list.
TEST(DisposalRoutes, CostsShowOnlyWithTheFinanceRightAndLinesShowInTheirUnit) {
    DisposalShop shop("disposal_costs");
    shop.stock("p1", "wa", 48, 1000);
    shop.add_unit("p1", "hop", 12);
    auto own = shop.owner("POST", "/api/stock-disposals", disposal(disposal_line("p1", 2, R"(,"unit":"hop")")));
    ASSERT_EQ(own.status, 200) << own.body;
    EXPECT_EQ(parse(own).at("data").at("total_cost").as_double(), 24000);
    const std::string id = str(parse(own).at("data"), "id");
    auto clerk = shop.as("clerk", "POST", "/api/stock-disposals", disposal(disposal_line("p1", 1)));
    ASSERT_EQ(clerk.status, 200) << clerk.body;
    // The save goes through for the clerk; only the cost in its answer is withheld.
    EXPECT_TRUE(parse(clerk).at("data").at("total_cost").is_null());
    // 48 - 24 - 1 = 23, counted in base units.
    EXPECT_EQ(shop.on_hand("p1", "wa"), 23);

    // The line is shown as entered, 2 boxes, with the 24 pieces beside it. Its unit cost is per
    // box, 12 x 1000 = 12000.
    const auto line = parse(shop.owner("GET", "/api/stock-disposals/" + id)).at("data").at("items").at(0);
    EXPECT_EQ(line.at("quantity").as_double(), 2);
    EXPECT_EQ(line.at("base_quantity").as_double(), 24);
    EXPECT_EQ(line.at("unit_factor").as_double(), 12);
    EXPECT_EQ(str(line, "unit"), "hop");
    EXPECT_EQ(line.at("unit_cost").as_double(), 12000);
    const auto hidden = parse(shop.as("clerk", "GET", "/api/stock-disposals/" + id)).at("data");
    EXPECT_TRUE(hidden.at("total_cost").is_null());
    // The cost fields stay present as nulls, since at() would throw on a missing key.
    for (const char* k : {"unit_cost", "base_unit_cost", "line_cost"})
        EXPECT_TRUE(hidden.at("items").at(0).at(k).is_null()) << k;
    // A limit of 0 is raised to 1, while the total still counts both disposals.
    const auto list = parse(shop.as("clerk", "GET", "/api/stock-disposals?limit=0"));
    EXPECT_EQ(list.at("limit").as_int64(), 1);
    EXPECT_EQ(list.at("total").as_int64(), 2);
    EXPECT_TRUE(list.at("data").at(0).at("total_cost").is_null());
}

// The entered unit is used only when it differs from the base unit and its factor is finite and
// above 0. Otherwise the base unit is shown with factor 1, so dividing by the returned factor
// cannot divide by zero. With no base unit known, a usable entered unit still stands.
TEST(DisplayUnit, PicksTheEnteredUnitOnlyWithAUsableFactor) {
    using U = std::optional<std::string>;
    struct Case {
        U base, entered;
        std::optional<double> factor;
        U unit;
        double out;
    };
    const Case cases[] = {
        {"cai", "hop", 12, "hop", 12},
        {"cai", "cai", 5, "cai", 1},  // the base unit itself, whatever its row says
        {"cai", "hop", std::nullopt, "cai", 1},
        {"cai", "hop", 0, "cai", 1},
        {"cai", "hop", -2, "cai", 1},
        {"cai", "hop", std::numeric_limits<double>::infinity(), "cai", 1},
        {"cai", std::nullopt, 12, "cai", 1},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1},
        {std::nullopt, "hop", 3, "hop", 3},
    };
    for (const auto& c : cases) {
        const auto [unit, factor] = line_display_unit(c.base, c.entered, c.factor);
        EXPECT_EQ(unit, c.unit) << c.entered.value_or("-");
        EXPECT_EQ(factor, c.out) << c.entered.value_or("-");
    }
}

// An update moved the disposal onto another warehouse and committed while
// the delete waited for the stock it had read: the delete is refused rather
// than rebuilding the wrong stock.
TEST(DisposalConcurrency, ADeleteQueuedBehindAnUpdateOntoOtherStockIsRefused) {
    // Both warehouses start with 10, and the disposal first takes 4 from wa.
    DisposalShop shop("disposal_race");
    shop.stock("p1", "wa", 10);
    shop.stock("p1", "wb", 10);
    auto r = shop.owner("POST", "/api/stock-disposals", disposal(disposal_line("p1", 4)));
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string id = str(parse(r).at("data"), "id");
    // This transaction plays the competing update by hand, which lets the test decide exactly when
    // it commits.
    auto held = shop.api.pool->begin();
    // Holding the keys of both warehouses makes the delete wait whichever of the two it asks for.
    stock_locks::lock_inventory_keys(held, {core::StockKey{"p1", "wa"}, core::StockKey{"p1", "wb"}});
    // Header, lines and movements all have to move together, because the rebuild works from the
    // movements and the delete reads the document.
    held.exec("UPDATE stock_disposals SET warehouse_id = 'wb' WHERE id = $1", id);
    held.exec("UPDATE stock_disposal_items SET warehouse_id = 'wb' WHERE disposal_id = $1", id);
    held.exec("UPDATE inventory_movements SET warehouse_id = 'wb' WHERE ref_id = $1", id);
    // After the move both stocks are rebuilt: wa returns to 10 and wb drops to 6.
    cost_replay::recompute_stock_cost(held, "p1", "wa", std::nullopt);
    cost_replay::recompute_stock_cost(held, "p1", "wb", std::nullopt);
    // Runs on another thread because the request blocks until the locks are released. The
    // references it captures stay valid, since the result is collected before the test ends.
    auto del =
        std::async(std::launch::async, [&shop, &id] { return shop.owner("DELETE", "/api/stock-disposals/" + id); });
    // The commit must not come before the delete is waiting. Otherwise the delete could start on
    // the moved disposal and succeed, and the conflict would not be exercised.
    mervane::test::wait_until_someone_waits(*shop.api.pool);
    held.commit();
    auto d = del.get();
    // The conflict answer must leave stock alone, so wb still holds 6 afterwards.
    EXPECT_EQ(d.status, 409) << d.body;
    EXPECT_EQ(str(parse(d), "error"), "Phiếu xuất huỷ vừa được người khác sửa — tải lại rồi xoá lại.");
    EXPECT_EQ(shop.on_hand("p1", "wb"), 6);
    // Asked again, the delete gives the 4 back where they now are.
    auto again = shop.owner("DELETE", "/api/stock-disposals/" + id);
    EXPECT_EQ(again.body, R"({"data":{"deleted":true}})");
    EXPECT_EQ(shop.on_hand("p1", "wb"), 10);
    EXPECT_EQ(shop.on_hand("p1", "wa"), 10);
}

// After the first save only 2 of the 12 are left, so an edit to 12 can pass only if the old 10 are
// given back before the check.
TEST(DisposalRoutes, AnUpdateGivesTheOldLinesBackBeforeItChecks) {
    DisposalShop shop("disposal_update");
    shop.stock("p1", "wa", 12);
    auto r = shop.owner("POST", "/api/stock-disposals", disposal(disposal_line("p1", 10)));
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string id = str(parse(r).at("data"), "id");
    const auto number = str(parse(r).at("data"), "disposal_no");
    auto u = shop.owner("PUT", "/api/stock-disposals/" + id, disposal(disposal_line("p1", 12)));
    ASSERT_EQ(u.status, 200) << u.body;
    // An edit keeps the number given at creation.
    EXPECT_EQ(str(parse(u).at("data"), "disposal_no"), number);
    EXPECT_EQ(shop.on_hand("p1", "wa"), 0);
    // The edit replaces the old movement instead of adding a second one beside it.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM inventory_movements WHERE ref_type = 'disposal'"), 1);
}

}  // namespace
}  // namespace mervane::handlers::stock_disposals_api::test
