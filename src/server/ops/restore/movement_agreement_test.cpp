// A restored file's stock movements against its documents: a real export of
// a small shop (an opening stock of 100 at 55,000, a sale of 20), one
// movement edited, sent to the restore route. A movement its documents do not
// give refuses the file, naming the first one, and the live data stays.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <boost/json.hpp>

#include "documents/numbering/doc_numbers.hpp"
#include "ops/restore/movement_agreement.hpp"
#include "ops/restore/pg_tools.hpp"
#include "ops/restore/restore_engine.hpp"
#include "tests/support/api_fixture.hpp"
#include "tests/support/pg_fixture.hpp"
#include "tests/support/sale_fixture.hpp"
#include "tests/support/scoped_env.hpp"

namespace mervane::restore {
namespace {

using handlers::sales_api::test::kSaleDay;
using handlers::sales_api::test::SaleShop;

std::string p1_sale_body(double quantity) {
    return fmt::format(R"({{"order_date":{},"customer_id":"kh1","warehouse_id":"twh","items":[{{"product_id":"p1",)"
                       R"("unit":"cai","quantity":{},"unit_price":60000}}]}})",
                       kSaleDay, quantity);
}

struct MovementsShop {
    MovementsShop() : shop("restored_movements"), env("MERVANE_DATA_DIR", data.path().string()) {
        test::write_superuser_password(data.path());
        const auto opening = shop.owner("POST", "/api/opening-stocks",
                                        R"({"product_id":"p1","warehouse_id":"twh","quantity":100,"unit":"cai",)"
                                        R"("unit_cost":55000})");
        EXPECT_EQ(opening.status, 200) << opening.body;
        EXPECT_FALSE(shop.sell(p1_sale_body(20)).empty());
    }
    // The restore route, as the owner, with a plain dump as the file.
    http::Response restore(const std::string& dump) {
        http::Request req;
        req.method = "POST";
        req.target = req.path = "/api/tools/restore";
        req.headers = {{"content-type", "multipart/form-data; boundary=XyZ"},
                       {"authorization", "Bearer " + shop.api.token_for("own", "own", "owner")}};
        req.remote_addr = "127.0.0.1";
        req.body_limit = shop.api.svc->body_limit_for(req.method, req.path);
        req.body = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"b.sql\"\r\n"
                   "Content-Type: application/sql\r\n\r\n" +
                   dump + "\r\n--XyZ--\r\n";
        return shop.api.svc->handle(req);
    }
    double on_hand() {
        return shop.number("SELECT COALESCE(SUM(quantity), 0)::FLOAT8 FROM inventory WHERE product_id = 'p1'");
    }
    test::TempDir data;
    SaleShop shop;
    test::ScopedEnv env;
};

TEST(MovementAgreement, AMovementItsDocumentsDoNotGiveRefusesTheFileAndTheLiveDataStays) {
    MovementsShop bed;
    const std::string clean = dump_database(*bed.shop.api.pool);
    {
        const auto r = bed.restore(clean);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(bed.on_hand(), 80);
    }
    const auto m = numbering::numbering_month(kSaleDay, 0);
    const std::string sale_no = fmt::format("BH-{:04}{:02}-0001", m.year, m.month);
    const std::string tail = fmt::format(", sản phẩm P1 Hàng p1{}", kDataKeptTail);
    struct Case {
        const char* what;
        const char* edit;
        std::string names;  // the document the refusal names
    };
    const Case cases[] = {
        {"the opening movement raised to 10,000",
         "UPDATE inventory_movements SET quantity = 10000 WHERE ref_type = 'opening'", "tồn đầu kỳ"},
        {"the opening movement's cost cut to 1",
         "UPDATE inventory_movements SET unit_cost = 1 WHERE ref_type = 'opening'", "tồn đầu kỳ"},
        {"a movement naming no document",
         "INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost,"
         " created_at) VALUES ('planted', 'p1', 'twh', 'in', 500, 888, 1)",
         "dòng không thuộc chứng từ nào"},
        {"a movement naming a sale the file does not hold",
         "INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost,"
         " ref_type, ref_id, created_at) VALUES ('planted', 'p1', 'twh', 'in', 500, 888, 'sale', 'gone', 1)",
         "dòng ghi chứng từ không có trong tệp (sale gone)"},
        {"the sale's movement removed", "DELETE FROM inventory_movements WHERE ref_type = 'sale'",
         "đơn bán " + sale_no},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bed.shop.api.pool->acquire().exec_script(c.edit);
        const std::string edited = dump_database(*bed.shop.api.pool);
        ASSERT_EQ(bed.restore(clean).status, 200);
        const std::string live = bed.shop.snapshot();
        const auto r = bed.restore(edited);
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(boost::json::parse(r.body).at("error").as_string(),
                  std::string(kMovementDisagreesMessage) + c.names + tail)
            << r.body;
        EXPECT_EQ(bed.shop.snapshot(), live);
        EXPECT_EQ(bed.on_hand(), 80);
    }
}

// Rows as older releases left them keep their file restorable: lines without
// a warehouse of their own (the order's), a lot typed with blanks, a
// purchase in a unit whose factor changed since (its base quantity is not
// the lines' any more), and a disposal deleted by a reversing movement of
// its own, the document gone.
TEST(MovementAgreement, RowsOlderReleasesLeftStillRestore) {
    MovementsShop bed;
    bed.shop.api.pool->acquire().exec_script(
        "INSERT INTO suppliers (id, code, name, created_at, updated_at) VALUES ('ncc1', 'NCC1', 'Nhà cung cấp', 1, 1);"
        "INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, created_at, updated_at)"
        " VALUES ('so-old', 'BH-CU-1', 1, 'kh1', 'twh', 1, 1);"
        "INSERT INTO sale_order_items (id, sale_order_id, product_id, unit, quantity, unit_price, line_total,"
        " lot_serial) VALUES ('soi-old', 'so-old', 'p2', 'cai', 1, 1, 1, ' L1 ');"
        "INSERT INTO purchase_orders (id, order_no, order_date, supplier_id, warehouse_id, created_at, updated_at)"
        " VALUES ('po-old', 'MH-CU-1', 1, 'ncc1', 'twh', 1, 1);"
        "INSERT INTO purchase_order_items (id, purchase_order_id, product_id, unit, quantity, unit_price,"
        " line_total, lot_serial) VALUES ('poi-old', 'po-old', 'p2', 'hop', 1, 12000, 12000, 'L1');"
        "INSERT INTO inventory_movements (id, product_id, warehouse_id, lot_serial, movement_type, quantity,"
        " unit_cost, ref_type, ref_id, created_at) VALUES"
        " ('mv-po', 'p2', 'twh', 'L1', 'in', 12, 1000, 'purchase', 'po-old', 1),"
        " ('mv-so', 'p2', 'twh', 'L1', 'out', 1, 1000, 'sale', 'so-old', 2),"
        " ('mv-sd', 'p2', 'twh', 'L1', 'out', 1, 1000, 'disposal', 'sd-gone', 3),"
        " ('mv-sd-back', 'p2', 'twh', 'L1', 'in', 1, 1000, 'disposal_reverse', 'sd-gone', 4);");
    const std::string older = dump_database(*bed.shop.api.pool);
    const auto r = bed.restore(older);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(bed.shop.number("SELECT quantity FROM inventory WHERE product_id = 'p2'"), 11);
}

}  // namespace
}  // namespace mervane::restore
