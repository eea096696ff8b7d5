// The base schema text on its own (the first step of every migration run):
// what it creates, and the rules its keys and indexes enforce.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/core/embedded_sql.hpp"
#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"
#include "tests/support/empty_database.hpp"
#include "tests/support/schema_checks.hpp"

namespace mervane::migrations {
namespace {

// Runs the script on one borrowed connection. The fixture calls it on an empty database and the
// backfill test on one that already holds an older local_users, so the script has to cope with
// both.
void apply_base_schema(db::Pool& pool) {
    pool.acquire().exec_script(core::embedded_sql("migrations/sql/base_schema.sql"));
}

using test::RuleCase;

// arg fills $1. Queries without a placeholder leave it empty; the column test passes a table name.
std::vector<std::string> texts(db::Pool& pool, std::string_view sql, const std::string& arg = {}) {
    return test::column_texts(pool, sql, arg);
}

// One database serves the whole suite: the schema is applied once and the tests share pool_. Three
// of them only read the catalog, so the rows used by the key test cannot change their results, but
// a test that altered a table or an index could.
class BaseSchema : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pool_ = test::empty_database("base_schema");
        apply_base_schema(*pool_);
    }
    // Drops the fixture's reference when the suite ends instead of leaving it to the destruction
    // of statics at process exit.
    static void TearDownTestSuite() { pool_.reset(); }
    static std::shared_ptr<db::Pool> pool_;
};
// Null until SetUpTestSuite has run, so it must not be dereferenced earlier.
std::shared_ptr<db::Pool> BaseSchema::pool_;

TEST_F(BaseSchema, CreatesExactlyTheBaseTables) {
    std::vector<std::string> expected = {
        "accounts",
        "app_config",
        "customer_groups",
        "customers",
        "debt_nettings",
        "deposit_items",
        "deposits",
        "doc_counters",
        "expense_codes",
        "internal_transfers",
        "inventory",
        "inventory_movements",
        "local_sessions",
        "local_users",
        "opening_stocks",
        "payments",
        "period_locks",
        "product_groups",
        "product_units",
        "products",
        "purchase_order_items",
        "purchase_orders",
        "purchase_return_items",
        "purchase_returns",
        "receipts",
        "sale_order_items",
        "sale_orders",
        "sale_return_items",
        "sale_returns",
        "stock_transfer_items",
        "stock_transfers",
        "supplier_groups",
        "suppliers",
        "warehouses",
    };
    // The whole list is compared, so an extra table fails as surely as a missing one. COLLATE "C"
    // sorts by byte value whatever the database's locale: '_' comes before 's', which puts
    // product_units ahead of products. A new entry in expected has to follow that order.
    EXPECT_EQ(texts(*pool_, "SELECT table_name::text FROM information_schema.tables "
                            "WHERE table_schema = 'public' ORDER BY table_name COLLATE \"C\""),
              expected);
    // The filter leaves other installed extensions out of the comparison; only the presence of
    // unaccent is checked.
    EXPECT_EQ(texts(*pool_, "SELECT extname::text FROM pg_extension WHERE extname = 'unaccent'"),
              std::vector<std::string>{"unaccent"});
}

