// A shop of the release before every text was composed, with one lot code
// typed in both forms in one warehouse (bought twice, partly moved on) and
// one product holding both spellings of its unit, upgraded: whether the
// composing step ran in the same start or in an earlier one, every stock row
// comes out as the ledger gives it, the lot is one lot with its earliest
// expiry, and the product keeps both units to pick.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "migrations/run_migrations.hpp"
#include "migrations/step_bodies.hpp"
#include "migrations/step_forms.hpp"
#include "engines/cost_replay/stock_recompute.hpp"
#include "tests/support/sale_fixture.hpp"

namespace mervane::composed_twins {
namespace {

using handlers::sales_api::test::kSaleDay;
using handlers::sales_api::test::SaleShop;
using mervane::test::parse;

#define LOT_NFC "L\xc3\x94-\xe1\xba\xa4\x31"
#define LOT_NFD "LO\xcc\x82-A\xcc\x82\xcc\x81\x31"
#define HOP_NFC "H\xe1\xbb\x99p"
#define HOP_NFD "Ho\xcc\xa3\xcc\x82p"

// As the old release left them: stock, opening and closed-month rows of the
// lot in both spellings; a decomposed cost mark and month set row; "Hộp" as
// the base of p2 and, decomposed, its box of ten; p3 holding only the
// decomposed spelling.
constexpr const char* kOldShop =
    "UPDATE products SET track_lot_serial = TRUE WHERE id = 'p1';"
    "INSERT INTO opening_stocks (id, product_id, warehouse_id, quantity, unit_cost, lot_serial, expires_at,"
    " created_at, unit) VALUES"
    " ('o1', 'p1', 'twh', 70, 1000, '" LOT_NFC "', 1900000000, 1, NULL),"
    " ('o2', 'p1', 'twh', 30, 1300, '" LOT_NFD "', 1800000000, 2, NULL),"
    " ('o3', 'p2', 'twh', 50, 100, NULL, NULL, 3, '" HOP_NFD "');"
    "INSERT INTO inventory_movements (id, product_id, warehouse_id, lot_serial, movement_type, quantity, unit_cost,"
    " ref_type, ref_id, created_at) VALUES"
    " ('m-o1', 'p1', 'twh', '" LOT_NFC "', 'in', 70, 1000, 'opening', 'o1', 1),"
    " ('m-o2', 'p1', 'twh', '" LOT_NFD "', 'in', 30, 1300, 'opening', 'o2', 2),"
    " ('m-t1', 'p1', 'twh', '" LOT_NFD "', 'out', 25, 1300, 'transfer', 'tr1', 3),"
    " ('m-t2', 'p1', 'wh2', '" LOT_NFD "', 'in', 25, 1300, 'transfer', 'tr1', 3),"
    " ('m-o3', 'p2', 'twh', NULL, 'in', 50, 100, 'opening', 'o3', 3);"
    "INSERT INTO inventory (id, product_id, warehouse_id, lot_serial, quantity, avg_cost, expires_at) VALUES"
    " ('i1', 'p1', 'twh', '" LOT_NFC "', 70, 1000, 1900000000), ('i2', 'p1', 'twh', '" LOT_NFD
    "', 5, 1300, 1800000000),"
    " ('i3', 'p1', 'wh2', '" LOT_NFD "', 25, 1300, 1800000000), ('i4', 'p2', 'twh', NULL, 50, 100, NULL);"
    "INSERT INTO period_locks (id, period_year, period_month, locked_at) VALUES ('lk1', 2025, 1, 1);"
    "INSERT INTO period_inventory_snapshot (id, period_year, period_month, product_id, warehouse_id, lot_serial,"
    " quantity, avg_cost, created_at) VALUES"
    " ('s1', 2025, 1, 'p1', 'twh', '" LOT_NFC "', 70, 1000, 1), ('s2', 2025, 1, 'p1', 'twh', '" LOT_NFD
    "', 5, 1300, 1),"
    " ('s3', 2025, 1, 'p1', 'wh2', '" LOT_NFD "', 25, 1300, 1);"
    "INSERT INTO stock_cost_marks (product_id, warehouse_id, lot, doc_date, ref_id, reversal, inbound, created_at,"
    " movement_id, quantity, avg_cost, walk_qty, walk_low) VALUES"
    " ('p1', 'twh', '" LOT_NFD "', 2, 'o2', 0, 1, 2, 'm-o2', 30, 1300, 30, 0);"
    "INSERT INTO stock_checkpoint_months (scope, period_end, made_at) VALUES ('on_hand:warehouse', 10, 1);"
    "INSERT INTO stock_checkpoints (scope, period_end, product_id, warehouse_id, lot, quantity, avg_cost, company_qty,"
    " in_qty, in_value, out_qty) VALUES ('on_hand:warehouse', 10, 'p1', 'twh', '" LOT_NFD
    "', 5, 1300, 5, 30, 39000, 25);"
    "UPDATE products SET unit = '" HOP_NFC "' WHERE id = 'p2';"
    "INSERT INTO products (id, code, name, unit, created_at, updated_at) VALUES ('p3', 'P3', 'Hàng p3', '" HOP_NFD
    "', 0, 0);"
    "INSERT INTO product_units (id, product_id, unit_name, conversion_factor, is_base) VALUES"
    " ('pu-b', 'p2', '" HOP_NFC "', 1, TRUE), ('pu-10', 'p2', '" HOP_NFD "', 10, FALSE),"
    " ('pu-3', 'p3', '" HOP_NFD "', 1, TRUE);"
    "DELETE FROM app_config WHERE key IN ('composed_texts_v1', 'composed_twins_v1');";

std::vector<std::string> twin_rows(SaleShop& shop, const std::string& sql) {
    std::vector<std::string> out;
    for (auto r : shop.api.pool->acquire().query(sql))
        out.push_back(r.get<std::optional<std::string>>(0).value_or("NULL"));
    return out;
}

TEST(ComposedTwins, AnUpgradeLeavesStockAsTheLedgerGivesAndBothUnitsToPick) {
    struct Case {
        const char* name;
        bool composed_in_an_earlier_start;
        // The units as the composing step left them before it kept a
        // product's look-alike spellings apart: one name twice, the lines
        // that named the box composed alike.
        bool units_composed_alike;
        const char* box_line_unit;  // the opening row counted in boxes of ten
    };
    const Case cases[] = {
        {"one start", false, false, HOP_NFC " (2)"},
        {"two starts", true, false, HOP_NFC " (2)"},
        // Its lines cannot be told from the base unit's any more and stay
        // with it; the product still gets its box back.
        {"units composed alike", true, true, HOP_NFC},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SaleShop shop(fmt::format("composed_twins_{}", ++n));
        shop.api.pool->acquire().exec_script(kOldShop);
        if (c.units_composed_alike)
            shop.api.pool->acquire().exec_script("UPDATE product_units SET unit_name = '" HOP_NFC
                                                 "' WHERE id = 'pu-10';"
                                                 "UPDATE opening_stocks SET unit = '" HOP_NFC "' WHERE id = 'o3'");
        if (c.composed_in_an_earlier_start)
            migrations::run_one_shot(*shop.api.pool,
                                     {"composed_texts_v1", 7432082, migrations::OneShot::Marker::plain_true,
                                      migrations::compose_stored_texts});
        migrations::run_migrations(*shop.api.pool);

        const std::vector<std::pair<const char*, std::vector<std::string>>> want = {
            // One lot per warehouse, fed by one ledger, with the lot's
            // earliest expiry; 75 × 1,020 is the value of the closed month's
            // two anchors of it, summed.
            {"SELECT warehouse_id || ' ' || lot_serial || ' ' || quantity || ' ' || avg_cost || ' ' || expires_at"
             " FROM inventory WHERE product_id = 'p1' ORDER BY warehouse_id",
             {"twh " LOT_NFC " 75 1020 1800000000", "wh2 " LOT_NFC " 25 1300 1800000000"}},
            {"SELECT id || ' ' || lot_serial || ' ' || quantity || ' ' || unit_cost || ' ' || expires_at"
             " FROM opening_stocks WHERE product_id = 'p1'",
             {"o1 " LOT_NFC " 100 1090 1800000000"}},
            {"SELECT id || ' ' || ref_id || ' ' || quantity || ' ' || unit_cost FROM inventory_movements"
             " WHERE ref_type = 'opening' AND product_id = 'p1'",
             {"m-o1 o1 100 1090"}},
            {"SELECT warehouse_id || ' ' || lot_serial || ' ' || quantity || ' ' || avg_cost"
             " FROM period_inventory_snapshot WHERE product_id = 'p1' ORDER BY warehouse_id",
             {"twh " LOT_NFC " 75 1020", "wh2 " LOT_NFC " 25 1300"}},
            // Replays kept of the split lot go; the set reads p1 again.
            {"SELECT count(*)::text FROM stock_cost_marks WHERE product_id = 'p1'", {"0"}},
            {"SELECT count(*)::text FROM stock_checkpoints WHERE product_id = 'p1'", {"0"}},
            {"SELECT scope || ' ' || product_id FROM stock_checkpoint_stale", {"on_hand:warehouse p1"}},
            // The box of ten has a name of its own, wherever p2 names it;
            // p3's only spelling is composed.
            {"SELECT product_id || ' ' || unit_name || ' ' || conversion_factor FROM product_units"
             " ORDER BY product_id, conversion_factor",
             {"p2 " HOP_NFC " 1", "p2 " HOP_NFC " (2) 10", "p3 " HOP_NFC " 1"}},
            {"SELECT id || ' ' || unit FROM products WHERE id IN ('p2', 'p3') ORDER BY id",
             {"p2 " HOP_NFC, "p3 " HOP_NFC}},
            {"SELECT unit FROM opening_stocks WHERE id = 'o3'", {c.box_line_unit}},
            {"SELECT name FROM units WHERE name LIKE 'H%p%' ORDER BY name", {HOP_NFC, HOP_NFC " (2)"}},
        };
        for (const auto& [sql, rows] : want) {
            SCOPED_TRACE(sql);
            EXPECT_EQ(twin_rows(shop, sql), rows);
        }
        {
            db::Tx tx = shop.api.pool->begin();
            const auto replay = cost_replay::rebuild_inventory_from_movements(tx, std::nullopt);
            EXPECT_EQ(replay.rows_changed, 0) << "every stock row is the replay of its ledger";
            EXPECT_EQ(replay.orphans_removed, 0);
        }

        // The warehouse offers the lot once, whole.
        auto lots = shop.owner("GET", "/api/inventory/lots?product_id=p1&warehouse_id=twh");
        ASSERT_EQ(lots.status, 200) << lots.body;
        const auto lot_rows = parse(lots);
        std::vector<std::string> offered;
        for (const auto& row : lot_rows.at("data").as_array())
            offered.push_back(std::string(row.at("lot_serial").as_string()) + " " +
                              std::to_string(row.at("quantity").to_number<std::int64_t>()));
        EXPECT_EQ(offered, std::vector<std::string>{LOT_NFC " 75"});

        // Every line of the lot's card shows the one lot's expiry.
        auto card = shop.owner("GET", "/api/reports/inventory-detail?product_id=p1");
        ASSERT_EQ(card.status, 200) << card.body;
        std::vector<std::string> lines;
        const auto card_rows = parse(card);
        for (const auto& row : card_rows.at("data").as_array())
            lines.push_back(std::string(row.at("lot_serial").as_string()) + " " +
                            std::to_string(row.at("expires_at").to_number<std::int64_t>()));
        EXPECT_EQ(lines, std::vector<std::string>(3, LOT_NFC " 1800000000"));

        // The whole lot sells; each unit of p2 moves its own factor.
        auto sale = shop.owner(
            "POST", "/api/sales",
            fmt::format(R"j({{"order_date":{},"customer_id":"kh1","warehouse_id":"twh","items":[)j"
                        R"j({{"product_id":"p1","unit":"cai","quantity":75,"unit_price":2000,"lot_serial":"{}"}},)j"
                        R"j({{"product_id":"p2","unit":"{} (2)","quantity":2,"unit_price":900}},)j"
                        R"j({{"product_id":"p2","unit":"{}","quantity":3,"unit_price":100}}]}})j",
                        kSaleDay, LOT_NFC, HOP_NFC, HOP_NFC));
        ASSERT_EQ(sale.status, 200) << sale.body;
        EXPECT_EQ(twin_rows(shop, "SELECT product_id || ' ' || quantity FROM inventory WHERE warehouse_id = 'twh'"
                                  " ORDER BY product_id"),
                  (std::vector<std::string>{"p1 0", "p2 27"}));
    }
}

}  // namespace
}  // namespace mervane::composed_twins
