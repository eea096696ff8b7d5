// The tables and columns that the extension steps after the base schema add,
// on a fully migrated fresh database, and the rules their keys enforce.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"
#include "tests/support/pg_fixture.hpp"
#include "tests/support/schema_checks.hpp"

namespace mervane::migrations {
namespace {

using test::RuleCase;

// Both callers in this file leave arg empty and compare the result with a vector element by
// element, so the SQL they pass has to fix the row order itself.
std::vector<std::string> extension_texts(db::Pool& pool, std::string_view sql, const std::string& arg = {}) {
    return test::column_texts(pool, sql, arg);
}

// The suite shares one database, so whatever a test commits is there for the tests after it.
// NewTablesExistEmpty depends on this: a row left in one of its tables before it runs would fail
// it. A new test that writes should clean up or take a database of its own.
class ExtensionSchema : public ::testing::Test {
protected:
    // Googletest calls this once before the first test of the suite, so the migrations run once
    // instead of once per test.
    static void SetUpTestSuite() { pool_ = test::fresh_database("extension_schema"); }
    // Lets go of the pool when the suite ends; as a static it would otherwise live until the
    // program exits.
    static void TearDownTestSuite() { pool_.reset(); }
    // Static because googletest builds a new fixture object for each test; a plain member could
    // not carry the pool from one test to the next.
    static std::shared_ptr<db::Pool> pool_;
};
// Null until SetUpTestSuite has run, so nothing may use it during static initialisation.
std::shared_ptr<db::Pool> ExtensionSchema::pool_;

// The starter seed fills the units master; every other new table starts empty.
TEST_F(ExtensionSchema, NewTablesExistEmpty) {
    // The units table is left out because the seed puts rows in it; it is checked for existence
    // alone. A table added here must still be empty after a full migration.
    const std::vector<std::string> tables = {
        "attachments",
        "consignment_out_items",
        "consignment_outs",
        "consignment_return_items",
        "consignment_returns",
        "consignment_sale_items",
        "consignment_sales",
        "daily_unlock_requests",
        "kpi_tiers",
        "netting_allocations",
        "payment_allocations",
        "period_inventory_snapshot",
        "price_history",
        "product_commissions",
        "quotation_items",
        "quotations",
        "receipt_allocations",
        "sale_commissions",
        "sale_deposit_apps",
        "sale_order_fees",
        "stock_adjustment_items",
        "stock_adjustments",
        "stock_disposal_items",
        "stock_disposals",
        "units_must_round",
    };
    // to_regclass gives NULL for an unknown table instead of raising an error, so a missing units
    // table shows up as a failed expectation and not as an exception.
    EXPECT_EQ(pool_->acquire().query_one("SELECT to_regclass('units') IS NOT NULL").get<bool>(0), true);
    for (const auto& t : tables) {
        SCOPED_TRACE(t);
        // This covers existence as well as emptiness, since counting a table that does not exist
        // is an error. The name is joined into the text because SQL cannot bind a table name as a
        // parameter.
        EXPECT_EQ(pool_->acquire().query_one("SELECT COUNT(*) FROM " + t).get<std::int64_t>(0), 0);
    }
}

// One expected column. The shape is compared as a whole string, so what it leaves out is checked
// too: plain "text" says that the column is nullable and has no default.
struct ColumnCase {
    const char* table;
    const char* column;
    const char* shape;  // "type [NOT NULL] [DEFAULT d]", d as the server prints it
};

// Rebuilds each column's shape from information_schema and compares it with the expected text. For
// receipts.payment_classification the parts are "text", " NOT NULL" and " DEFAULT
// 'invoice'::text". The cast belongs to the default because PostgreSQL prints a text default that
// way, while numbers and booleans appear bare, as in "DEFAULT 0".
TEST_F(ExtensionSchema, ColumnSpotChecks) {
    const ColumnCase cases[] = {
        {"products", "min_stock", "double precision NOT NULL DEFAULT 0"},
        {"products", "image_filename", "text"},
        {"products", "has_expiry", "boolean NOT NULL DEFAULT false"},
        {"purchase_orders", "cost_includes_vat", "boolean NOT NULL DEFAULT false"},
        {"receipts", "payment_classification", "text NOT NULL DEFAULT 'invoice'::text"},
        {"payments", "payment_classification", "text NOT NULL DEFAULT 'invoice'::text"},
        {"product_commissions", "product_id", "text"},
        {"product_commissions", "commission_type", "text NOT NULL DEFAULT 'pct'::text"},
        {"product_commissions", "target_type", "text NOT NULL DEFAULT 'product'::text"},
        {"price_history", "txn_date", "bigint NOT NULL"},
        {"quotations", "status", "text NOT NULL DEFAULT 'open'::text"},
        {"quotation_items", "sort_order", "integer NOT NULL DEFAULT 0"},
        {"consignment_out_items", "returned_quantity", "double precision NOT NULL DEFAULT 0"},
        {"daily_unlock_requests", "status", "text NOT NULL DEFAULT 'pending'::text"},
        {"sale_orders", "warehouse_confirmed_by", "text"},
        {"sale_orders", "deposit_applied", "double precision NOT NULL DEFAULT 0"},
        {"sale_orders", "extra_fee_3", "double precision NOT NULL DEFAULT 0"},
        {"inventory", "expires_at", "bigint"},
        {"product_units", "unit_price", "double precision NOT NULL DEFAULT 0"},
        {"opening_stocks", "unit", "text"},
        {"customers", "opening_remaining", "double precision NOT NULL DEFAULT 0"},
        {"suppliers", "opening_balance_date", "bigint"},
        {"receipts", "is_opening_balance", "boolean NOT NULL DEFAULT false"},
        {"debt_nettings", "supplier_id", "text"},
        {"kpi_tiers", "revenue_from", "double precision NOT NULL"},
        {"customer_groups", "code", "text"},
        {"stock_transfer_items", "to_warehouse_id", "text"},
        {"purchase_order_items", "warehouse_id", "text"},
        {"attachments", "size_bytes", "bigint NOT NULL DEFAULT 0"},
        {"units", "name", "text NOT NULL"},
        {"period_inventory_snapshot", "period_month", "integer NOT NULL"},
        {"period_inventory_snapshot", "avg_cost", "double precision NOT NULL DEFAULT 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.table) + "." + c.column);
        // In SQL, joining text with NULL gives NULL. The COALESCE therefore turns a missing
        // default into an empty string; without it the whole shape of such a column would be NULL.
        auto row = pool_->acquire().query_opt(
            "SELECT data_type || CASE WHEN is_nullable = 'NO' THEN ' NOT NULL' ELSE '' END"
            " || COALESCE(' DEFAULT ' || column_default, '')"
            " FROM information_schema.columns WHERE table_schema = 'public' AND table_name = $1 AND column_name = $2",
            c.table, c.column);
        // An assertion and not an expectation, because the next line dereferences the row. A
        // missing column therefore ends the test, and the cases after it are not looked at.
        ASSERT_TRUE(row);
        EXPECT_EQ(row->get<std::string>(0), c.shape);
    }
}

// Compares the full definitions the server prints, so a changed column order, a lost DESC or a
// lost UNIQUE fails as surely as a missing index. The three ux_ indexes are built on lower(code),
// which makes group codes unique regardless of letter case.
TEST_F(ExtensionSchema, NamedIndexes) {
    // Listed by index name in byte order, matching the ORDER BY of the query below. A new entry
    // needs its name in the IN list as well and its place in this order.
    const std::vector<std::string> expected = {
        "CREATE INDEX idx_attachments_entity ON public.attachments USING btree (entity_type, entity_id)",
        "CREATE INDEX idx_kpi_tiers_emp ON public.kpi_tiers USING btree (employee_id, valid_from)",
        "CREATE INDEX idx_period_inv_snapshot_period ON public.period_inventory_snapshot USING btree (period_year, "
        "period_month)",
        "CREATE INDEX idx_price_history_lookup ON public.price_history USING btree (product_id, customer_id, "
        "txn_date DESC)",
        "CREATE INDEX idx_price_history_purchase ON public.price_history USING btree (product_id, supplier_id, "
        "txn_date DESC)",
        "CREATE INDEX idx_product_commissions_product ON public.product_commissions USING btree (product_id, "
        "valid_from)",
        "CREATE INDEX idx_sale_commissions_emp ON public.sale_commissions USING btree (employee_id)",
        "CREATE INDEX idx_unlock_pending ON public.daily_unlock_requests USING btree (status, requested_by)",
        "CREATE UNIQUE INDEX ux_customer_groups_code ON public.customer_groups USING btree (lower(code))",
        "CREATE UNIQUE INDEX ux_product_groups_code ON public.product_groups USING btree (lower(code))",
        "CREATE UNIQUE INDEX ux_supplier_groups_code ON public.supplier_groups USING btree (lower(code))",
    };
    // COLLATE "C" sorts by bytes, so the order does not change with the locale the database was
    // created with. An index that is missing makes the result shorter, and the vectors then
    // differ.
    EXPECT_EQ(
        extension_texts(*pool_,
                        "SELECT indexdef FROM pg_indexes WHERE schemaname = 'public' AND indexname IN ("
                        "'idx_attachments_entity', 'idx_kpi_tiers_emp', 'idx_period_inv_snapshot_period', "
                        "'idx_price_history_lookup', 'idx_price_history_purchase', 'idx_product_commissions_product', "
                        "'idx_sale_commissions_emp', 'idx_unlock_pending', 'ux_customer_groups_code', "
                        "'ux_product_groups_code', 'ux_supplier_groups_code') ORDER BY indexname COLLATE \"C\""),
        expected);
}

// The settings a fresh start leaves (commission_mode is decided later in the
// run by the commission mode step, so it is not checked here).
TEST_F(ExtensionSchema, SettingsOfAFreshStart) {
    // Each entry is key=value, sorted by key in byte order. A changed default has to be changed
    // here too, since values are compared exactly, including the "|" between the two fee labels.
    const std::vector<std::string> expected = {
        "allow_manual_master_codes=true",
        "allow_negative_stock=false",
        "allow_ship_kpi_in_report=false",
        "ap_dung_khoa_theo_ngay=false",
        "bh_extra_fee_labels=Phí ship|Phí khác",
        "commission_priority=product",
        "cost_method=moving",
        "cost_scope=warehouse",
        "gia_von_gom_vat=false",
        "gio_khoa_so_theo_ngay=17:00",
        "manual_codes_default_on_applied=true",
        "po_cost_vat_snapshot_applied=true",
        "thoi_gian_chinh_sua_khi_mo=60",
    };
    // Naming the keys keeps the test independent of other settings in app_config: a step may add a
    // new key without breaking it, but a listed key that is absent shortens the result and fails.
    EXPECT_EQ(
        extension_texts(*pool_,
                        "SELECT key || '=' || value FROM app_config WHERE key IN ("
                        "'allow_manual_master_codes', 'allow_negative_stock', 'allow_ship_kpi_in_report', "
                        "'ap_dung_khoa_theo_ngay', 'bh_extra_fee_labels', 'commission_priority', 'cost_method', "
                        "'cost_scope', 'gia_von_gom_vat', 'gio_khoa_so_theo_ngay', 'manual_codes_default_on_applied', "
                        "'po_cost_vat_snapshot_applied', 'thoi_gian_chinh_sua_khi_mo') ORDER BY key COLLATE \"C\""),
        expected);
}

// Each case gives a title, the statements to run, the expected SQLSTATE (empty when they must
// succeed) and, for some, a condition that must hold afterwards. 23503 is PostgreSQL's foreign key
// violation and 23505 its unique violation. The cases need the starting rows intact: the first
// deletes receipt r1, while the second counts on r1's allocation still holding order so1.
TEST_F(ExtensionSchema, KeysEnforceTheRules) {
    // Parents are inserted before the rows that refer to them, or the foreign keys would refuse
    // the script. Allocation ra1 ties receipt r1 to order so1, and return cr1 ties itself to
    // hand-over co1; these links are what block the deletes below. Inserts without a column list
    // fill columns by position, so they depend on the order of the table's columns, and trailing
    // columns that get no value take their defaults.
    const char* rows =
        "INSERT INTO local_users(id, password_hash, full_name, created_at) VALUES ('u1', 'h', 'An', 1);"
        "INSERT INTO products(id, code, name, created_at, updated_at) VALUES ('p1', 'HH1', 'Hàng', 1, 1);"
        "INSERT INTO warehouses(id, code, name, created_at, updated_at) VALUES ('w1', 'KHO1', 'Kho', 1, 1);"
        "INSERT INTO customers(id, code, name, created_at, updated_at) VALUES ('c1', 'KH1', 'Khách', 1, 1);"
        "INSERT INTO accounts(id, code, name, created_at, updated_at) VALUES ('a1', 'TM_T', 'Tiền mặt', 1, 1);"
        "INSERT INTO sale_orders(id, order_no, order_date, customer_id, warehouse_id, created_at, updated_at)"
        "  VALUES ('so1', 'BH1', 1, 'c1', 'w1', 1, 1);"
        "INSERT INTO receipts(id, receipt_no, receipt_date, entity_id, account_id, amount, created_at)"
        "  VALUES ('r1', 'PT1', 1, 'c1', 'a1', 10, 1);"
        "INSERT INTO receipt_allocations VALUES ('ra1', 'r1', 'so1', 10);"
        "INSERT INTO deposits(id, deposit_no, deposit_date, entity_id, created_at) VALUES ('d1', 'DC1', 1, 'c1', 1);"
        "INSERT INTO sale_deposit_apps VALUES ('sda1', 'so1', 'd1', 5);"
        "INSERT INTO sale_order_fees VALUES ('f1', 'so1', 'Phí ship', 3, 1);"
        "INSERT INTO sale_commissions(id, sale_order_id, amount, created_at) VALUES ('sc1', 'so1', 2, 1);"
        "INSERT INTO product_commissions(id, product_id, valid_from, created_at) VALUES ('pc1', 'p1', 1, 1);"
        "INSERT INTO kpi_tiers VALUES ('k1', 'u1', 1, NULL, 10000000, 1, 1);"
        "INSERT INTO consignment_outs(id, consign_no, consign_date, customer_id, warehouse_id, created_at)"
        "  VALUES ('co1', 'KG1', 1, 'c1', 'w1', 1);"
        "INSERT INTO consignment_out_items(id, consign_id, product_id, unit, quantity) VALUES ('coi1', 'co1', 'p1', "
        "'cai', 4);"
        "INSERT INTO consignment_returns(id, return_no, return_date, consign_id, warehouse_id, created_at)"
        "  VALUES ('cr1', 'TKG1', 1, 'co1', 'w1', 1);"
        "INSERT INTO consignment_return_items(id, consign_return_id, consign_item_id, quantity)"
        "  VALUES ('cri1', 'cr1', 'coi1', 1);"
        "INSERT INTO quotations(id, quote_no, quote_date, customer_id, created_at, updated_at)"
        "  VALUES ('q1', 'BG1', 1, 'c1', 1, 1);"
        "INSERT INTO quotation_items(id, quotation_id, product_id, unit, quantity, unit_price, line_total)"
        "  VALUES ('qi1', 'q1', 'p1', 'cai', 1, 1, 1);"
        "INSERT INTO customer_groups(id, name, code, created_at) VALUES ('g1', 'Sỉ', 'NKH010', 1);";
    // Some cases work in pairs. Both product cases first clear the quotation and consignment lines
    // that use p1, return lines ahead of the hand-over lines they name; the delete is then refused
    // with a price_history row and succeeds without one, so that row is what blocks it. 'nkh010'
    // collides with the stored 'NKH010' because the index compares lower(code), and groups without
    // a code never collide because a unique index treats NULLs as distinct. Unit names are
    // compared as written, so 'Viên' and 'viên' can both exist.
    const std::vector<RuleCase> cases = {
        {"deleting a receipt deletes its allocations",
         {"DELETE FROM receipts WHERE id = 'r1'"},
         "",
         "NOT EXISTS (SELECT 1 FROM receipt_allocations)"},
        {"a sale order paid through an allocation cannot be deleted",
         {"DELETE FROM sale_orders WHERE id = 'so1'"},
         "23503"},
        {"deleting a sale order deletes its deposit uses, fees and commissions",
         {"DELETE FROM receipt_allocations", "DELETE FROM sale_orders WHERE id = 'so1'"},
         "",
         "NOT EXISTS (SELECT 1 FROM sale_deposit_apps) AND NOT EXISTS (SELECT 1 FROM sale_order_fees) "
         "AND NOT EXISTS (SELECT 1 FROM sale_commissions)"},
        {"a deposit used by an order cannot be deleted", {"DELETE FROM deposits WHERE id = 'd1'"}, "23503"},
        {"a product with price history cannot be deleted",
         {"DELETE FROM quotation_items", "DELETE FROM consignment_return_items", "DELETE FROM consignment_out_items",
          "INSERT INTO price_history(id, product_id, txn_type, unit, unit_price, txn_date, created_at) "
          "VALUES ('ph1', 'p1', 'sale', 'cai', 1, 1, 1)",
          "DELETE FROM products WHERE id = 'p1'"},
         "23503"},
        {"deleting a product deletes its commission rules",
         {"DELETE FROM quotation_items", "DELETE FROM consignment_return_items", "DELETE FROM consignment_out_items",
          "DELETE FROM products WHERE id = 'p1'"},
         "",
         "NOT EXISTS (SELECT 1 FROM product_commissions)"},
        {"a group rule needs no product",
         {"INSERT INTO product_commissions(id, product_id, target_type, target_id, valid_from, created_at) "
          "VALUES ('pc2', NULL, 'group', 'pg1', 1, 1)"},
         ""},
        {"deleting an employee deletes their KPI tiers",
         {"DELETE FROM local_users WHERE id = 'u1'"},
         "",
         "NOT EXISTS (SELECT 1 FROM kpi_tiers)"},
        {"a consignment hand-over with a return cannot be deleted",
         {"DELETE FROM consignment_outs WHERE id = 'co1'"},
         "23503"},
        {"deleting a consignment return deletes its lines",
         {"DELETE FROM consignment_returns WHERE id = 'cr1'"},
         "",
         "NOT EXISTS (SELECT 1 FROM consignment_return_items)"},
        {"deleting a quotation deletes its lines",
         {"DELETE FROM quotations WHERE id = 'q1'"},
         "",
         "NOT EXISTS (SELECT 1 FROM quotation_items)"},
        {"a quotation number is unique",
         {"INSERT INTO quotations(id, quote_no, quote_date, customer_id, created_at, updated_at) "
          "VALUES ('q2', 'BG1', 1, 'c1', 1, 1)"},
         "23505"},
        {"a group code is unique in any letter case",
         {"INSERT INTO customer_groups(id, name, code, created_at) VALUES ('g2', 'Lẻ', 'nkh010', 1)"},
         "23505"},
        {"any number of groups have no code",
         {"INSERT INTO customer_groups(id, name, created_at) VALUES ('g2', 'Lẻ', 1)",
          "INSERT INTO customer_groups(id, name, created_at) VALUES ('g3', 'Đại lý', 1)"},
         ""},
        {"a whole-piece unit is listed once",
         {"INSERT INTO units_must_round VALUES ('m1', 'Viên', NULL, 1)",
          "INSERT INTO units_must_round VALUES ('m2', 'Viên', NULL, 1)"},
         "23505"},
        {"whole-piece unit names differing in case are two rows",
         {"INSERT INTO units_must_round VALUES ('m1', 'Viên', NULL, 1)",
          "INSERT INTO units_must_round VALUES ('m2', 'viên', NULL, 1)"},
         ""},
        {"a unit name is listed once",
         {"INSERT INTO units VALUES ('n1', 'Kiện thử', 1)", "INSERT INTO units VALUES ('n2', 'Kiện thử', 1)"},
         "23505"},
        {"unit names differing in case are two units",
         {"INSERT INTO units VALUES ('n1', 'Kiện thử', 1)", "INSERT INTO units VALUES ('n2', 'kiện thử', 1)"},
         ""},
    };
    // The rows go in as one script shared by the cases; a new case may refer to any id in it, such
    // as 'so1' or 'p1'.
    test::expect_rules(*pool_, rows, cases);
}

}  // namespace
}  // namespace mervane::migrations
