// A restored file's stock movements against its documents: a real export of
// a small shop (an opening stock of 100 at 55,000, a sale of 20), one
// movement edited, sent to the restore route. A movement its documents do not
// give refuses the file, naming the first one, and the live data stays; a
// shop made through the routes in every state that moves stock, or leaves it
// still, restores.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <map>

#include <boost/json.hpp>

#include "documents/numbering/doc_numbers.hpp"
#include "migrations/step_bodies.hpp"
#include "ops/restore/movement_agreement.hpp"
#include "ops/restore/pg_tools.hpp"
#include "ops/restore/restore_engine.hpp"
#include "tests/support/api_fixture.hpp"
#include "tests/support/partner_documents.hpp"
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
        // An outbound row of negative quantity brings goods in.
        {"a negative outbound movement beside the sale's",
         "INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost,"
         " ref_type, ref_id, created_at) SELECT 'planted', 'p1', 'twh', 'out', -500, 888, 'sale', id, 1"
         " FROM sale_orders",
         "đơn bán " + sale_no},
        // A reversal row names the opening row: it must not hide the row's
        // movement raised beside it.
        {"the opening movement raised behind a reversal of nothing",
         "UPDATE inventory_movements SET quantity = 10000 WHERE ref_type = 'opening';"
         " INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost,"
         " ref_type, ref_id, created_at) SELECT 'planted', 'p1', 'twh', 'out', 0, 1, 'opening_reverse', id, 1"
         " FROM opening_stocks",
         "tồn đầu kỳ"},
        {"a reversal of no document",
         "INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type,"
         " quantity, unit_cost, ref_type, ref_id, created_at) VALUES ('planted', 'p1', 'twh', 'in', 500, 888,"
         " 'disposal_reverse', '', 1)",
         "dòng không thuộc chứng từ nào"},
        {"a movement of a kind no document has",
         "INSERT INTO inventory_movements (id, product_id, warehouse_id,"
         " movement_type, quantity, unit_cost, ref_type, ref_id, created_at) VALUES ('planted', 'p1', 'twh', 'in',"
         " 500, 888, 'gift', 'g1', 1)",
         "dòng ghi chứng từ không có trong tệp (gift g1)"},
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
// a warehouse of their own (the order's), a lot typed with blanks (a no-break
// space among them), a purchase in a unit whose factor changed since (its
// base quantity is not the lines' any more), a disposal and an opening row
// deleted by reversing movements of their own, the documents gone, and the
// sale a consignment report generated, whose goods the hand-over took, and
// two opening rows of one lot in both Unicode forms whose movements an
// upgrade composed.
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
        " ('mv-sd-back', 'p2', 'twh', 'L1', 'in', 1, 1000, 'disposal_reverse', 'sd-gone', 4),"
        " ('mv-os', 'p2', 'twh', NULL, 'in', 3, 900, 'opening', 'os-gone', 1),"
        " ('mv-os-back', 'p2', 'twh', NULL, 'out', 3, 0, 'opening_reverse', 'os-gone', 5),"
        " ('mv-co', 'p2', 'twh', 'L1', 'out', 2, 1000, 'consignment', 'co-old', 6),"
        " ('mv-nfc', 'p2', 'wh2', 'LÔ-Ấ1', 'in', 4, 700, 'opening', 'os-nfc', 1),"
        " ('mv-nfd', 'p2', 'wh2', 'LÔ-Ấ1', 'in', 6, 800, 'opening', 'os-nfd', 1);"
        "INSERT INTO opening_stocks (id, product_id, warehouse_id, quantity, unit_cost, lot_serial, created_at)"
        " VALUES ('os-nfc', 'p2', 'wh2', 4, 700, 'LÔ-Ấ1', 1),"
        " ('os-nfd', 'p2', 'wh2', 6, 800, normalize('LÔ-Ấ1', NFD), 1);"
        "UPDATE purchase_order_items SET lot_serial = E'L1\\u00a0' WHERE id = 'poi-old';"
        "INSERT INTO consignment_outs (id, consign_no, consign_date, customer_id, warehouse_id, created_at)"
        " VALUES ('co-old', 'KG-CU-1', 6, 'kh1', 'twh', 6);"
        "INSERT INTO consignment_out_items (id, consign_id, product_id, unit, quantity, lot_serial)"
        " VALUES ('coi-old', 'co-old', 'p2', 'cai', 2, 'L1');"
        "INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, created_at, updated_at)"
        " VALUES ('so-kg', 'BH-KG-1', 7, 'kh1', 'twh', 7, 7);"
        "INSERT INTO sale_order_items (id, sale_order_id, product_id, unit, quantity, unit_price, line_total,"
        " lot_serial) VALUES ('soi-kg', 'so-kg', 'p2', 'cai', 1, 1, 1, 'L1');"
        "INSERT INTO consignment_sales (id, sale_no, sale_date, consign_id, customer_id, generated_sale_order_id,"
        " created_at) VALUES ('cs-old', 'BKG-CU-1', 7, 'co-old', 'kh1', 'so-kg', 7);");
    const std::string older = dump_database(*bed.shop.api.pool);
    const auto r = bed.restore(older);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(bed.shop.number("SELECT SUM(quantity) FROM inventory WHERE product_id = 'p2'"), 19);
}

