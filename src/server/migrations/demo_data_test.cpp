// Demo mode: the demo data set loads completely and heals itself, and a start
// without demo mode removes it whole, keeping the starter data and the shop's
// own rows, or, when it cannot, removes nothing.
#include <gtest/gtest.h>

#include <string>

#include "migrations/run_migrations.hpp"
#include "engines/debt/debt_sql.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/logging/log.hpp"
#include "engines/cost_replay/stock_recompute.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/pg_fixture.hpp"
#include "tests/support/scoped_env.hpp"

namespace mervane::migrations {
namespace {

using spdlog::level::info;
using spdlog::level::warn;

std::shared_ptr<spdlog::logger> demo_log() { return logging::logger("mervane_desktop::server::db"); }

std::int64_t demo_count(db::Pool& pool, const std::string& sql) {
    return pool.acquire().query_one(sql).get<std::int64_t>(0);
}

std::int64_t seed_rows(db::Pool& pool, const std::string& table) {
    return demo_count(pool, "SELECT COUNT(*) FROM " + table + " WHERE id LIKE 'seed%'");
}

// Every row of every table whose id begins with "seed", as one number.
std::int64_t all_seed_rows(db::Pool& pool) {
    return pool.acquire()
        .query_one("SELECT COALESCE(SUM((xpath('/row/n/text()', query_to_xml(format("
                   "'SELECT COUNT(*) AS n FROM %I WHERE id::text LIKE ''seed%%''', table_name), FALSE, TRUE, '')))[1]"
                   "::text::BIGINT), 0)::BIGINT FROM information_schema.columns WHERE table_schema = 'public' AND "
                   "column_name = 'id'")
        .get<std::int64_t>(0);
}

void run_in_demo_mode(db::Pool& pool) {
    test::ScopedEnv demo("MERVANE_SEED_DEMO", "");
    // The demo owner account needs its installation password; without it the
    // run warns (tested with the account itself).
    test::ScopedEnv password("MERVANE_DEMO_ADMIN_PASSWORD", "demo-test-password");
    run_migrations(pool);
}

void run_without_demo_mode(db::Pool& pool) {
    test::ScopedEnv demo("MERVANE_SEED_DEMO", std::nullopt);
    run_migrations(pool);
}

TEST(DemoData, LoadsEveryBatchAndPutsBackDeletedRows) {
    auto pool = test::fresh_database("demo_load");
    {
        test::LogCapture log(demo_log());
        run_in_demo_mode(*pool);
        EXPECT_TRUE(log.has(info, "Demo seed: ensuring demo dataset (idempotent, self-healing)"));
        EXPECT_TRUE(log.has(info, "Demo business data seeded (idempotent)"));
        for (const auto& e : log.entries()) EXPECT_NE(e.level, warn) << e.text;
    }
    const std::pair<const char*, std::int64_t> expected[] = {
        {"customers", 12},
        {"suppliers", 6},
        {"products", 20},
        {"product_units", 10},
        {"opening_stocks", 15},
        {"inventory", 19},
        {"sale_orders", 16},
        {"sale_order_items", 36},
        {"receipts", 13},
        {"receipt_allocations", 3},
        {"local_users", 5},
        {"purchase_orders", 4},
        {"purchase_order_items", 9},
        {"payments", 6},
        {"payment_allocations", 3},
        {"sale_commissions", 4},
        {"price_history", 5},
        {"quotations", 3},
        {"quotation_items", 5},
        {"stock_adjustments", 3},
        {"stock_adjustment_items", 6},
        {"kpi_tiers", 4},
        {"product_commissions", 2},
        {"period_locks", 2},
        {"daily_unlock_requests", 2},
        {"units_must_round", 3},
        {"warehouses", 2},
    };
    for (auto [table, n] : expected) {
        SCOPED_TRACE(table);
        EXPECT_EQ(seed_rows(*pool, table), n);
    }
    // One movement per stock line: 15 opening, 36 sale lines, 9 purchase
    // lines, 2 returns, 2 x 2 transfer, 2 disposal, 2 + 3 count differences.
    EXPECT_EQ(seed_rows(*pool, "inventory_movements"), 15 + 36 + 9 + 2 + 4 + 2 + 5);
    // Totals agree with the lines less what their returns took off, as the
    // return save cuts them; what is owed is the rest of the total (an order
    // its return cut below what was paid owes nothing).
    EXPECT_EQ(
        demo_count(*pool,
                   "SELECT COUNT(*) FROM sale_orders o WHERE o.id LIKE 'seed%' AND (o.remaining <> GREATEST(o.total"
                   " - o.paid, 0) OR o.total <> (SELECT SUM(line_total) FROM sale_order_items i WHERE i.sale_order_id"
                   " = o.id) - COALESCE((SELECT SUM(total) FROM sale_returns r WHERE r.sale_order_id = o.id), 0))"),
        0);
    EXPECT_EQ(
        demo_count(*pool,
                   "SELECT COUNT(*) FROM purchase_orders o WHERE o.id LIKE 'seed%' AND (o.remaining <> GREATEST(o.total"
                   " - o.paid, 0) OR o.total <> o.subtotal + o.vat_total - COALESCE((SELECT SUM(total) FROM"
                   " purchase_returns r WHERE r.purchase_order_id = o.id), 0))"),
        0);
    EXPECT_EQ(demo_count(*pool, "SELECT COUNT(*) FROM customers WHERE code = 'KHM012'"), 1);
    // The stock rows are what the seeded movements leave: a rebuild from the
    // ledger finds nothing to change, adds nothing and removes nothing.
    {
        auto tx = pool->begin();
        const auto rebuilt = cost_replay::rebuild_inventory_from_movements(tx, std::nullopt);
        EXPECT_EQ(rebuilt.rows_changed, 0);
        EXPECT_EQ(rebuilt.orphans_removed, 0);
        for (const auto& d : rebuilt.details)
            ADD_FAILURE() << d.product_id << " in " << d.warehouse_id << ": quantity " << d.old_quantity << " -> "
                          << d.new_quantity << ", average cost " << d.old_avg_cost << " -> " << d.new_avg_cost;
        tx.rollback();
    }
    // Products whose minimum stock is set all sit below it, so the low-stock
    // list shows each of them.
    EXPECT_EQ(
        demo_count(*pool,
                   "SELECT COUNT(*) FROM products p WHERE p.id LIKE 'seed%' AND p.min_stock > 0 AND"
                   " p.min_stock <= (SELECT COALESCE(SUM(quantity), 0) FROM inventory i WHERE i.product_id = p.id)"),
        0);

    const auto loaded = all_seed_rows(*pool);
    pool->acquire().exec("DELETE FROM customers WHERE id = 'seed_cus_10'");
    run_in_demo_mode(*pool);
    EXPECT_EQ(all_seed_rows(*pool), loaded);
}

// A seed document edited in the shop carries its own movements since: the
// next demo start puts back none of the seed's beside them, so its stock is
// counted once and the stock rows still agree with the ledger. A document
// deleted whole comes back whole.
TEST(DemoData, AStartPutsNoSeedMovementBackBesideAnEditedDocuments) {
    auto pool = test::fresh_database("demo_edited");
    run_in_demo_mode(*pool);
    // The opening stock of 500 edited to 450, as the edit writes it: the
    // movement anew under its own id, the stock row moved by the difference.
    pool->acquire().exec_script(
        "UPDATE opening_stocks SET quantity = 450 WHERE id = 'seed_os_01';"
        "DELETE FROM inventory_movements WHERE id = 'seed_im_01';"
        "INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, unit_cost, ref_type,"
        " ref_id, created_at) VALUES ('edit_im_01', 'seed_prd_01', 'seed_wh_main', 'in', 450, 3500, 'opening',"
        " 'seed_os_01', 1);"
        "UPDATE inventory SET quantity = quantity - 50 WHERE id = 'seed_inv_01';"
        "DELETE FROM inventory_movements WHERE ref_id = 'seed_so_1'");
    const auto sale_moves = demo_count(*pool, "SELECT COUNT(*) FROM inventory_movements WHERE ref_id = 'seed_so_1'");
    EXPECT_EQ(sale_moves, 0);
    run_in_demo_mode(*pool);
    EXPECT_EQ(pool->acquire()
                  .query_one("SELECT string_agg(id || '=' || quantity::text, ',' ORDER BY id) FROM inventory_movements"
                             " WHERE ref_id = 'seed_os_01'")
                  .get<std::string>(0),
              "edit_im_01=450");
    // The sale's movements were all gone: it has them again.
    EXPECT_GT(demo_count(*pool, "SELECT COUNT(*) FROM inventory_movements WHERE ref_id = 'seed_so_1'"), 0);
    auto tx = pool->begin();
    const auto rebuilt = cost_replay::rebuild_inventory_from_movements(tx, std::vector<std::string>{"seed_prd_01"});
    EXPECT_EQ(rebuilt.rows_changed, 0);
    tx.rollback();
}

// What the documents leave owed: each order's total less what was paid on it
// (below 0 for an order a return cut below its paid), less the money a
// customer paid that no order has taken. A deposit is no payment until a
// sale takes it, and then the sale's rest says so.
constexpr const char* kDemoDebtsFromDocuments =
    "(COALESCE((SELECT SUM(so.total - so.paid) FROM sale_orders so WHERE so.customer_id = c.id), 0)"
    " - COALESCE((SELECT SUM(r.amount - COALESCE((SELECT SUM(ra.amount) FROM receipt_allocations ra"
    " WHERE ra.receipt_id = r.id), 0)) FROM receipts r WHERE r.entity_id = c.id AND r.receipt_type = 'customer'"
    " AND r.sale_order_id IS NULL), 0))";

void expect_books_as_documents(db::Pool& pool) {
    const auto rows = pool.acquire().query("SELECT c.code, (" + debt::customer_debt_sql(debt::DebtDateBound::none()) +
                                           ")::float8, (" + std::string(kDemoDebtsFromDocuments) +
                                           ")::float8 FROM customers c WHERE c.id LIKE 'seed%' ORDER BY c.code");
    ASSERT_EQ(rows.size(), 12U);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.get<std::string>(0));
        EXPECT_DOUBLE_EQ(row.get<double>(1), row.get<double>(2));
    }
    // A deposit's money is in the books once, on the deposit's own receipt
    // (a plain customer receipt for it would be a payment of the debt too).
    EXPECT_EQ(demo_count(pool,
                         "SELECT COUNT(*) FROM deposits d WHERE d.id LIKE 'seed%' AND d.direction = 'received' AND"
                         " d.paid_amount <> COALESCE((SELECT SUM(r.amount) FROM receipts r WHERE r.receipt_type ="
                         " 'deposit' AND r.description LIKE '%#DEP:' || d.id), 0)"),
              0);
    EXPECT_EQ(demo_count(pool,
                         "SELECT COUNT(*) FROM receipts r JOIN deposits d ON r.description LIKE '%' || d.deposit_no ||"
                         " '%' WHERE d.id LIKE 'seed%' AND r.receipt_type <> 'deposit'"),
              0);
}

