// Old stock transfer lines take the warehouses of their header; lines with
// their own warehouse keep it. Runs at every start and changes nothing twice.
#include <gtest/gtest.h>

#include <string>

#include "migrations/step_forms.hpp"
#include "platform/db/pool.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::migrations {
namespace {

// One transfer line as inserted, with the warehouses it must show after the backfill.
struct LineCase {
    const char* id;
    const char* from;  // the line's own source before, nullptr for NULL
    const char* to;
    const char* expected_from;  // after, "" for NULL
    const char* expected_to;
};

// Source and target are filled independently: l_own_to takes t_w1 from the header as its source
// but keeps its own target t_w3. An empty string counts as missing, just like NULL.
TEST(TransferLineWarehouses, EmptyLineWarehousesComeFromTheHeader) {
    auto pool = test::fresh_database("transfer_lines");
    auto conn = pool->acquire();
    conn.exec_script(
        "INSERT INTO warehouses(id, code, name, created_at, updated_at) VALUES "
        "('t_w1', 'T-K1', 'Kho 1', 1, 1), ('t_w2', 'T-K2', 'Kho 2', 1, 1), ('t_w3', 'T-K3', 'Kho 3', 1, 1);"
        "INSERT INTO products(id, code, name, created_at, updated_at) VALUES ('t_p1', 'T-SP1', 'Bia', 1, 1);"
        "INSERT INTO stock_transfers(id, transfer_no, transfer_date, from_warehouse_id, to_warehouse_id, created_at) "
        "VALUES ('t_st1', 'T-DC1', 1, 't_w1', 't_w2', 1)");
    // The header moves stock from t_w1 to t_w2, while t_w3 appears only on lines, so each result
    // shows which of the two it came from.
    const LineCase cases[] = {
        {"l_null", nullptr, nullptr, "t_w1", "t_w2"},
        {"l_blank", "", "", "t_w1", "t_w2"},
        {"l_own_to", nullptr, "t_w3", "t_w1", "t_w3"},
        {"l_own_both", "t_w3", "t_w3", "t_w3", "t_w3"},
    };
    for (const auto& c : cases)
        conn.exec("INSERT INTO stock_transfer_items(id, transfer_id, product_id, unit, quantity, from_warehouse_id, "
                  "to_warehouse_id) VALUES ($1, 't_st1', 't_p1', 'lon', 1, $2, $3)",
                  c.id, c.from, c.to);
    // The second pass meets lines that are already filled and must leave the same values.
    for (int run = 0; run < 2; ++run) {
        run_batch(*pool, "Backfill per-line warehouses of old stock transfers failed",
                  migration_sql("transfer_line_warehouses_backfill.sql"));
        for (const auto& c : cases) {
            SCOPED_TRACE(c.id);
            // COALESCE turns a NULL into '', so a line left unfilled fails as a mismatch with the
            // expected warehouse instead of while its column is being read.
            auto row = conn.query_one("SELECT COALESCE(from_warehouse_id, ''), COALESCE(to_warehouse_id, '') "
                                      "FROM stock_transfer_items WHERE id = $1",
                                      c.id);
            EXPECT_EQ(row.get<std::string>(0), c.expected_from);
            EXPECT_EQ(row.get<std::string>(1), c.expected_to);
        }
    }
}

}  // namespace
}  // namespace mervane::migrations