// The demo data set is a shop of its own: its export restores, every batch
// of it in.
TEST(MovementAgreement, TheDemoShopRestores) {
    MovementsShop bed;
    migrations::seed_demo_data(*bed.shop.api.pool);
    ASSERT_EQ(bed.shop.count("SELECT COUNT(DISTINCT ref_type) FROM inventory_movements WHERE id LIKE 'seed%'"), 8);
    const auto r = bed.restore(dump_database(*bed.shop.api.pool));
    EXPECT_EQ(r.status, 200) << r.body;
}

// One step of a shop made through the routes: the request, and the name the
// new document's id is kept under (for a later edit or deletion of it).
struct Step {
    const char* what;
    std::function<http::Response()> send;
    const char* keep_as;
};

// The shop the steps are taken in: a supplier, money to pay with, a unit of
// 12, a product kept by lot, negative stock allowed.
struct RoutedShop {
    RoutedShop() : shop(bed.shop) {
        {
            auto c = shop.api.pool->acquire();
            test::add_supplier(c, "ncc1");
            c.exec("UPDATE accounts SET opening_balance = 100000000 WHERE id = 'tacc'");
        }
        shop.add_unit("p2", "hop", 12);
        shop.add_product("lp", "cai", true);
        shop.setting("allow_negative_stock", "true");
    }
    static std::string day(int n) { return std::to_string(kSaleDay + n * 3600); }
    std::string stamp(const std::string& table, const std::string& id) {
        return std::to_string(static_cast<std::int64_t>(
            shop.number("SELECT updated_at::FLOAT8 FROM " + table + " WHERE id = '" + ids.at(id) + "'")));
    }
    std::function<http::Response()> post(std::string target, std::string body) {
        return [this, target = std::move(target), body = std::move(body)] { return shop.owner("POST", target, body); };
    }
    // Opening stock and purchases.
    std::vector<Step> stock_in() {
        return {
            {"an opening in a unit of 12",
             post("/api/opening-stocks",
                  R"({"product_id":"p2","warehouse_id":"twh","quantity":10,"unit":"hop","unit_cost":120000})"),
             "os-p2"},
            {"that opening edited",
             post("/api/opening-stocks",
                  R"({"product_id":"p2","warehouse_id":"twh","quantity":8,"unit":"hop","unit_cost":96000})"),
             nullptr},
            {"an opening of nothing",
             post("/api/opening-stocks", R"({"product_id":"p1","warehouse_id":"wh2","quantity":0,"unit_cost":0})"),
             nullptr},
            {"an opening to delete",
             post("/api/opening-stocks", R"({"product_id":"p2","warehouse_id":"wh2","quantity":5,"unit_cost":1000})"),
             "os-gone"},
            {"that opening deleted", [&] { return shop.owner("DELETE", "/api/opening-stocks/" + ids.at("os-gone")); },
             nullptr},
            {"an opening of a lot typed with blanks",
             post("/api/opening-stocks",
                  R"({"product_id":"lp","warehouse_id":"twh","quantity":30,"unit_cost":2000,"lot_serial":" L1 "})"),
             "os-lot"},
            {"its lot renamed",
             [&] {
                 return shop.owner("POST", "/api/opening-stocks/" + ids.at("os-lot") + "/rename-lot",
                                   R"({"new_lot":"L2"})");
             },
             nullptr},
            {"a purchase with a fee in its cost, a lot and a unit of 12",
             [&] {
                 return shop.owner("POST", "/api/purchases",
                                   R"({"order_date":)" + day(1) +
                                       R"(,"supplier_id":"ncc1","warehouse_id":"twh","extra_fee_1":100000,"items":[)"
                                       R"({"product_id":"p1","unit":"cai","quantity":50,"unit_price":50000},)"
                                       R"({"product_id":"p2","unit":"hop","quantity":2,"unit_price":120000},)"
                                       R"({"product_id":"lp","unit":"cai","quantity":5,"unit_price":2000,)"
                                       R"("lot_serial":"LÔ-Ấ1"}]})");
             },
             "po"},
            {"the unit's factor edited since",
             [&] {
                 shop.exec(
                     "UPDATE product_units SET conversion_factor = 10 WHERE product_id = 'p2' AND unit_name = 'hop'");
                 http::Response done;
                 done.body = "{}";
                 return done;
             },
             nullptr},
            {"a purchase to edit",
             [&] {
                 return shop.owner(
                     "POST", "/api/purchases",
                     R"({"order_date":)" + day(2) +
                         R"(,"supplier_id":"ncc1","warehouse_id":"twh","items":[)"
                         R"({"product_id":"lp","unit":"cai","quantity":4,"unit_price":2100,"lot_serial":"L3"}]})");
             },
             "po-edit"},
            {"that purchase edited to another lot, warehouse and day",
             [&] {
                 return shop.owner("PUT", "/api/purchases/" + ids.at("po-edit"),
                                   R"({"order_date":)" + day(3) + R"(,"warehouse_id":"wh2","expected_updated_at":)" +
                                       stamp("purchase_orders", "po-edit") +
                                       R"(,"items":[{"product_id":"lp","unit":"cai","quantity":6,"unit_price":2100,)"
                                       R"("lot_serial":"L4"},{"product_id":"p1","unit":"cai","quantity":3,)"
                                       R"("unit_price":40000,"warehouse_id":"twh"}]})");
             },
             nullptr},
            {"a purchase to delete",
             [&] {
                 return shop.owner("POST", "/api/purchases",
                                   R"({"order_date":)" + day(2) +
                                       R"(,"supplier_id":"ncc1","warehouse_id":"twh","items":[)"
                                       R"({"product_id":"p2","unit":"cai","quantity":4,"unit_price":1000}]})");
             },
             "po-gone"},
            {"that purchase deleted", [&] { return shop.owner("DELETE", "/api/purchases/" + ids.at("po-gone")); },
             nullptr},
        };
    }
    // Sales and quotations.
    std::vector<Step> sales() {
        return {
            {"a sale in two warehouses, in a unit, of a lot",
             [&] {
                 return shop.owner(
                     "POST", "/api/sales",
                     R"({"order_date":)" + day(4) +
                         R"(,"customer_id":"kh1","warehouse_id":"twh","items":[)"
                         R"({"product_id":"p1","unit":"cai","quantity":5,"unit_price":60000},)"
                         R"({"product_id":"p1","unit":"cai","quantity":2,"unit_price":60000,"warehouse_id":"wh2"},)"
                         R"({"product_id":"p2","unit":"hop","quantity":1,"unit_price":150000},)"
                         R"({"product_id":"lp","unit":"cai","quantity":3,"unit_price":5000,"lot_serial":"L2"}]})");
             },
             "so"},
            {"a sale beyond the stock on hand", [&] { return shop.owner("POST", "/api/sales", p1_sale_body(1000)); },
             "so-big"},
            {"that sale edited to other lines and another day",
             [&] {
                 return shop.owner(
                     "PUT", "/api/sales/" + ids.at("so-big"),
                     R"({"order_date":)" + day(5) + R"(,"expected_updated_at":)" + stamp("sale_orders", "so-big") +
                         R"(,"items":[{"product_id":"p2","unit":"cai","quantity":4,"unit_price":9000}]})");
             },
             nullptr},
            {"a sale to delete", [&] { return shop.owner("POST", "/api/sales", p1_sale_body(1)); }, "so-gone"},
            {"that sale deleted", [&] { return shop.owner("DELETE", "/api/sales/" + ids.at("so-gone")); }, nullptr},
            {"a sale the warehouse confirmed", [&] { return shop.owner("POST", "/api/sales", p1_sale_body(2)); },
             "so-wh"},
            {"its warehouse step",
             [&] { return shop.owner("POST", "/api/sales/" + ids.at("so-wh") + "/confirm-warehouse"); }, nullptr},
            {"a quotation kept",
             post("/api/quotations", R"({"customer_id":"kh1","warehouse_id":"twh","items":[)"
                                     R"({"product_id":"p1","unit":"cai","quantity":7,"unit_price":10000}]})"),
             nullptr},
            {"a quotation converted",
             post("/api/quotations", R"({"customer_id":"kh1","warehouse_id":"twh","items":[)"
                                     R"({"product_id":"p1","unit":"cai","quantity":1,"unit_price":10000}]})"),
             "qt"},
            {"its conversion", [&] { return shop.owner("POST", "/api/quotations/" + ids.at("qt") + "/convert", "{}"); },
             nullptr},
        };
    }
    // Returns, the stock documents and the tools that rewrite costs.
    std::vector<Step> stock_documents() {
        return {
            {"a return of the sale",
             [&] {
                 return shop.owner(
                     "POST", "/api/sale-returns",
                     R"({"return_date":)" + day(6) + R"(,"sale_order_id":")" + ids.at("so") +
                         R"(","warehouse_id":"twh","items":[{"product_id":"p1","unit":"cai","quantity":1,)"
                         R"("unit_price":60000}]})");
             },
             nullptr},
            {"a return without its order",
             post("/api/sale-returns", R"({"return_date":)" + std::to_string(kSaleDay + 6 * 3600) +
                                           R"(,"customer_id":"kh2","warehouse_id":"twh","items":[{"product_id":"p2",)"
                                           R"("unit":"cai","quantity":2,"unit_price":9000}]})"),
             nullptr},
            {"a purchase return",
             [&] {
                 return shop.owner("POST", "/api/purchase-returns",
                                   R"({"return_date":)" + day(6) + R"(,"purchase_order_id":")" + ids.at("po") +
                                       R"(","warehouse_id":"twh","items":[{"product_id":"p1","quantity":2,)"
                                       R"("cost_price":50000}]})");
             },
             nullptr},
            {"a transfer",
             post("/api/stock-transfers", R"({"transfer_date":)" + std::to_string(kSaleDay + 7 * 3600) +
                                              R"(,"from_warehouse_id":"twh","to_warehouse_id":"wh2","items":[)"
                                              R"({"product_id":"p1","unit":"cai","quantity":4}]})"),
             nullptr},
            {"a disposal",
             post("/api/stock-disposals", R"({"warehouse_id":"twh","disposal_date":)" +
                                              std::to_string(kSaleDay + 7 * 3600) +
                                              R"(,"reason":"Hỏng","items":[{"product_id":"p1","quantity":1}]})"),
             nullptr},
            {"a count with a surplus and a shortage",
             post("/api/stock-adjustments", R"({"warehouse_id":"twh","adjust_date":)" +
                                                std::to_string(kSaleDay + 8 * 3600) +
                                                R"(,"items":[{"product_id":"p1","actual_qty":200},)"
                                                R"({"product_id":"p2","actual_qty":1}]})"),
             nullptr},
            {"the cost recompute", post("/api/tools/recalculate-cost", ""), nullptr},
            {"the month closed under the monthly average",
             [&] {
                 shop.setting("cost_method", "monthly");
                 return shop.owner("POST", "/api/period-locks/lock", R"({"year":2025,"month":3})");
             },
             nullptr},
        };
    }
    void take(const Step& step) {
        const auto r = step.send();
        ASSERT_EQ(r.status, 200) << step.what << ": " << r.body;
        if (!step.keep_as) return;
        const auto v = boost::json::parse(r.body);
        ids[step.keep_as] = std::string(v.at("data").at("id").as_string());
    }
    MovementsShop bed;
    SaleShop& shop;
    std::map<std::string, std::string> ids;
};