// Also on a demo shop seeded before: its deposit receipt written as a
// customer's payment and its netted order left unsettled are put right.
TEST(DemoData, EveryCustomersDebtIsWhatItsDocumentsLeave) {
    auto pool = test::fresh_database("demo_debts");
    run_in_demo_mode(*pool);
    expect_books_as_documents(*pool);
    pool->acquire().exec_script(
        "UPDATE receipts SET receipt_type = 'customer', description = 'Thu tiền cọc COC-DEMO-0001'"
        " WHERE id = 'seed_rc_13';"
        "UPDATE sale_orders SET paid = 0, remaining = 1150000, status = 'pending' WHERE id = 'seed_so_5';");
    run_in_demo_mode(*pool);
    expect_books_as_documents(*pool);
}

TEST(DemoData, AStartWithoutDemoModeRemovesItAndKeepsTheShopsRows) {
    auto pool = test::fresh_database("demo_remove");
    run_in_demo_mode(*pool);
    const auto starter =
        demo_count(*pool, "SELECT (SELECT COUNT(*) FROM customer_groups) + (SELECT COUNT(*) FROM supplier_groups) + "
                          "(SELECT COUNT(*) FROM product_groups) + (SELECT COUNT(*) FROM accounts) + "
                          "(SELECT COUNT(*) FROM expense_codes) + (SELECT COUNT(*) FROM units)");
    // The shop's own data, some of it on the starter rows.
    pool->acquire().exec_script(
        "INSERT INTO customers (id, code, name, customer_group_id, created_at, updated_at) "
        "VALUES ('own_c', 'KH900', 'Khách riêng', 'seed_kh_le', 1, 1);"
        "INSERT INTO products (id, code, name, product_group_id, created_at, updated_at) "
        "VALUES ('own_p', 'HH900', 'Hàng riêng', 'seed_pg_hh', 1, 1);"
        "INSERT INTO sale_orders (id, order_no, order_date, customer_id, warehouse_id, created_at, updated_at) "
        "VALUES ('own_so', 'BH900', 1, 'own_c', 'seed_wh_main', 1, 1);");
    {
        test::LogCapture log(demo_log());
        run_without_demo_mode(*pool);
        EXPECT_TRUE(log.has(info, "Đã dọn sạch data demo cũ khỏi DB (bản phát hành)"));
    }
    EXPECT_EQ(demo_count(*pool, "SELECT COUNT(*) FROM customers WHERE id LIKE 'seed%'"), 0);
    EXPECT_EQ(demo_count(*pool, "SELECT COUNT(*) FROM local_users WHERE id LIKE 'seed%'"), 0);
    EXPECT_EQ(demo_count(*pool, "SELECT COUNT(*) FROM inventory_movements WHERE id LIKE 'seed%'"), 0);
    EXPECT_EQ(demo_count(*pool, "SELECT COUNT(*) FROM warehouses WHERE id LIKE 'seed%'"), 1);  // seed_wh_main
    EXPECT_EQ(demo_count(*pool,
                         "SELECT (SELECT COUNT(*) FROM customer_groups) + (SELECT COUNT(*) FROM supplier_groups) + "
                         "(SELECT COUNT(*) FROM product_groups) + (SELECT COUNT(*) FROM accounts) + "
                         "(SELECT COUNT(*) FROM expense_codes) + (SELECT COUNT(*) FROM units)"),
              starter);
    EXPECT_EQ(demo_count(*pool, "SELECT COUNT(*) FROM customers WHERE id = 'own_c'") +
                  demo_count(*pool, "SELECT COUNT(*) FROM products WHERE id = 'own_p'") +
                  demo_count(*pool, "SELECT COUNT(*) FROM sale_orders WHERE id = 'own_so'"),
              3);

    test::LogCapture log(demo_log());
    run_without_demo_mode(*pool);
    EXPECT_TRUE(log.has(info, "Bản phát hành: data trắng, không có demo để dọn"));
}