// Columns in table order as "name type [NOT NULL] [DEFAULT d]", d as the server
// prints it.
TEST_F(BaseSchema, ColumnsOfSelectedTables) {
    // Tables not listed here have no column check. Order within a list counts, so a column added
    // to the schema must be entered at its own position, not just anywhere.
    const std::map<std::string, std::vector<std::string>> cases = {
        {"local_users",
         {"id text NOT NULL", "username text", "email text", "password_hash text NOT NULL", "full_name text NOT NULL",
          "role text NOT NULL DEFAULT 'employee'::text", "is_active boolean NOT NULL DEFAULT true",
          "kpi_target double precision DEFAULT 0", "created_at bigint NOT NULL", "code text",
          "must_change_password boolean NOT NULL DEFAULT false", "password_unset boolean NOT NULL DEFAULT false"}},
        {"app_config", {"key text NOT NULL", "value text NOT NULL", "updated_at bigint NOT NULL"}},
        {"customers",
         {"id text NOT NULL", "code text NOT NULL", "name text NOT NULL", "address text", "phone text", "email text",
          "tax_code text", "customer_group_id text", "sales_employee_id text",
          "credit_limit double precision DEFAULT 0", "credit_days integer DEFAULT 0", "note text",
          "is_active boolean NOT NULL DEFAULT true", "created_at bigint NOT NULL", "updated_at bigint NOT NULL"}},
        {"products",
         {"id text NOT NULL", "code text NOT NULL", "name text NOT NULL", "unit text NOT NULL DEFAULT 'cai'::text",
          "default_price double precision DEFAULT 0", "color text", "product_group_id text",
          "cost_method text NOT NULL DEFAULT 'average'::text", "track_lot_serial boolean NOT NULL DEFAULT false",
          "note text", "is_active boolean NOT NULL DEFAULT true", "created_at bigint NOT NULL",
          "updated_at bigint NOT NULL"}},
        {"inventory_movements",
         {"id text NOT NULL", "product_id text NOT NULL", "warehouse_id text NOT NULL", "lot_serial text",
          "movement_type text NOT NULL", "quantity double precision NOT NULL",
          "unit_cost double precision NOT NULL DEFAULT 0", "ref_type text", "ref_id text",
          "created_at bigint NOT NULL"}},
        {"deposits",
         {"id text NOT NULL", "deposit_no text NOT NULL", "deposit_date bigint NOT NULL",
          "direction text NOT NULL DEFAULT 'received'::text", "entity_id text NOT NULL", "account_id text",
          "total_value double precision NOT NULL DEFAULT 0", "paid_amount double precision NOT NULL DEFAULT 0",
          "used_amount double precision NOT NULL DEFAULT 0", "remaining double precision NOT NULL DEFAULT 0",
          "status text NOT NULL DEFAULT 'active'::text", "note text", "created_by text", "created_at bigint NOT NULL"}},
        {"doc_counters", {"scope text NOT NULL", "n bigint NOT NULL"}},
    };
    for (const auto& [table, columns] : cases) {
        // Joining anything to NULL gives NULL in SQL, so for a column without a default the '
        // DEFAULT ' piece becomes NULL and COALESCE turns it into an empty string; without that
        // the whole line would be NULL. For example, note in customers comes out as "note text".
        EXPECT_EQ(texts(*pool_,
                        "SELECT column_name || ' ' || data_type"
                        " || CASE WHEN is_nullable = 'NO' THEN ' NOT NULL' ELSE '' END"
                        " || COALESCE(' DEFAULT ' || column_default, '')"
                        " FROM information_schema.columns WHERE table_schema = 'public' AND table_name = $1"
                        " ORDER BY ordinal_position",
                        table),
                  columns)
            << table;
    }
}

// Besides the indexes behind primary keys and unique constraints, exactly these.
TEST_F(BaseSchema, NamedIndexes) {
    // A unique index treats NULLs as distinct, so a plain one on lot_serial would admit several
    // rows without a batch for one product and warehouse. COALESCE folds NULL into '' and makes
    // them collide. The texts must match the server's own rendering, including the ::text casts
    // and the added parentheses.
    std::vector<std::string> expected = {
        "CREATE INDEX idx_customers_code ON public.customers USING btree (code)",
        "CREATE INDEX idx_customers_group ON public.customers USING btree (customer_group_id)",
        "CREATE UNIQUE INDEX idx_inventory_unique ON public.inventory USING btree (product_id, warehouse_id, "
        "COALESCE(lot_serial, ''::text))",
        "CREATE UNIQUE INDEX idx_local_users_code ON public.local_users USING btree (code) WHERE (code IS NOT NULL)",
        "CREATE UNIQUE INDEX idx_opening_stocks_unique ON public.opening_stocks USING btree (product_id, "
        "warehouse_id, COALESCE(lot_serial, ''::text))",
    };
    // An index that backs a primary key or unique constraint is named by conindid in
    // pg_constraint, and NOT EXISTS drops it. The two COALESCE indexes stay in the result because
    // a unique index on an expression cannot belong to a constraint. quote_ident keeps the cast to
    // regclass correct for names that need quoting.
    EXPECT_EQ(texts(*pool_, "SELECT indexdef FROM pg_indexes i WHERE schemaname = 'public' AND NOT EXISTS ("
                            "  SELECT 1 FROM pg_constraint c WHERE c.conindid = (quote_ident(i.schemaname) || '.' ||"
                            "  quote_ident(i.indexname))::regclass) ORDER BY indexname COLLATE \"C\""),
              expected);
}