// Every state a document that moves stock can be left in through the
// routes, one shop: an opening in a unit of 12, edited, one of nothing, one
// deleted, a lot entered with blanks and renamed; purchases with a fee in
// their cost, in a unit whose factor is edited afterwards, edited to another
// lot and warehouse, deleted; sales in two warehouses and a unit, edited to
// other lines and another day, deleted, confirmed by the warehouse, beyond
// the stock on hand; a quotation kept and one converted; returns with and
// without their order, a purchase return, a transfer, a disposal, a count
// with a surplus and a shortage; the cost recompute and the month's close
// under the monthly average, which rewrite movement costs. Its export
// restores, stock rows and movements as they were.
TEST(MovementAgreement, AShopMadeThroughTheRoutesInEveryStateRestores) {
    RoutedShop routed;
    SaleShop& shop = routed.shop;
    for (const auto& group : {routed.stock_in(), routed.sales(), routed.stock_documents()})
        for (const auto& step : group) {
            routed.take(step);
            if (::testing::Test::HasFatalFailure()) return;
        }
    const auto stock = [&] {
        return shop.api.pool->acquire()
            .query_one("SELECT (SELECT string_agg(concat_ws('/', product_id, warehouse_id, lot_serial, quantity,"
                       " round(avg_cost::NUMERIC, 4)), '|' ORDER BY product_id, warehouse_id, lot_serial) FROM"
                       " inventory) || '#' || (SELECT string_agg(x::TEXT, '|' ORDER BY x::TEXT) FROM"
                       " inventory_movements x)")
            .get<std::string>(0);
    };
    const std::string before = stock();
    const auto r = routed.bed.restore(dump_database(*shop.api.pool));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(stock(), before);
}

}  // namespace
}  // namespace mervane::restore
