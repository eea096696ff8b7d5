// Stock rows that old transfers, customer returns or counts left without
// their lot's expiry date take it; a row with a date of its own, a row no
// such movement brought the lot into and a lot dated nowhere stay as they
// are. Runs at every start and changes nothing twice.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "migrations/step_forms.hpp"
#include "platform/db/pool.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::migrations {
namespace {

TEST(LotExpiryBackfill, UndatedRowsOfADatedLotTakeItsDate) {
    auto pool = test::fresh_database("lot_expiry_backfill");
    auto conn = pool->acquire();
    conn.exec_script(
        "INSERT INTO warehouses(id, code, name, created_at, updated_at) VALUES "
        "('e_w1', 'E-K1', 'Kho 1', 1, 1), ('e_w2', 'E-K2', 'Kho 2', 1, 1), ('e_w3', 'E-K3', 'Kho 3', 1, 1);"
        "INSERT INTO products(id, code, name, created_at, updated_at) VALUES ('e_p1', 'E-SP1', 'Sữa', 1, 1);");
    struct Row {
        const char* id;
        const char* warehouse;
        const char* lot;
        std::optional<std::int64_t> expires;
        const char* brought_by;  // the ref_type of its inbound movement
        std::optional<std::int64_t> expected;
    };
    const Row rows[] = {
        {"source", "e_w1", "L1", 500, "purchase", 500},
        {"later_lot_date", "e_w3", "L1", 900, "purchase", 900},
        {"transferred", "e_w2", "L1", std::nullopt, "transfer", 500},
        {"returned", "e_w2", "L2", std::nullopt, "sale_return", 700},
        {"l2_source", "e_w1", "L2", 700, "opening", 700},
        {"counted", "e_w3", "L2", std::nullopt, "adjustment", 700},
        {"own_date", "e_w3", "L3", 300, "transfer", 300},
        {"l3_elsewhere", "e_w1", "L3", 100, "purchase", 100},
        {"bought_undated", "e_w2", "L3", std::nullopt, "purchase", std::nullopt},
        {"dated_nowhere", "e_w2", "L4", std::nullopt, "transfer", std::nullopt},
    };
    for (const auto& r : rows) {
        conn.exec("INSERT INTO inventory(id, product_id, warehouse_id, lot_serial, quantity, avg_cost, expires_at)"
                  " VALUES ($1, 'e_p1', $2, $3, 1, 1, $4)",
                  r.id, r.warehouse, r.lot, r.expires);
        conn.exec("INSERT INTO inventory_movements(id, product_id, warehouse_id, lot_serial, movement_type, quantity,"
                  " unit_cost, ref_type, ref_id, created_at) VALUES ($1, 'e_p1', $2, $3, 'in', 1, 1, $4, $1, 1)",
                  std::string("m-") + r.id, r.warehouse, r.lot, r.brought_by);
    }
    for (int run = 0; run < 2; ++run) {
        run_batch(*pool, "Lot expiry carry backfill failed", migration_sql("lot_expiry_carry_backfill.sql"));
        for (const auto& r : rows) {
            SCOPED_TRACE(r.id);
            EXPECT_EQ(conn.query_one("SELECT expires_at FROM inventory WHERE id = $1", r.id)
                          .get<std::optional<std::int64_t>>(0),
                      r.expected);
        }
    }
}

}  // namespace
}  // namespace mervane::migrations