TEST_F(BaseSchema, KeysAndIndexesEnforceTheRules) {
    // Parents come before children, since the foreign keys are checked as the rows go in. u1 has
    // no user name, e-mail or code, which lets a case set just the one it tests. The inserts
    // without a column list depend on the column order of local_sessions and period_locks.
    const char* rows =
        "INSERT INTO local_users(id, password_hash, full_name, created_at) VALUES ('u1', 'h', 'An', 1);"
        "INSERT INTO local_sessions VALUES ('s1', 'u1', 'digest', 2, 1);"
        "INSERT INTO products(id, code, name, created_at, updated_at) VALUES ('p1', 'HH1', 'Hàng', 1, 1);"
        "INSERT INTO product_units(id, product_id, unit_name, conversion_factor) VALUES ('pu1', 'p1', 'Hộp', 12);"
        "INSERT INTO warehouses(id, code, name, created_at, updated_at) VALUES ('w1', 'KHO1', 'Kho', 1, 1);"
        "INSERT INTO customers(id, code, name, created_at, updated_at) VALUES ('c1', 'KH1', 'Khách', 1, 1);"
        "INSERT INTO sale_orders(id, order_no, order_date, customer_id, warehouse_id, created_at, updated_at)"
        "  VALUES ('so1', 'BH1', 1, 'c1', 'w1', 1, 1);"
        "INSERT INTO sale_order_items(id, sale_order_id, product_id, unit, quantity, unit_price, line_total)"
        "  VALUES ('soi1', 'so1', 'p1', 'Hộp', 1, 10, 10);"
        "INSERT INTO period_locks VALUES ('pl1', 2024, 1, 1, 'u1');";
    // Each case gives a name, the statements to run, the expected SQLSTATE (empty for success) and
    // sometimes a condition that must hold afterwards. 23505 is a unique violation, 23503 a
    // foreign key violation. Cases count on finding the rows above intact: one deletes the order
    // lines, and the next needs them back to block the delete of p1. In the month case pl2 differs
    // from pl1 in id and in the fourth value, so only year 2024 with month 1 can collide.
    const std::vector<RuleCase> cases = {
        {"users without user name, e-mail or code coexist",
         {"INSERT INTO local_users(id, password_hash, full_name, created_at) VALUES ('u2', 'h', 'Bình', 1)"},
         ""},
        {"a user name is unique",
         {"UPDATE local_users SET username = 'an' WHERE id = 'u1'",
          "INSERT INTO local_users(id, username, password_hash, full_name, created_at) "
          "VALUES ('u2', 'an', 'h', 'Bình', 1)"},
         "23505"},
        {"an e-mail address is unique",
         {"UPDATE local_users SET email = 'a@x.vn' WHERE id = 'u1'",
          "INSERT INTO local_users(id, email, password_hash, full_name, created_at) "
          "VALUES ('u2', 'a@x.vn', 'h', 'Bình', 1)"},
         "23505"},
        {"an employee code is unique",
         {"UPDATE local_users SET code = 'NV0001' WHERE id = 'u1'",
          "INSERT INTO local_users(id, code, password_hash, full_name, created_at) "
          "VALUES ('u2', 'NV0001', 'h', 'Bình', 1)"},
         "23505"},
        {"no batch and the empty batch are one opening row",
         {"INSERT INTO opening_stocks(id, product_id, warehouse_id, lot_serial, created_at) "
          "VALUES ('o1', 'p1', 'w1', NULL, 1)",
          "INSERT INTO opening_stocks(id, product_id, warehouse_id, lot_serial, created_at) "
          "VALUES ('o2', 'p1', 'w1', '', 1)"},
         "23505"},
        {"no batch and the empty batch are one inventory row",
         {"INSERT INTO inventory(id, product_id, warehouse_id, lot_serial) VALUES ('i1', 'p1', 'w1', '')",
          "INSERT INTO inventory(id, product_id, warehouse_id, lot_serial) VALUES ('i2', 'p1', 'w1', NULL)"},
         "23505"},
        {"different batches are different inventory rows",
         {"INSERT INTO inventory(id, product_id, warehouse_id, lot_serial) VALUES ('i1', 'p1', 'w1', 'L1')",
          "INSERT INTO inventory(id, product_id, warehouse_id, lot_serial) VALUES ('i2', 'p1', 'w1', 'L2')"},
         ""},
        {"deleting a product deletes its units",
         {"DELETE FROM sale_order_items", "DELETE FROM products WHERE id = 'p1'"},
         "",
         "NOT EXISTS (SELECT 1 FROM product_units)"},
        {"a product still on an order line cannot be deleted", {"DELETE FROM products WHERE id = 'p1'"}, "23503"},
        {"a user with sessions cannot be deleted", {"DELETE FROM local_users WHERE id = 'u1'"}, "23503"},
        {"a customer with orders cannot be deleted", {"DELETE FROM customers WHERE id = 'c1'"}, "23503"},
        {"deleting a sale order deletes its lines",
         {"DELETE FROM sale_orders WHERE id = 'so1'"},
         "",
         "NOT EXISTS (SELECT 1 FROM sale_order_items)"},
        {"a month is closed once", {"INSERT INTO period_locks VALUES ('pl2', 2024, 1, 2, NULL)"}, "23505"},
        {"a movement may name a document that does not exist",
         {"INSERT INTO inventory_movements(id, product_id, warehouse_id, movement_type, quantity, ref_type, "
          "ref_id, created_at) VALUES ('m1', 'p1', 'w1', 'out', 1, 'sale', 'gone', 1)"},
         ""},
    };
    test::expect_rules(*pool_, rows, cases);
}

