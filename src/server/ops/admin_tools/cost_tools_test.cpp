// The whole-ledger cost tools against a stock writer in flight, the
// warehouse confirmation and the cost-of-goods worksheet.
#include <gtest/gtest.h>

#include <future>

#include <boost/json.hpp>

#include "documents/stock_locks/stock_locks.hpp"
#include "tests/support/lock_wait.hpp"
#include "tests/support/stock_shop.hpp"

namespace mervane::handlers::admin_tools_api {
namespace {

using test::error_body;

// A separate copy of the refusal text, because the one in cost_tools.cpp is local to that file. A
// change of wording there has to be made here too.
constexpr std::string_view kNoRecalcRight =
    "Bạn chưa được cấp quyền \"Tính lại giá vốn\". Liên hệ chủ cửa hàng để được cấp.";

// Plays a sale that is half done against each tool in turn. The tool must wait for the sale to
// commit and must then count it; a tool that read the ledger earlier would write back a stock row
// without the sale.
TEST(CostTools, EachToolWaitsForAStockWriterInFlight) {
    test::StockShop shop("cost_tools_race");
    shop.stock("p1", "wa", 10, 1000);
    shop.sell("so1", "p1", "wa", 4, test::kStockDay);
    // `member` is a field found in that tool's answer, used to tell that the right tool replied.
    // It also makes the id of the seeded movement unique on each pass.
    struct Tool {
        const char* method;
        const char* path;
        const char* member;
    };
    const Tool tools[] = {
        {"GET", "/api/tools/cost-recalc-preview", "total_lines"},
        {"POST", "/api/tools/recalculate-cost", "ran_at"},
        {"POST", "/api/admin/recompute-inventory-cost", "keys_scanned"},
        {"POST", "/api/admin/recompute-cost-vat-flag", "purchase_orders_in_scope"},
    };
    for (const auto& tool : tools) {
        SCOPED_TRACE(tool.path);
        // A sale that has taken its stock locks and read the stock, not yet committed.
        auto writer = shop.api.pool->begin();
        // The writer takes the key lock through the same helper module the real documents use. A
        // bare UPDATE would hold only the row, and the test would not show that the ledger-wide
        // lock respects stock locks.
        stock_locks::lock_inventory_keys(writer, {core::StockKey{"p1", "wa"}});
        // The stock row and the ledger both lose one unit in the same transaction, so they agree
        // after the commit. Since the shop is shared by the four passes, each pass starts one unit
        // lower than the one before.
        writer.exec("UPDATE inventory SET quantity = quantity - 1 WHERE product_id = 'p1' AND warehouse_id = 'wa'");
        writer.exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost,"
                    " ref_type, ref_id, created_at) VALUES ($1, 'p1', 'wa', 'out', 1, 0, 'seed', $1, 5)",
                    std::string("race-") + tool.member);
        // Runs on its own thread because the request blocks until the writer commits; called
        // directly, it would never return to the commit below.
        auto run = std::async(std::launch::async, [&] { return shop.owner(tool.method, tool.path); });
        // Waits until the database shows a waiting session, so the check below does not pass
        // merely because the thread had not started yet.
        test::wait_until_someone_waits(*shop.api.pool);
        // Must stay an EXPECT: a fatal assertion would leave the test before the commit, and the
        // destructor of `run` would then wait for a request that itself waits for the writer.
        EXPECT_EQ(run.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
        writer.commit();
        auto r = run.get();
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_TRUE(test::parse(r).at("data").as_object().contains(tool.member));
        // The tool read the ledger after the sale: the stock row agrees with it.
        EXPECT_DOUBLE_EQ(
            shop.on_hand("p1", "wa"),
            shop.number("SELECT SUM(CASE WHEN movement_type = 'in' THEN quantity ELSE -quantity END)::float8"
                        " FROM inventory_movements WHERE product_id = 'p1'"));
    }
}

TEST(CostTools, PreviewChangesNothingAndMatchesTheRecalculation) {
    test::StockShop shop("cost_tools_preview");
    shop.stock("p1", "wa", 10, 1000);
    shop.sell("so1", "p1", "wa", 4, test::kStockDay);
    // Spoils the stored average so that there is something to correct. The only receipt is 10 at
    // 1000 and a sale does not move the average, so the replay should arrive at 1000 again.
    shop.exec("UPDATE inventory SET avg_cost = 5");
    const auto before = shop.snapshot();
    auto first = test::parse(shop.owner("GET", "/api/tools/cost-recalc-preview")).at("data").as_object();
    auto second = test::parse(shop.owner("GET", "/api/tools/cost-recalc-preview")).at("data").as_object();
    // The snapshot was taken with the spoiled average in place, so this fails if the preview keeps
    // its correction.
    EXPECT_EQ(shop.snapshot(), before);
    EXPECT_EQ(first, second);
    EXPECT_FALSE(first.at("applied").as_bool());
    EXPECT_EQ(first.at("method").as_string(), "weighted_average_replay");
    // The preview reports the one row that it would correct, although the rollback leaves that row
    // at 5.
    EXPECT_EQ(first.at("inventory_rows_updated").as_int64(), 1);
    auto applied = test::parse(shop.owner("POST", "/api/tools/recalculate-cost")).at("data").as_object();
    EXPECT_TRUE(applied.at("applied").as_bool());
    // The preview's list of changes must be exactly what the apply then does; this holds only
    // because nothing was written between the two calls.
    EXPECT_EQ(applied.at("changes"), first.at("changes"));
    EXPECT_FALSE(applied.contains("total_lines"));
    EXPECT_DOUBLE_EQ(shop.number("SELECT avg_cost::float8 FROM inventory WHERE product_id = 'p1'"), 1000);
    // The route table names no feature for the preview, so this covers the check that the handler
    // makes itself.
    for (const char* path : {"/api/tools/cost-recalc-preview"}) {
        auto r = shop.as("clerk", "GET", path);
        EXPECT_EQ(r.status, 403);
        EXPECT_EQ(test::parse(r).at("message").as_string(), kNoRecalcRight);
    }
}

TEST(WarehouseConfirmation, ConfirmAgainWithdrawAndRights) {
    test::StockShop shop("warehouse_confirm");
    shop.sell("so1", "p1", "wa", 1, test::kStockDay);
    // The clerk's own sale: a colleague's order is outside what the clerk may touch.
    shop.exec("UPDATE sale_orders SET employee_id = 'clerk' WHERE id = 'so1'");
    // Grants the role only can_add, with allowed false: just enough for the confirm route, which
    // asks for the add right.
    shop.exec("INSERT INTO role_permissions (role, feature, allowed, can_add, can_edit, can_delete, updated_at)"
              " VALUES ('sales', 'warehouse.confirm', false, true, false, false, 0)");
    auto c1 = shop.as("clerk", "POST", "/api/sales/so1/confirm-warehouse");
    ASSERT_EQ(c1.status, 200) << c1.body;
    EXPECT_EQ(shop.text("SELECT warehouse_confirmed_by FROM sale_orders WHERE id = 'so1'"), "clerk");
    // Confirming again is accepted and replaces the name of the first confirmer. The whole body is
    // compared, so the time answered must be the time stored on the order.
    auto c2 = shop.owner("POST", "/api/sales/so1/confirm-warehouse");
    EXPECT_EQ(c2.body,
              "{\"data\":{\"confirmed_at\":" +
                  std::to_string(shop.api.count("SELECT warehouse_confirmed_at FROM sale_orders WHERE id = 'so1'")) +
                  "}}");
    EXPECT_EQ(shop.text("SELECT warehouse_confirmed_by FROM sale_orders WHERE id = 'so1'"), "own");
    // The grant that let the clerk confirm does not let the clerk withdraw this confirmation,
    // which by now carries the owner's name.
    auto denied = shop.as("clerk", "POST", "/api/sales/so1/unconfirm-warehouse");
    EXPECT_EQ(denied.status, 403);
    EXPECT_EQ(test::parse(denied).at("message").as_string(),
              "Cần quyền \"Xác nhận xuất kho\" mới huỷ xác nhận xuất kho được.");
    EXPECT_EQ(shop.owner("POST", "/api/sales/so1/unconfirm-warehouse").body, R"({"data":{"unconfirmed":true}})");
    // The shop has one order, so a count of 1 says that both the time and the name were cleared.
    EXPECT_EQ(shop.count("SELECT COUNT(*) FROM sale_orders WHERE warehouse_confirmed_at IS NULL"
                         " AND warehouse_confirmed_by IS NULL"),
              1);
    // Withdrawing a confirmation that is already gone still succeeds, so a repeated request does
    // no harm.
    EXPECT_EQ(shop.owner("POST", "/api/sales/so1/unconfirm-warehouse").status, 200);
    for (const char* path : {"/api/sales/nope/confirm-warehouse", "/api/sales/nope/unconfirm-warehouse"}) {
        auto r = shop.owner("POST", path);
        EXPECT_EQ(r.status, 404);
        EXPECT_EQ(r.body, error_body("Không tìm thấy đơn bán"));
    }
}

TEST(CogsWorksheet, RunningAverageAndCostOfEachSale) {
    test::StockShop shop("cogs_worksheet");
    constexpr std::int64_t day = 86400;
    // Writes movements straight into the ledger, without documents, so that quantity, cost and
    // time are exact. The id doubles as ref_id.
    auto move = [&](const char* id, const char* dir, double qty, double cost, std::int64_t at) {
        shop.api.pool->acquire().exec(
            "INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost,"
            " ref_type, ref_id, created_at) VALUES ($1, 'p1', 'wa', $2, $3, $4, 'seed', $1, $5)",
            std::string(id), std::string(dir), qty, cost, at);
    };
    // Traced: 10 at 100 gives an average of 100; 10 more at 200 give (1000 + 2000) / 20 = 150; 5
    // out cost 5 x 150 = 750 and leave 15, still at 150. The days between them fix the order.
    move("m1", "in", 10, 100, test::kStockDay);
    move("m2", "in", 10, 200, test::kStockDay + day);
    move("m3", "out", 5, 0, test::kStockDay + 2 * day);
    auto r = shop.owner("GET", "/api/reports/cogs-worksheet?product_id=p1");
    ASSERT_EQ(r.status, 200) << r.body;
    auto data = test::parse(r).at("data");
    auto rows = data.at("rows").as_array();
    ASSERT_EQ(rows.size(), 3u);
    // as_double does not convert integers in Boost.JSON, so these checks also require the figures
    // to be written as floating-point numbers.
    EXPECT_EQ(rows[0].at("balance_avg").as_double(), 100);
    EXPECT_EQ(rows[1].at("balance_avg").as_double(), 150);
    EXPECT_EQ(rows[2].at("balance_avg").as_double(), 150);
    EXPECT_EQ(rows[2].at("cogs_unit").as_double(), 150);
    EXPECT_EQ(rows[2].at("line_cogs").as_double(), 750);
    EXPECT_EQ(rows[2].at("balance_qty").as_double(), 15);
    // The movement was stored with cost 0, yet the worksheet shows null for an issue; its cost
    // appears in cogs_unit instead.
    EXPECT_TRUE(rows[2].at("unit_cost").is_null());
    EXPECT_EQ(data.at("total_cogs").as_double(), 750);
    EXPECT_EQ(data.at("product_code").as_string(), "P1");

    struct Bad {
        const char* target;
        int status;
        const char* text;
    };
    // The %20 decodes to a single space, so a blank id must count as no product chosen (400) and
    // not as an unknown product (404).
    const Bad bad[] = {
        {"/api/reports/cogs-worksheet?product_id=%20", 400, "Cần chọn sản phẩm để lập bảng tính giá vốn"},
        {"/api/reports/cogs-worksheet?product_id=nope", 404, "Không tìm thấy hàng hoá"},
    };
    for (const auto& b : bad) {
        auto x = shop.owner("GET", b.target);
        EXPECT_EQ(x.status, b.status);
        EXPECT_EQ(x.body, error_body(b.text));
    }
    // A known product without movements in the chosen warehouse is an empty worksheet with a total
    // of 0, not an error.
    auto other = test::parse(shop.owner("GET", "/api/reports/cogs-worksheet?product_id=p1&warehouse_id=wb")).at("data");
    EXPECT_TRUE(other.at("rows").as_array().empty());
    EXPECT_EQ(other.at("total_cogs").as_double(), 0);
}

}  // namespace
}  // namespace mervane::handlers::admin_tools_api
