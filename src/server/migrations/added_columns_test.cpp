// What the purchase-fee, cash-only, standalone-return, deposit and audit-log
// steps promise to the code that writes those tables.
#include <gtest/gtest.h>

#include <string>

#include "migrations/run_migrations.hpp"
#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::migrations {
namespace {

// The tests share one database, created once for the suite, so rows written by one test remain for
// the others. Ids therefore differ between tests.
class AddedColumns : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pool_ = test::fresh_database("added_columns");
        // Parent rows that the purchase order below refers to. The customer is inserted without
        // no_credit, so that reading it later shows the column's default.
        pool_->acquire().exec_script(
            "INSERT INTO customers(id, code, name, created_at, updated_at) VALUES ('t_c1', 'T-KH1', 'Khách', 1, 1);"
            "INSERT INTO suppliers(id, code, name, created_at, updated_at) VALUES ('t_s1', 'T-NCC1', 'NCC', 1, 1);"
            "INSERT INTO warehouses(id, code, name, created_at, updated_at) VALUES ('t_w1', 'T-KHO1', 'Kho', 1, 1);");
    }
    // Drops the suite's hold on the pool here rather than leaving it to static destruction at
    // program exit.
    static void TearDownTestSuite() { pool_.reset(); }
    static std::shared_ptr<db::Pool> pool_;
};
std::shared_ptr<db::Pool> AddedColumns::pool_;

TEST_F(AddedColumns, NewColumnsReadAsTheirDefaults) {
    auto conn = pool_->acquire();
    // Names none of the fee columns, so what is read back is what the schema fills in.
    conn.exec(
        "INSERT INTO purchase_orders(id, order_no, order_date, supplier_id, warehouse_id, created_at, updated_at) "
        "VALUES ('t_po1', 'T-PO1', 1, 't_s1', 't_w1', 1, 1)");
    auto po = conn.query_one("SELECT extra_fee_1, extra_fee_2, extra_fee_3, fee_labels IS NULL FROM purchase_orders "
                             "WHERE id = 't_po1'");
    EXPECT_EQ(po.get<double>(0) + po.get<double>(1) + po.get<double>(2), 0.0);
    EXPECT_TRUE(po.get<bool>(3));
    EXPECT_FALSE(conn.query_one("SELECT no_credit FROM customers WHERE id = 't_c1'").get<bool>(0));
}

TEST_F(AddedColumns, DefaultFeeLabelsAreWrittenOnlyWhenAbsent) {
    auto conn = pool_->acquire();
    EXPECT_EQ(conn.query_one("SELECT value FROM app_config WHERE key = 'mh_extra_fee_labels'").get<std::string>(0),
              "Phí ship|Phí khác");
    // Stands for a shop's own labels; running the migrations again on the same database must leave
    // them alone.
    conn.exec("UPDATE app_config SET value = 'Vận chuyển|Bốc xếp|Khác' WHERE key = 'mh_extra_fee_labels'");
    run_migrations(*pool_);
    EXPECT_EQ(conn.query_one("SELECT value FROM app_config WHERE key = 'mh_extra_fee_labels'").get<std::string>(0),
              "Vận chuyển|Bốc xếp|Khác");
}

TEST_F(AddedColumns, ReturnsWithoutASourceOrder) {
    auto conn = pool_->acquire();
    // information_schema reports nullability as the text YES or NO, not as a boolean.
    for (auto [table, column] : {std::pair{"sale_returns", "sale_order_id"}, {"purchase_returns", "purchase_order_id"}})
        EXPECT_EQ(conn.query_one("SELECT is_nullable FROM information_schema.columns WHERE table_name = $1 "
                                 "AND column_name = $2",
                                 table, column)
                      .get<std::string>(0),
                  "YES")
            << table;
}

TEST_F(AddedColumns, AuditEntriesNeedOnlyActionMethodAndPath) {
    auto conn = pool_->acquire();
    // Gives only the id, the time and the three required columns; the rest must come from defaults
    // or stay NULL.
    conn.exec("INSERT INTO audit_logs(id, at, action, method, path) VALUES ('t_a1', 1, 'other', 'POST', "
              "'/api/tools/vat-repair/apply')");
    auto row =
        conn.query_one("SELECT summary, status, user_id IS NULL AND ip IS NULL FROM audit_logs WHERE id = 't_a1'");
    EXPECT_EQ(row.get<std::string>(0), "");
    EXPECT_EQ(row.get<std::int32_t>(1), 0);
    EXPECT_TRUE(row.get<bool>(2));
    // Each round leaves out one required column. With "method" missing the columns are "id, at,
    // action, path" and the values "'t_a2', 1, 'x', 'x'". The id can be reused because no insert
    // is meant to succeed.
    for (const char* missing : {"action", "method", "path"}) {
        SCOPED_TRACE(missing);
        std::string cols = "id, at", values = "'t_a2', 1";
        for (const char* c : {"action", "method", "path"})
            if (std::string(c) != missing) {
                cols += std::string(", ") + c;
                values += ", 'x'";
            }
        try {
            conn.exec("INSERT INTO audit_logs(" + cols + ") VALUES (" + values + ")");
            // Records the failure without stopping, so the remaining columns are still tried.
            ADD_FAILURE() << "accepted";
        } catch (const db::Error& e) {
            // 23502 is PostgreSQL's not-null violation; checking it keeps a refusal for another
            // reason, such as a misspelt column, from passing.
            EXPECT_EQ(e.sqlstate(), "23502");
        }
    }
}

}  // namespace
}  // namespace mervane::migrations