// One backfill run: the users stored before the base schema is applied, and the code of every user
// after it.
struct CodeCase {
    const char* name;
    // nullopt and "" both count as having no code.
    std::vector<std::tuple<const char*, int, std::optional<const char*>>> users;  // id, created_at, code
    std::map<std::string, std::string> codes;                                     // id -> code afterwards
};

// A database of an older release: users without codes get the next NV numbers.
TEST(EmployeeCodeBackfill, NumbersUsersWithoutCodeInCreationOrder) {
    // Numbering goes on from the highest code made of NV and digits alone: after NV0007, early
    // (created at 10) gets NV0008 and late (at 20) NV0009. Users are listed against the expected
    // order, so numbering by insertion would fail. NV12a, nv0040 and KH0099 are kept but not
    // counted, so n starts at NV0001. The largest bigint has 19 digits, so the last case passes
    // only if the count is done in a wider type.
    const std::vector<CodeCase> cases = {
        {"after the highest code, by creation time",
         {{"old", 1, "NV0007"}, {"late", 20, std::nullopt}, {"early", 10, ""}},
         {{"early", "NV0008"}, {"late", "NV0009"}, {"old", "NV0007"}}},
        {"same instant: by id", {{"b", 5, std::nullopt}, {"a", 5, std::nullopt}}, {{"a", "NV0001"}, {"b", "NV0002"}}},
        {"codes of another shape do not count",
         {{"x", 1, "NV12a"}, {"y", 1, "nv0040"}, {"z", 1, "KH0099"}, {"n", 2, std::nullopt}},
         {{"n", "NV0001"}, {"x", "NV12a"}, {"y", "nv0040"}, {"z", "KH0099"}}},
        {"numbers past four digits are written in full",
         {{"m", 1, "NV9999"}, {"n", 2, std::nullopt}},
         {{"m", "NV9999"}, {"n", "NV10000"}}},
        {"a code number too long for a bigint does not stop the start",
         {{"m", 1, "NV99999999999999999999"}, {"n", 2, std::nullopt}},
         {{"m", "NV99999999999999999999"}, {"n", "NV100000000000000000000"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a database without local_users, because the CREATE TABLE below has no IF
        // NOT EXISTS.
        auto pool = test::empty_database("employee_codes");
        {
            auto conn = pool->acquire();
            // Compared with the base table this one lacks username, must_change_password and
            // password_unset, requires an e-mail and has no unique index on code.
            conn.exec_script(
                "CREATE TABLE local_users (id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, "
                "password_hash TEXT NOT NULL, full_name TEXT NOT NULL, role TEXT NOT NULL DEFAULT 'employee', "
                "is_active BOOLEAN NOT NULL DEFAULT TRUE, kpi_target DOUBLE PRECISION DEFAULT 0, "
                "created_at BIGINT NOT NULL, code TEXT)");
            // The id also serves as full name and as the local part of the e-mail, which keeps the
            // NOT NULL UNIQUE address distinct per user.
            for (const auto& [id, created, code] : c.users)
                conn.exec("INSERT INTO local_users(id, email, password_hash, full_name, created_at, code) "
                          "VALUES ($1, $1 || '@shop.vn', 'h', $1, $2, $3)",
                          id, created, code);
        }
        // The backfill is part of the base script itself, so no further step is run before the
        // codes are read.
        apply_base_schema(*pool);
        std::map<std::string, std::string> codes;
        for (auto row : pool->acquire().query("SELECT id, code FROM local_users"))
            codes[row.get<std::string>(0)] = row.get<std::string>(1);
        // Comparing whole maps also catches an existing code that was changed or a user that was
        // lost.
        EXPECT_EQ(codes, c.codes);
    }
}

}  // namespace
}  // namespace mervane::migrations