struct RemovalFault {
    const char* name;
    const char* sql;
};

// Whatever stops the removal, it removes nothing: no half-removed demo set,
// no reference left pointing at a deleted row. The start still succeeds.
TEST(DemoData, ARemovalThatCannotFinishRemovesNothing) {
    const RemovalFault faults[] = {
        {"a trigger refuses one delete",
         "CREATE FUNCTION refuse_delete() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$ "
         "LANGUAGE plpgsql;"
         "CREATE TRIGGER refuse_delete BEFORE DELETE ON quotations FOR EACH ROW EXECUTE FUNCTION refuse_delete()"},
        {"a row of the shop still refers to a demo order",
         "INSERT INTO receipts (id, receipt_no, receipt_date, entity_id, account_id, amount, sale_order_id, "
         "created_at) "
         "VALUES ('own_rc', 'PT900', 1, 'seed_cus_01', 'seed_acc_tm', 1000, 'seed_so_1', 1)"},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.name);
        auto pool = test::fresh_database("demo_remove_fault");
        run_in_demo_mode(*pool);
        pool->acquire().exec_script(f.sql);
        const auto before = all_seed_rows(*pool);
        {
            test::LogCapture log(demo_log());
            EXPECT_NO_THROW(run_without_demo_mode(*pool));
            bool warned = false;
            for (const auto& e : log.entries())
                if (e.level == warn && e.text.rfind("Dọn data demo lỗi (non-fatal): ", 0) == 0) warned = true;
            EXPECT_TRUE(warned);
            EXPECT_TRUE(log.has(info, "Database migrations applied successfully"));
        }
        EXPECT_EQ(all_seed_rows(*pool), before);
    }
}

}  // namespace
}  // namespace mervane::migrations
