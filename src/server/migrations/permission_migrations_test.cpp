// Built-in roles, the default permission sets, their seeding and the one-shot
// permission migrations, on fresh and on older databases.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "migrations/run_migrations.hpp"
#include "migrations/step_bodies.hpp"
#include "migrations/step_forms.hpp"
#include "auth/default_permissions/default_permissions.hpp"
#include "platform/db/pool.hpp"
#include "platform/logging/log.hpp"
#include "tests/support/empty_database.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::migrations {
namespace {

using Keys = std::vector<std::string>;

// The lists exactly as the product defines them (catalogue order).
const Keys kSeedAccountant = {
    "master.customers", "master.suppliers",     "master.products",       "master.employees", "master.warehouses",
    "master.accounts",  "master.expense_codes", "master.opening_stocks", "ops.sales",        "ops.purchases",
    "ops.quotations",   "ops.sale_returns",     "ops.purchase_returns",  "ops.transfers",    "ops.disposals",
    "ops.adjustments",  "ops.consignments",     "fin.receipts",          "fin.payments",     "fin.internal_transfers",
    "fin.deposits",     "fin.debt_netting",     "reports.read"};
// The first defaults that seed_role_features returns for sales, 7 keys. Together with the 23 of
// kSeedAccountant and the 7 of kWarehouse they make the 37 rows that the seeding test counts.
const Keys kSeedSales = {"master.customers", "ops.sales",    "ops.quotations", "ops.sale_returns",
                         "ops.consignments", "fin.deposits", "reports.read"};
// Stands in both the first and the current defaults. Because the two lists are equal,
// migrate_default_permissions_v3 finds same_keys true for this role and counts it as already
// current, so its name is missing from the v3 result and marker.
const Keys kWarehouse = {"master.products", "master.warehouses", "ops.transfers", "ops.disposals",
                         "ops.adjustments", "warehouse.confirm", "reports.read"};
// The 23 first defaults less master.employees and ops.consignments, plus reports.finance: 22 keys.
// That difference is just what the v3 step has to take away and grant.
const Keys kAccountant = {"master.customers", "master.suppliers",       "master.products",       "master.warehouses",
                          "master.accounts",  "master.expense_codes",   "master.opening_stocks", "ops.sales",
                          "ops.purchases",    "ops.quotations",         "ops.sale_returns",      "ops.purchase_returns",
                          "ops.transfers",    "ops.disposals",          "ops.adjustments",       "fin.receipts",
                          "fin.payments",     "fin.internal_transfers", "fin.deposits",          "fin.debt_netting",
                          "reports.read",     "reports.finance"};
// kSeedSales without ops.consignments. No key is new here, so v3 sees the change only through the
// differing sizes, 7 against 6.
const Keys kSales = {"master.customers", "ops.sales",    "ops.quotations",
                     "ops.sale_returns", "fin.deposits", "reports.read"};
// The 22 keys of kAccountant followed by reports.all_sales and the two admin keys, 25 in all.
const Keys kChief = {"master.customers", "master.suppliers",       "master.products",       "master.warehouses",
                     "master.accounts",  "master.expense_codes",   "master.opening_stocks", "ops.sales",
                     "ops.purchases",    "ops.quotations",         "ops.sale_returns",      "ops.purchase_returns",
                     "ops.transfers",    "ops.disposals",          "ops.adjustments",       "fin.receipts",
                     "fin.payments",     "fin.internal_transfers", "fin.deposits",          "fin.debt_netting",
                     "reports.read",     "reports.finance",        "reports.all_sales",     "admin.period_lock",
                     "admin.recalc_cost"};
// kChief plus warehouse.confirm, 26 keys. The key sits before reports.read, and since the lists
// are compared as vectors its position matters as well as its presence.
const Keys kDeputy = {"master.customers",  "master.suppliers",       "master.products",       "master.warehouses",
                      "master.accounts",   "master.expense_codes",   "master.opening_stocks", "ops.sales",
                      "ops.purchases",     "ops.quotations",         "ops.sale_returns",      "ops.purchase_returns",
                      "ops.transfers",     "ops.disposals",          "ops.adjustments",       "fin.receipts",
                      "fin.payments",      "fin.internal_transfers", "fin.deposits",          "fin.debt_netting",
                      "warehouse.confirm", "reports.read",           "reports.finance",       "reports.all_sales",
                      "admin.period_lock", "admin.recalc_cost"};

// Copies the views into owned strings so that the product's lists compare directly with the Keys
// constants, order included.
Keys as_keys(std::span<const std::string_view> list) { return Keys(list.begin(), list.end()); }

// Has to name the logger the migrations write to. With another name the checks for a missing
// message would pass without having seen anything.
std::shared_ptr<spdlog::logger> permission_log() { return logging::logger("mervane_desktop::server::db"); }

// role_permissions as "role feature VAED" (1/0 per right), sorted.
std::vector<std::string> grants(db::Pool& pool, const std::string& where = "TRUE") {
    // `where` is pasted into the statement as it is, so it must be a complete SQL condition; the
    // default TRUE takes the whole table.
    std::vector<std::string> out;
    for (auto row : pool.acquire().query(
             "SELECT role || ' ' || feature || ' ' || allowed::int || can_add::int || can_edit::int || "
             "can_delete::int FROM role_permissions WHERE " +
             where))
        out.push_back(row.get<std::string>(0));
    // Sorted here and not with ORDER BY, so that the order is that of std::string and matches
    // sorted() whatever collation the database uses.
    std::sort(out.begin(), out.end());
    return out;
}

// Builds expected rows in the format of grants(): "sales", {"ops.consignments"} and "0000" give
// "sales ops.consignments 0000". They keep the order of `keys`, so they need sorted() before they
// are compared with a query result.
std::vector<std::string> rows_of(const std::string& role, const Keys& keys, const char* rights) {
    std::vector<std::string> out;
    for (const auto& k : keys) out.push_back(role + " " + k + " " + rights);
    return out;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// nullopt means that the step has written no marker, which is different from a marker with an
// empty value.
std::optional<std::string> marker(db::Pool& pool, const std::string& key) {
    auto row = pool.acquire().query_opt("SELECT value FROM app_config WHERE key = $1", key);
    if (!row) return std::nullopt;
    return row->get<std::string>(0);
}

TEST(DefaultPermissions, TablesHoldExactlyTheListedRolesAndKeys) {
    std::vector<std::pair<std::string, std::string>> roles;
    for (const auto& r : default_permissions::builtin_roles()) roles.emplace_back(r.key, r.label);
    EXPECT_EQ(roles, (std::vector<std::pair<std::string, std::string>>{
                         {"admin", "Quản trị"},
                         {"owner", "Chủ doanh nghiệp"},
                         {"accountant", "Kế toán"},
                         {"sales", "Sales"},
                         {"warehouse", "Thủ kho"},
                         {"chief_accountant", "Kế toán trưởng"},
                         {"deputy_manager", "Phó phòng"},
                     }));
    // Stops the test on a wrong size, because the next two lines index into the list.
    ASSERT_EQ(default_permissions::added_builtin_roles().size(), 2u);
    EXPECT_EQ(default_permissions::added_builtin_roles()[0].key, "chief_accountant");
    EXPECT_EQ(default_permissions::added_builtin_roles()[1].key, "deputy_manager");

    const std::vector<std::pair<std::string, Keys>> seed = {
        {"accountant", kSeedAccountant}, {"sales", kSeedSales}, {"warehouse", kWarehouse}};
    const std::vector<std::pair<std::string, Keys>> current = {{"accountant", kAccountant},
                                                               {"sales", kSales},
                                                               {"warehouse", kWarehouse},
                                                               {"chief_accountant", kChief},
                                                               {"deputy_manager", kDeputy}};
    // Vectors of pairs and not maps, so a changed order of roles or keys fails too. The order of
    // the roles shows outside the table: the steps walk it and report the changed roles in that
    // order.
    std::vector<std::pair<std::string, Keys>> got_seed, got_current;
    for (const auto& e : default_permissions::seed_role_features()) got_seed.emplace_back(e.role, as_keys(e.features));
    for (const auto& e : default_permissions::default_role_features())
        got_current.emplace_back(e.role, as_keys(e.features));
    EXPECT_EQ(got_seed, seed);
    EXPECT_EQ(got_current, current);

    for (const auto& [role, keys] : current)
        EXPECT_EQ(as_keys(default_permissions::default_features_for_role(role)), keys) << role;
    // The lookup takes the exact key only: another case or a trailing blank finds nothing. The
    // built-in owner and admin have no default list either and also come back empty.
    for (const char* other : {"owner", "admin", "Accountant", "", "accountant "})
        EXPECT_TRUE(default_permissions::default_features_for_role(other).empty()) << other;
}

// A new database: the seeding and the five one-shots leave exactly these
// roles, grants, markers and log lines; a second start changes nothing.
TEST(PermissionMigrations, NewDatabaseThenASecondStart) {
    auto pool = test::empty_database("perm_new");
    {
        // Lives in its own block so that this capture has ended before the one for the second
        // start is set up.
        test::LogCapture log(permission_log());
        run_migrations(*pool);
        // The warehouse role is not named: its old and new lists are the same, so v3 leaves it out
        // of the roles it returns.
        EXPECT_TRUE(
            log.has(spdlog::level::info, "Đã chuyển quyền mặc định v3 cho vai trò: [\"accountant\", \"sales\"]"));
        EXPECT_TRUE(
            log.has(spdlog::level::info, "Đã thêm vai trò dựng sẵn: [\"chief_accountant\", \"deputy_manager\"]"));
        // The count before seeding is 0, so the rows come in with all actions and no role is
        // view-only; the repair skips each one.
        EXPECT_FALSE(log.mentions("Đã vá quyền chỉ-xem"));
        // The upsert of grant_missing_default_permissions updates a row only if a right is
        // missing. On full rows it touches 0, so no role is reported.
        EXPECT_FALSE(log.mentions("Đã cấp bù quyền mặc định"));
    }

    std::vector<std::string> roles;
    for (auto row : pool->acquire().query("SELECT key || '|' || label || '|' || is_system FROM roles ORDER BY key"))
        roles.push_back(row.get<std::string>(0));
    // builtin_roles() still labels the accountant "Kế toán"; the longer label here comes from the
    // UPDATE at the end of add_builtin_roles_v4.
    EXPECT_EQ(roles,
              (std::vector<std::string>{"accountant|Kế toán viên|true", "admin|Quản trị|true",
                                        "chief_accountant|Kế toán trưởng|true", "deputy_manager|Phó phòng|true",
                                        "owner|Chủ doanh nghiệp|true", "sales|Sales|true", "warehouse|Thủ kho|true"}));

    // For the accountant, 23 keys are seeded; v3 sets two of them to 0000 and adds
    // reports.finance, leaving 22 with full rights, and the all-sales step adds a view-only row,
    // 25 in all. Warehouse gets no reports.finance, because v3 handled it as already current.
    // Sales gets no reports.all_sales, because that step leaves the role out.
    std::vector<std::string> expected;
    auto add = [&](std::vector<std::string> more) { expected.insert(expected.end(), more.begin(), more.end()); };
    add(rows_of("accountant", kAccountant, "1111"));
    add(rows_of("accountant", {"reports.all_sales"}, "1000"));
    add(rows_of("accountant", {"master.employees", "ops.consignments"}, "0000"));
    add(rows_of("sales", kSales, "1111"));
    add(rows_of("sales", {"ops.consignments"}, "0000"));
    add(rows_of("warehouse", kWarehouse, "1111"));
    add(rows_of("warehouse", {"reports.all_sales"}, "1000"));
    add(rows_of("chief_accountant", kChief, "1111"));
    add(rows_of("deputy_manager", kDeputy, "1111"));
    const auto first = grants(*pool);
    EXPECT_EQ(first, sorted(expected));

    // Steps that collect role keys store them joined by commas, or "true" if they changed no role.
    // That is why the view-only repair and the v2 grant show "true" on a new database.
    const std::map<std::string, std::string> markers = {{"perm_viewonly_repair_v1", "true"},
                                                        {"perm_grant_defaults_v2", "true"},
                                                        {"perm_defaults_v3", "accountant,sales"},
                                                        {"perm_all_sales_v2", "true"},
                                                        {"perm_roles_v4", "chief_accountant,deputy_manager"},
                                                        {"perm_actions_backfilled", "true"}};
    for (const auto& [key, value] : markers) EXPECT_EQ(marker(*pool, key), value) << key;

    // Takes the times in as well as the keys and labels, so a row written again with the same
    // rights but a later time shows up, which grants() would not reveal.
    auto stamps = [&] {
        std::vector<std::string> out;
        for (auto row : pool->acquire().query("SELECT role || feature || updated_at FROM role_permissions UNION ALL "
                                              "SELECT key || label || created_at FROM roles ORDER BY 1"))
            out.push_back(row.get<std::string>(0));
        return out;
    };
    const auto before = stamps();
    // The texts below are only the beginnings or parts of messages, so a hit counts whichever
    // roles the line would name.
    test::LogCapture log(permission_log());
    run_migrations(*pool);
    EXPECT_EQ(stamps(), before);
    for (const char* text : {"Đã vá", "Đã cấp bù", "Đã chuyển quyền", "Đã thêm vai trò", "(bỏ qua)"})
        EXPECT_FALSE(log.mentions(text)) << text;
}

// expected_subset lists rows that must be among the result, while expected_rows counts the whole
// table and so catches additional or missing rows.
struct SeedCase {
    const char* name;
    const char* before;  // SQL run on an emptied role_permissions
    std::vector<std::string> expected_subset;
    std::size_t expected_rows;
};

TEST(PermissionMigrations, SeedingFollowsTheCountTakenBeforeIt) {
    // The custom row raises the total to 38 because its pair is in no default list. The sales row
    // without rights takes the place of one of the 37 pairs: ON CONFLICT DO NOTHING keeps its
    // 0000, and the other pairs come in as 1000 since the table was not empty.
    const SeedCase cases[] = {
        {"empty table: every first default with all rights",
         "",
         {"accountant master.employees 1111", "sales ops.consignments 1111", "warehouse warehouse.confirm 1111"},
         37},
        {"only a custom role: the first defaults with the right to see only",
         "INSERT INTO role_permissions VALUES ('thu_ngan', 'fin.receipts', TRUE, 1, TRUE, TRUE, TRUE)",
         {"accountant master.employees 1000", "sales ops.sales 1000", "thu_ngan fin.receipts 1111"},
         38},
        {"a row without rights stays without rights",
         "INSERT INTO role_permissions VALUES ('sales', 'ops.sales', FALSE, 1, FALSE, FALSE, FALSE)",
         {"sales ops.sales 0000", "sales ops.quotations 1000"},
         37},
    };
    auto pool = test::fresh_database("perm_seed");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays acquired while seed_default_permissions takes connections of its own, so the pool
        // must be able to hand out a second one. The statements here run outside a transaction, so
        // the seeding sees their effect.
        auto conn = pool->acquire();
        conn.exec("DELETE FROM role_permissions");
        if (*c.before) conn.exec(c.before);
        // Reads the clock once for all inserts. The rows given by a case carry the time 1, which
        // lets the last check pick out the seeded ones.
        seed_default_permissions(*pool);
        auto all = grants(*pool);
        EXPECT_EQ(all.size(), c.expected_rows);
        for (const auto& row : c.expected_subset) EXPECT_NE(std::find(all.begin(), all.end(), row), all.end()) << row;
        // The rows it inserted share one time.
        EXPECT_EQ(conn.query_one("SELECT COUNT(DISTINCT updated_at) FROM role_permissions WHERE updated_at <> 1")
                      .get<std::int64_t>(0),
                  1);
    }
}

// Before/after tables of the one-shots on older databases. Each case starts
// from the rows given (role_permissions emptied first) and runs one step
// through the one-shot runner with its marker removed.
struct OneShotCase {
    const char* name;
    OneShot step;
    std::vector<std::string> before;  // "role feature VAED"
    const char* extra_sql;            // more fixture, or ""
    // What run_one_shot returns: the roles the step reports as changed, which can be none even
    // when rows were written.
    Keys result;
    // Compared with the value stored in app_config under the step's key after the first run.
    const char* marker;
    std::vector<std::string> after_where;  // grants(where) after the step
    // Narrows the comparison to the roles the case is about. With TRUE the case also proves that
    // no other role got a row.
    const char* where;
};

std::vector<std::string> with_rights(const std::string& role, const Keys& keys, const char* rights) {
    return rows_of(role, keys, rights);
}

TEST(PermissionMigrations, OneShotsOnOlderDatabases) {
    using M = OneShot::Marker;
    // The repair asks for at least one row and no action at all. In the second case the single
    // 1100 row of sales is enough to skip the role, and thu_ngan is not in the first defaults, so
    // the loop does not reach it.
    const OneShot viewonly{"perm_viewonly_repair_v1", 7432077, M::collected_keys, repair_viewonly_permissions};
    // Works from the number of rows each upsert touched. Sales starts with one 1000 row: that row
    // is updated and six are inserted, 7 touched. The other two roles are already full, touch 0
    // and stay out of the result.
    const OneShot grant_v2{"perm_grant_defaults_v2", 7432078, M::collected_keys, grant_missing_default_permissions};
    // Compares rights as sets without the report-scope keys. With admin.backup added, the
    // accountant matches neither default set, so it is not handled and gets reports.finance to see
    // only, through its reports.read. An accountant with current rights still matches after its
    // reports.finance row was deleted, and gets the row back with all actions; khach has no
    // reports.read and gets nothing.
    const OneShot v3{"perm_defaults_v3", 7432079, M::collected_keys, migrate_default_permissions_v3};
    // Uses plain_true because grant_all_sales_report returns an empty list whatever it inserted.
    // In its case the employee role is known only from local_users and still gets the row, while
    // the owner account and sales get none.
    const OneShot all_sales{"perm_all_sales_v2", 7432080, M::plain_true, grant_all_sales_report};
    // A conflict on the role key makes the insert report 0 rows, and the step goes on to the next
    // role before granting anything. With role_permissions emptied, the rows of deputy_manager
    // alone must remain.
    const OneShot roles_v4{"perm_roles_v4", 7432081, M::collected_keys, add_builtin_roles_v4};

    // Joins without sorting or removing duplicates; the comparison in the loop sorts the expected
    // rows.
    auto plus = [](std::vector<std::string> a, std::vector<std::string> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    Keys seed_acc_without_employees = kSeedAccountant;
    seed_acc_without_employees.erase(
        std::find(seed_acc_without_employees.begin(), seed_acc_without_employees.end(), "master.employees"));
    const OneShotCase cases[] = {
        {"view-only accountant gets full first defaults",
         viewonly,
         with_rights("accountant", kSeedAccountant, "1000"),
         "",
         {"accountant"},
         "accountant",
         with_rights("accountant", kSeedAccountant, "1111"),
         "role = 'accountant'"},
        {"one action granted: not repaired; custom roles never looked at",
         viewonly,
         plus(plus(with_rights("sales", {"ops.sales"}, "1100"), with_rights("sales", {"reports.read"}, "1000")),
              with_rights("thu_ngan", {"fin.receipts"}, "1000")),
         "",
         {},
         "true",
         plus(plus(with_rights("sales", {"ops.sales"}, "1100"), with_rights("sales", {"reports.read"}, "1000")),
              with_rights("thu_ngan", {"fin.receipts"}, "1000")),
         "role IN ('sales', 'thu_ngan')"},
        {"grant v2: missing and partial rows count, full rows do not",
         grant_v2,
         plus(with_rights("accountant", kSeedAccountant, "1111"),
              plus(with_rights("sales", {"ops.sales"}, "1000"), with_rights("warehouse", kWarehouse, "1111"))),
         "",
         {"sales"},
         "sales",
         with_rights("sales", kSeedSales, "1111"),
         "role = 'sales'"},
        {"v3: first-default accountant is moved, its dropped keys kept without rights",
         v3,
         with_rights("accountant", kSeedAccountant, "1111"),
         "",
         {"accountant"},
         "accountant",
         sorted(plus(with_rights("accountant", kAccountant, "1111"),
                     with_rights("accountant", {"master.employees", "ops.consignments"}, "0000"))),
         "role = 'accountant'"},
        {"v3: a role a user edited stays, and sees finance reports",
         v3,
         plus(with_rights("accountant", kSeedAccountant, "1111"), with_rights("accountant", {"admin.backup"}, "1111")),
         "",
         {},
         "true",
         sorted(plus(plus(with_rights("accountant", kSeedAccountant, "1111"),
                          with_rights("accountant", {"admin.backup"}, "1111")),
                     with_rights("accountant", {"reports.finance"}, "1000"))),
         "role = 'accountant'"},
        {"v3: already current roles and other readers of reports",
         v3,
         plus(plus(with_rights("accountant", kAccountant, "1111"), with_rights("warehouse", kWarehouse, "1111")),
              plus(with_rights("thu_ngan", {"reports.read"}, "1000"), with_rights("khach", {"ops.sales"}, "1111"))),
         "DELETE FROM role_permissions WHERE role = 'accountant' AND feature = 'reports.finance'",
         {},
         "true",
         sorted(plus(plus(with_rights("accountant", kAccountant, "1111"), with_rights("warehouse", kWarehouse, "1111")),
                     plus(with_rights("thu_ngan", {"reports.read", "reports.finance"}, "1000"),
                          with_rights("khach", {"ops.sales"}, "1111")))),
         "TRUE"},
        {"all sales: every known role but sales, owner and admin",
         all_sales,
         plus(with_rights("sales", {"reports.read"}, "1000"), with_rights("thu_ngan", {"reports.read"}, "1000")),
         "INSERT INTO local_users(id, username, password_hash, full_name, role, created_at) "
         "VALUES ('u_emp', 'nv_a', 'h', 'A', 'employee', 1), ('u_own', 'chu', 'h', 'B', 'owner', 1)",
         {},
         "true",
         sorted({"accountant reports.all_sales 1000", "employee reports.all_sales 1000", "sales reports.read 1000",
                 "thu_ngan reports.all_sales 1000", "thu_ngan reports.read 1000", "warehouse reports.all_sales 1000"}),
         "role NOT IN ('chief_accountant', 'deputy_manager')"},
        {"roles v4: a user's chief_accountant stays and gets nothing",
         roles_v4,
         {},
         "DELETE FROM roles WHERE key IN ('chief_accountant', 'deputy_manager');"
         "INSERT INTO roles VALUES ('chief_accountant', 'KTT riêng', FALSE, 5);"
         "UPDATE roles SET label = 'Kế toán' WHERE key = 'accountant'",
         {"deputy_manager"},
         "deputy_manager",
         with_rights("deputy_manager", kDeputy, "1111"),
         "TRUE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A database for each case, since some cases also change roles and local_users, which
        // emptying role_permissions would not undo.
        auto pool = test::fresh_database("perm_one_shot");
        {
            // The block gives the connection back before run_one_shot asks the pool for one.
            auto conn = pool->acquire();
            conn.exec("DELETE FROM role_permissions");
            // With the marker left in place the runner would return an empty list and not call the
            // step, as the end of this loop checks.
            conn.exec("DELETE FROM app_config WHERE key = $1", std::string(c.step.key));
            for (const auto& row : c.before) {
                // Splits at the first and the last blank. For "accountant ops.sales 1000" a is 10
                // and b is 20, so the feature is the 9 characters from position 11.
                auto a = row.find(' '), b = row.rfind(' ');
                auto bits = row.substr(b + 1);
                // Values go in by column position: the time comes fourth, between allowed and the
                // three actions. The fixed time 1 stands there, and bits[0] is the right to see.
                conn.exec("INSERT INTO role_permissions VALUES ($1, $2, $3, 1, $4, $5, $6)", row.substr(0, a),
                          row.substr(a + 1, b - a - 1), bits[0] == '1', bits[1] == '1', bits[2] == '1', bits[3] == '1');
            }
            if (*c.extra_sql) conn.exec_script(c.extra_sql);
        }
        EXPECT_EQ(run_one_shot(*pool, c.step), c.result);
        EXPECT_EQ(marker(*pool, std::string(c.step.key)), c.marker);
        EXPECT_EQ(grants(*pool, c.where), sorted(c.after_where));
        // Once its marker is there, the step changes nothing more.
        const auto after = grants(*pool);
        // An empty list alone would not prove that nothing happened, as a step can write rows and
        // report none; hence the comparison of the whole table as well.
        EXPECT_TRUE(run_one_shot(*pool, c.step).empty());
        EXPECT_EQ(grants(*pool), after);
    }
}

TEST(PermissionMigrations, RolesV4RelabelsOnlyTheUntouchedAccountantLabel) {
    auto pool = test::fresh_database("perm_relabel");
    const OneShot roles_v4{"perm_roles_v4", 7432081, OneShot::Marker::collected_keys, add_builtin_roles_v4};
    // The step compares the whole label, so "Kế toán tổng hợp", which only begins with the old
    // one, must stay. The first element names std::pair so that the type of the list can be
    // deduced.
    for (auto [label, after] : {std::pair{"Kế toán", "Kế toán viên"}, {"Kế toán tổng hợp", "Kế toán tổng hợp"}}) {
        auto conn = pool->acquire();
        // Both rounds share one database, so the marker of the round before has to go or the step
        // would not run again.
        conn.exec("DELETE FROM app_config WHERE key = 'perm_roles_v4'");
        conn.exec("UPDATE roles SET label = $1 WHERE key = 'accountant'", label);
        conn.exec("UPDATE roles SET label = 'Bán hàng' WHERE key = 'sales'");
        // The relabelling stands after the loop over the added roles and so runs even if those
        // roles exist already and none is inserted.
        run_one_shot(*pool, roles_v4);
        EXPECT_EQ(conn.query_one("SELECT label FROM roles WHERE key = 'accountant'").get<std::string>(0), after);
        // The roles script at the next start keeps users' labels.
        run_migrations(*pool);
        EXPECT_EQ(conn.query_one("SELECT label FROM roles WHERE key = 'sales'").get<std::string>(0), "Bán hàng");
    }
}

// Databases from before the action columns: the rights to see are copied into
// the three actions once, never again.
TEST(PermissionMigrations, ActionColumnsAreBackfilledOnce) {
    // Starts without the schema, so the table created next, which has no action columns, is the
    // one the migrations find and have to extend.
    auto pool = test::empty_database("perm_actions_old");
    pool->acquire().exec_script(
        "CREATE TABLE role_permissions (role TEXT NOT NULL, feature TEXT NOT NULL, allowed BOOLEAN NOT NULL "
        "DEFAULT FALSE, updated_at BIGINT NOT NULL, PRIMARY KEY (role, feature));"
        "INSERT INTO role_permissions VALUES ('thu_ngan', 'fin.receipts', TRUE, 1), "
        "('thu_ngan', 'fin.payments', FALSE, 1)");
    run_migrations(*pool);
    // Limited to the fin. keys because the all-sales step also gives thu_ngan a reports.all_sales
    // row, having found the role in role_permissions.
    const std::string where = "role = 'thu_ngan' AND feature LIKE 'fin.%'";
    EXPECT_EQ(grants(*pool, where),
              (std::vector<std::string>{"thu_ngan fin.payments 0000", "thu_ngan fin.receipts 1111"}));
    // Makes allowed differ from the actions. A backfill that ran again would turn this row into
    // 1111; with its marker set it stays 1000.
    pool->acquire().exec(
        "UPDATE role_permissions SET allowed = TRUE WHERE role = 'thu_ngan' AND feature = 'fin.payments'");
    run_migrations(*pool);
    EXPECT_EQ(grants(*pool, where),
              (std::vector<std::string>{"thu_ngan fin.payments 1000", "thu_ngan fin.receipts 1111"}));
}

}  // namespace
}  // namespace mervane::migrations
