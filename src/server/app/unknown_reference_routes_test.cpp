// A record that names a warehouse, an employee, a product or a group that
// does not exist is the user's typo: refused with the Vietnamese text of its
// sibling routes, decided inside the save, and nothing is written.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/partner_documents.hpp"
#include "tests/support/stock_shop.hpp"

namespace mervane::app {
namespace {

// One shop serves all the cases: each request is to be refused, so none changes what the next one
// finds.
TEST(UnknownReferenceRoutes, AnUnknownReferenceIsTheUsersMistakeNotAServerFault) {
    test::StockShop shop("unknown_references");
    {
        auto c = shop.api.pool->acquire();
        test::add_supplier(c, "ncc");
    }
    shop.stock("p1", "wa", 10, 100);
    // A valid count, saved first: the PUT cases need the id of an existing one, so that the
    // unknown warehouse is what gets them refused.
    auto count = shop.owner("POST", "/api/stock-adjustments",
                            R"({"warehouse_id":"wa","items":[{"product_id":"p1","actual_qty":9}]})");
    ASSERT_EQ(count.status, 200) << count.body;
    const std::string count_id = test::str(test::parse(count).at("data"), "id");
    const std::string no_wh_count = "Kho trên phiếu kiểm kê không tồn tại";
    struct Case {
        const char* what;
        const char* method;
        std::string path;
        std::string body;
        std::string error;
    };
    // The warehouse of a count can stand in the header or on a line, so each place is tried alone.
    // In the fourth case the line names the existing wa and only the header is wrong: a check of
    // the lines' warehouses alone would let it through.
    const Case cases[] = {
        {"count of an unknown warehouse", "POST", "/api/stock-adjustments",
         R"({"warehouse_id":"nowh","items":[{"product_id":"p1","actual_qty":1}]})", no_wh_count},
        {"count line in an unknown warehouse", "POST", "/api/stock-adjustments",
         R"({"warehouse_id":"wa","items":[{"product_id":"p1","actual_qty":1,"warehouse_id":"nowh"}]})", no_wh_count},
        {"count edited onto an unknown warehouse", "PUT", "/api/stock-adjustments/" + count_id,
         R"({"warehouse_id":"nowh","items":[{"product_id":"p1","actual_qty":1}]})", no_wh_count},
        {"count whose lines name another, unknown header", "PUT", "/api/stock-adjustments/" + count_id,
         R"({"warehouse_id":"nowh","items":[{"product_id":"p1","actual_qty":1,"warehouse_id":"wa"}]})", no_wh_count},
        {"disposal of an unknown warehouse", "POST", "/api/stock-disposals",
         R"({"warehouse_id":"nowh","reason":"hỏng","items":[{"product_id":"p1","quantity":1}]})",
         "Kho trên phiếu xuất huỷ không tồn tại"},
        {"warehouse with an unknown manager", "POST", "/api/warehouses", R"({"name":"Kho D","manager_id":"nobody"})",
         "Nhân viên 'nobody' không tồn tại"},
        {"warehouse given an unknown manager", "PUT", "/api/warehouses/wa", R"({"manager_id":"nobody"})",
         "Nhân viên 'nobody' không tồn tại"},
        {"supplier put in an unknown group", "PUT", "/api/suppliers/ncc", R"({"supplier_group_id":"nogroup"})",
         "Nhóm nhà cung cấp không tồn tại"},
    };
    // The counts show added rows; the manager and group values show an update, which leaves the
    // counts as they were. COALESCE matters: string_agg skips nulls, and a null joined with ||
    // would make the whole text null. The order by id keeps the text the same between two
    // readings.
    const auto written = [&] {
        return shop.text("SELECT (SELECT COUNT(*) FROM inventory_movements) || '/' || (SELECT COUNT(*) FROM"
                         " stock_adjustment_items) || '/' || (SELECT COUNT(*) FROM warehouses) || '/' ||"
                         " (SELECT string_agg(COALESCE(manager_id, '-'), ',' ORDER BY id) FROM warehouses) || '/' ||"
                         " (SELECT COALESCE(supplier_group_id, '-') FROM suppliers WHERE id = 'ncc')");
    };
    // Read after the valid count above, so the rows that one wrote belong to the baseline.
    const std::string before = written();
    for (const auto& c : cases) {
        auto r = shop.owner(c.method, c.path, c.body);
        // EXPECT and not ASSERT: the remaining cases still run after a failure, and the label
        // tells which one failed.
        EXPECT_EQ(r.status, 400) << c.what << ": " << r.body;
        EXPECT_EQ(test::str(test::parse(r), "error"), c.error) << c.what;
    }
    // Compared once after all the cases, so a difference tells that something was written but not
    // by which request.
    EXPECT_EQ(written(), before);
}

}  // namespace
}  // namespace mervane::app
