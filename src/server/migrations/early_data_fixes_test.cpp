// Databases left by older releases going through the whole migration run: the
// columns they lack, the one-shot and every-start setting fixes, the VAT
// stamp of old purchase orders, the commission targets and the numbering of
// group codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "migrations/run_migrations.hpp"
#include "platform/core/embedded_sql.hpp"
#include "platform/db/pool.hpp"
#include "platform/logging/log.hpp"
#include "tests/support/empty_database.hpp"
#include "tests/support/log_capture.hpp"

namespace mervane::migrations {
namespace {

// Reads the embedded migration scripts, so the old databases are built from the program's own SQL
// and not from a copy kept in the test.
std::string_view step_sql(const std::string& file) { return core::embedded_sql("migrations/sql/" + file); }

// An older database: the base schema, and the first extension block when the
// release already had it, with the case's rows. The cases share one database
// and start from an empty public schema, which is much cheaper than a new
// database per case.
void make_older_release(db::Pool& pool, bool with_block, const std::string& rows) {
    // The order matters: the drop clears what the previous case left, the schema scripts create
    // the tables, and the case's rows go in last because they need them. One connection does it
    // all and is given back on return, before the caller starts the run.
    auto conn = pool.acquire();
    conn.exec_script("DROP SCHEMA public CASCADE; CREATE SCHEMA public;");
    conn.exec_script(step_sql("base_schema.sql"));
    if (with_block) conn.exec_script(step_sql("first_extension_block.sql"));
    if (!rows.empty()) conn.exec_script(rows);
}

// Column 0 is read as a string, so queries for numbers, dates or flags must cast or concatenate to
// text. A null comes back as the word NULL, which lets a table of expected texts tell it from an
// empty string.
std::string text_of(db::Pool& pool, const std::string& sql) {
    auto row = pool.acquire().query_one(sql);
    return row.is_null(0) ? "NULL" : row.get<std::string>(0);
}

// The key is pasted into the statement without quoting, which suits the literal keys used here; a
// key with an apostrophe would break the query.
std::string setting(const char* key) { return std::string("SELECT value FROM app_config WHERE key = '") + key + "'"; }

// Supplier and warehouse come first because the orders name them. No VAT column is mentioned, so
// the rows fit a database with or without the extension block. Two orders let kPoFlags show that
// the stamp reaches more than one row.
constexpr const char* kPurchaseOrders =
    "INSERT INTO suppliers(id, code, name, created_at, updated_at) VALUES ('s1', 'NCC1', 'Nhà cung cấp', 1, 1);"
    "INSERT INTO warehouses(id, code, name, created_at, updated_at) VALUES ('w1', 'KHO1', 'Kho', 1, 1);"
    "INSERT INTO purchase_orders(id, order_no, order_date, supplier_id, warehouse_id, created_at, updated_at)"
    "  VALUES ('po1', 'MH1', 1, 's1', 'w1', 1, 1), ('po2', 'MH2', 2, 's1', 'w1', 2, 2);";
// Folds the orders into one text such as po1=true,po2=false, as text_of reads a single value. The
// ORDER BY inside the aggregate keeps that text the same whatever order the rows are stored in.
constexpr const char* kPoFlags =
    "SELECT string_agg(id || '=' || cost_includes_vat, ',' ORDER BY id) FROM purchase_orders";

// One old database and what must be read from it after a single run.
struct FixCase {
    const char* name;
    // Needed when the rows touch something the base schema alone does not offer before the run,
    // such as cost_includes_vat.
    bool with_block;
    // Run in this order as one script; the test adds a semicolon after each entry, so an entry may
    // leave out its last one.
    std::vector<const char*> rows;
    std::vector<std::pair<std::string, std::string>> expect;  // query -> its one text value
};

TEST(OlderDatabase, ColumnsAndEarlyDataFixesAfterTheRun) {
    // Settings are written with updated_at 7, so reading 7 afterwards shows that a fix changed the
    // value and left the time alone. The manual codes pair differs just in the marker: without it
    // 'false' becomes 'true', with it 'false' is kept as a choice. In the case without a VAT
    // setting the flags are first set to TRUE, so FALSE afterwards must have been written by the
    // run and cannot be a column default. The orders stamped before hold one flag of each kind, so
    // stamping them again with any single value would show.
    const std::vector<FixCase> cases = {
        {"manual codes off before the setting was switched on: on once, marker written",
         false,
         {"INSERT INTO app_config VALUES ('allow_manual_master_codes', 'false', 7)"},
         {{setting("allow_manual_master_codes"), "true"},
          {"SELECT updated_at::text FROM app_config WHERE key = 'allow_manual_master_codes'", "7"},
          {setting("manual_codes_default_on_applied"), "true"}}},
        {"manual codes turned off after the switch stay off",
         false,
         {"INSERT INTO app_config VALUES ('allow_manual_master_codes', 'false', 7), "
          "('manual_codes_default_on_applied', 'true', 7)"},
         {{setting("allow_manual_master_codes"), "false"}}},
        {"cost method average becomes moving, the scope is seeded",
         false,
         {"INSERT INTO app_config VALUES ('cost_method', 'average', 7)"},
         {{setting("cost_method"), "moving"},
          {"SELECT updated_at::text FROM app_config WHERE key = 'cost_method'", "7"},
          {setting("cost_scope"), "warehouse"}}},
        {"an empty cost method becomes moving",
         false,
         {"INSERT INTO app_config VALUES ('cost_method', '', 7)"},
         {{setting("cost_method"), "moving"}}},
        {"monthly and an existing scope stay",
         false,
         {"INSERT INTO app_config VALUES ('cost_method', 'monthly', 7), ('cost_scope', 'company', 7)"},
         {{setting("cost_method"), "monthly"}, {setting("cost_scope"), "company"}}},
        {"specific stays",
         false,
         {"INSERT INTO app_config VALUES ('cost_method', 'specific', 7)"},
         {{setting("cost_method"), "specific"}}},
        {"VAT in cost: every old purchase order is stamped TRUE",
         false,
         {kPurchaseOrders, "INSERT INTO app_config VALUES ('gia_von_gom_vat', 'true', 7)"},
         {{kPoFlags, "po1=true,po2=true"}, {setting("po_cost_vat_snapshot_applied"), "true"}}},
        {"VAT setting false: FALSE",
         false,
         {kPurchaseOrders, "INSERT INTO app_config VALUES ('gia_von_gom_vat', 'false', 7)"},
         {{kPoFlags, "po1=false,po2=false"}}},
        {"only the exact text true means VAT in cost",
         false,
         {kPurchaseOrders, "INSERT INTO app_config VALUES ('gia_von_gom_vat', 'TRUE', 7)"},
         {{kPoFlags, "po1=false,po2=false"}}},
        {"no VAT setting at all: FALSE",
         true,
         {kPurchaseOrders, "DELETE FROM app_config WHERE key = 'gia_von_gom_vat'",
          "UPDATE purchase_orders SET cost_includes_vat = TRUE"},
         {{kPoFlags, "po1=false,po2=false"}}},
        {"orders stamped before keep their flags whatever the setting is now",
         true,
         {kPurchaseOrders, "UPDATE purchase_orders SET cost_includes_vat = (id = 'po2')",
          "UPDATE app_config SET value = 'true' WHERE key = 'gia_von_gom_vat'",
          "INSERT INTO app_config VALUES ('po_cost_vat_snapshot_applied', 'true', 7)"},
         {{kPoFlags, "po1=false,po2=true"}}},
        {"existing fee labels, an empty text included, are kept",
         false,
         {"INSERT INTO app_config VALUES ('bh_extra_fee_labels', '', 7), ('commission_priority', 'group', 7)"},
         {{setting("bh_extra_fee_labels"), ""}, {setting("commission_priority"), "group"}}},
        {"older masters, orders and money documents get the new columns' defaults",
         false,
         {"INSERT INTO products(id, code, name, created_at, updated_at) VALUES ('p1', 'HH1', 'Hàng', 1, 1);"
          "INSERT INTO product_units(id, product_id, unit_name) VALUES ('pu1', 'p1', 'Hộp');"
          "INSERT INTO product_groups(id, name, created_at) VALUES ('pg1', 'Đồ uống', 1);"
          "INSERT INTO customers(id, code, name, created_at, updated_at) VALUES ('c1', 'KH1', 'Khách', 1, 1);"
          "INSERT INTO suppliers(id, code, name, created_at, updated_at) VALUES ('s1', 'NCC1', 'NCC', 1, 1);"
          "INSERT INTO warehouses(id, code, name, created_at, updated_at) VALUES ('w1', 'KHO1', 'Kho', 1, 1);"
          "INSERT INTO accounts(id, code, name, created_at, updated_at) VALUES ('a1', 'TM', 'Tiền mặt', 1, 1);"
          "INSERT INTO inventory(id, product_id, warehouse_id, quantity) VALUES ('i1', 'p1', 'w1', 3);"
          "INSERT INTO opening_stocks(id, product_id, warehouse_id, created_at) VALUES ('o1', 'p1', 'w1', 1);"
          "INSERT INTO sale_orders(id, order_no, order_date, customer_id, warehouse_id, created_at, updated_at)"
          "  VALUES ('so1', 'BH1', 1, 'c1', 'w1', 1, 1);"
          "INSERT INTO receipts(id, receipt_no, receipt_date, entity_id, account_id, amount, created_at)"
          "  VALUES ('r1', 'PT1', 1, 'c1', 'a1', 10, 1);"
          "INSERT INTO payments(id, payment_no, payment_date, entity_id, account_id, amount, created_at)"
          "  VALUES ('pm1', 'PC1', 1, 's1', 'a1', 10, 1);"},
         {{"SELECT min_stock || ',' || COALESCE(image_filename, 'NULL') || ',' || has_expiry FROM products",
           "0,NULL,false"},
          {"SELECT unit_price::text FROM product_units", "0"},
          {"SELECT code FROM product_groups WHERE id = 'pg1'", "NSP001"},
          {"SELECT COALESCE(i.expires_at::text, 'NULL') || ',' || COALESCE(o.expires_at::text, 'NULL') || ',' || "
           "COALESCE(o.unit, 'NULL') FROM inventory i, opening_stocks o",
           "NULL,NULL,NULL"},
          {"SELECT opening_balance || ',' || opening_remaining || ',' || COALESCE(opening_balance_date::text, 'NULL')"
           " FROM customers",
           "0,0,NULL"},
          {"SELECT opening_balance || ',' || opening_remaining || ',' || COALESCE(opening_balance_date::text, 'NULL')"
           " FROM suppliers",
           "0,0,NULL"},
          {"SELECT deposit_applied || ',' || extra_fee_1 || ',' || extra_fee_2 || ',' || extra_fee_3 || ',' || "
           "COALESCE(warehouse_confirmed_at::text, 'NULL') FROM sale_orders",
           "0,0,0,0,NULL"},
          {"SELECT payment_classification || ',' || is_opening_balance || ',' || COALESCE(payee, 'NULL') "
           "FROM receipts",
           "invoice,false,NULL"},
          {"SELECT payment_classification || ',' || is_opening_balance || ',' || COALESCE(payee, 'NULL') "
           "FROM payments",
           "invoice,false,NULL"}}},
        {"commission rules from before targets become product rules",
         true,
         {"INSERT INTO products(id, code, name, created_at, updated_at) VALUES ('p1', 'HH1', 'Hàng', 1, 1);"
          "INSERT INTO product_commissions(id, product_id, value, valid_from, created_at) VALUES ('pc1', 'p1', 2, 1, "
          "1);"},
         {{"SELECT target_type || ',' || target_id FROM product_commissions", "product,p1"}}},
    };
    // Created once for the whole table of cases; make_older_release empties it at the start of
    // each.
    auto pool = test::empty_database("older_release_fixes");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string rows;
        // An entry that already ends in a semicolon, like kPurchaseOrders, gets a second one,
        // which is just an empty statement to PostgreSQL.
        for (const char* r : c.rows) rows += std::string(r) + ";";
        make_older_release(*pool, c.with_block, rows);
        run_migrations(*pool);
        // The query is added to the message because the trace names the case alone, and a case can
        // hold several queries.
        for (const auto& [query, value] : c.expect) EXPECT_EQ(text_of(*pool, query), value) << query;
    }
}

// A group as the older release left it. `created_at` decides the numbering order, with the id
// breaking ties. `code` tells a null (nullopt) from an empty text, and both must end up numbered.
struct Group {
    // Joined into the SQL text, since a table name cannot be a bound parameter.
    const char* table;
    const char* id;
    int created_at;
    std::optional<const char*> code;
};

struct GroupCodeCase {
    const char* name;
    std::vector<Group> groups;
    // Keyed by id alone, so ids must differ within a case even between tables; two equal ids would
    // overwrite each other's result.
    std::map<std::string, std::string> codes;  // id -> code afterwards
    std::vector<std::string> warnings = {};    // WARN lines of the run
};

// Must match the start of the logged message exactly. The test filters by it, and the table name
// and the code follow, as in "customer_groups NKH2147483648".
constexpr const char* kUnreadable = "Mã nhóm có số quá lớn, không dùng để đánh số mã mới: ";

TEST(OlderDatabase, GroupsWithoutCodeAreNumbered) {
    // Numbering goes on from the highest code that has the exact prefix and digits alone: of
    // NKH7A, KH9, NKH0005 and nkh0040 just NKH0005 counts, so the next is NKH006. Three digits are
    // a minimum width, hence NSP1000 after NSP999. 2147483647 still counts and 2147483648 does
    // not, so the new number itself must be computed in a wider type. A lower-case code does not
    // raise the start but does block its number: from NKH001, 2 is taken by nkh002, n1 gets 3, 4
    // is taken by Nkh004, and n2 and n3 get 5 and 6.
    const std::vector<GroupCodeCase> cases = {
        {"after the highest generated number, in creation order",
         {{"customer_groups", "A", 10, std::nullopt},
          {"customer_groups", "B", 20, std::nullopt},
          {"customer_groups", "C", 30, std::nullopt},
          {"customer_groups", "X", 1, "NKH007"}},
         {{"A", "NKH008"}, {"B", "NKH009"}, {"C", "NKH010"}, {"X", "NKH007"}}},
        {"other shapes do not count, leading zeros do",
         {{"customer_groups", "x", 1, "NKH7A"},
          {"customer_groups", "y", 1, "KH9"},
          {"customer_groups", "z", 1, "NKH0005"},
          {"customer_groups", "w", 1, "nkh0040"},
          {"customer_groups", "n", 2, std::nullopt}},
         {{"n", "NKH006"}, {"w", "nkh0040"}, {"x", "NKH7A"}, {"y", "KH9"}, {"z", "NKH0005"}}},
        {"same instant: by id",
         {{"customer_groups", "b", 5, std::nullopt}, {"customer_groups", "a", 5, std::nullopt}},
         {{"a", "NKH001"}, {"b", "NKH002"}}},
        {"an empty code is numbered like none", {{"customer_groups", "e", 1, ""}}, {{"e", "NKH001"}}},
        {"supplier groups: NNCC and the digits after it",
         {{"supplier_groups", "s0", 1, "NNCC011"},
          {"supplier_groups", "s1", 2, std::nullopt},
          {"supplier_groups", "s2", 3, "NCC099"}},
         {{"s0", "NNCC011"}, {"s1", "NNCC012"}, {"s2", "NCC099"}}},
        {"product groups: NSP, past three digits in full",
         {{"product_groups", "q", 1, "NSP999"}, {"product_groups", "r", 2, std::nullopt}},
         {{"q", "NSP999"}, {"r", "NSP1000"}}},
        {"each table counts its own codes",
         {{"customer_groups", "c", 1, "NKH050"},
          {"product_groups", "p", 1, std::nullopt},
          {"supplier_groups", "s", 1, std::nullopt}},
         {{"c", "NKH050"}, {"p", "NSP001"}, {"s", "NNCC001"}}},
        {"a number too large for an integer is left out and logged, the start goes on",
         {{"customer_groups", "big", 1, "NKH99999999999"},
          {"customer_groups", "edge", 1, "NKH2147483648"},
          {"customer_groups", "ok", 1, "NKH004"},
          {"customer_groups", "n", 2, std::nullopt}},
         {{"big", "NKH99999999999"}, {"edge", "NKH2147483648"}, {"n", "NKH005"}, {"ok", "NKH004"}},
         {std::string(kUnreadable) + "customer_groups NKH2147483648",
          std::string(kUnreadable) + "customer_groups NKH99999999999"}},
        {"many leading zeros still read as a small number",
         {{"product_groups", "z", 1, "NSP00000000000000000007"}, {"product_groups", "n", 2, std::nullopt}},
         {{"n", "NSP008"}, {"z", "NSP00000000000000000007"}}},
        {"the largest integer counts and the next number does not overflow",
         {{"supplier_groups", "max", 1, "NNCC2147483647"}, {"supplier_groups", "n", 2, std::nullopt}},
         {{"max", "NNCC2147483647"}, {"n", "NNCC2147483648"}},
         // The new code is itself past the integer range: later starts leave it
         // out of the offset and number around it as a taken code.
         {std::string(kUnreadable) + "supplier_groups NNCC2147483648"}},
        {"a number taken in another letter case is skipped",
         {{"customer_groups", "g1", 1, "NKH001"},
          {"customer_groups", "g2", 1, "nkh002"},
          {"customer_groups", "g3", 1, "Nkh004"},
          {"customer_groups", "n1", 2, std::nullopt},
          {"customer_groups", "n2", 3, std::nullopt},
          {"customer_groups", "n3", 4, std::nullopt}},
         {{"g1", "NKH001"}, {"g2", "nkh002"}, {"g3", "Nkh004"}, {"n1", "NKH003"}, {"n2", "NKH005"}, {"n3", "NKH006"}}},
    };
    // Named apart from the other tests' databases, because its schema is dropped and rebuilt for
    // each case.
    auto pool = test::empty_database("older_release_groups");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Groups of a release that already had codes but had not numbered
        // these yet: the column exists, the indexes do not matter here.
        make_older_release(*pool, false,
                           "ALTER TABLE customer_groups ADD COLUMN code TEXT;"
                           "ALTER TABLE supplier_groups ADD COLUMN code TEXT;"
                           "ALTER TABLE product_groups ADD COLUMN code TEXT;");
        // Rows go in as the case lists them, which need not be the numbering order: b is inserted
        // before a at the same instant, yet a must get the first number. The id also serves as the
        // name.
        for (const auto& g : c.groups)
            pool->acquire().exec(std::string("INSERT INTO ") + g.table +
                                     "(id, name, created_at, code) VALUES ($1, $1, $2, $3)",
                                 g.id, g.created_at, g.code);
        std::vector<std::string> warnings;
        {
            // The inner block limits the capture to this one run, so the fixture's work before it
            // and the queries after it cannot add entries. The entries are copied out before the
            // capture ends.
            test::LogCapture log(logging::logger("mervane_desktop::server::db"));
            run_migrations(*pool);
            // Searching backwards from position 0 can match at the very start only, so this is a
            // prefix test. Other warnings of the run are ignored.
            for (const auto& e : log.entries())
                if (e.level == spdlog::level::warn && e.text.rfind(kUnreadable, 0) == 0) warnings.push_back(e.text);
        }
        // Compares the order as well, so the unreadable codes must be logged in the listed order,
        // NKH2147483648 before NKH99999999999. For a case that lists none, it also proves that no
        // such warning was logged.
        EXPECT_EQ(warnings, c.warnings);
        std::map<std::string, std::string> codes;
        // Reads back the case's own groups alone, so starter groups that the run inserts do not
        // disturb the comparison.
        for (const auto& g : c.groups)
            codes[g.id] = text_of(*pool, std::string("SELECT code FROM ") + g.table + " WHERE id = '" + g.id + "'");
        EXPECT_EQ(codes, c.codes);
    }
}

// What the steps own, row by row; a second run must leave all of it as it was,
// including the choices users made after the first run.
std::vector<std::string> owned_rows(db::Pool& pool) {
    // Each row becomes one line that starts with its kind, so a failed comparison tells which step
    // changed what. The settings carry updated_at too: writing the same value again with a new
    // time counts as a change. The nullable columns go through COALESCE because joining a null
    // with || would make the whole line null.
    static const char* const queries[] = {
        ("SELECT 'config ' || key || '=' || value || ' @' || updated_at FROM app_config WHERE key IN ("
         "'gia_von_gom_vat', 'allow_negative_stock', 'allow_ship_kpi_in_report', 'bh_extra_fee_labels', "
         "'gio_khoa_so_theo_ngay', 'thoi_gian_chinh_sua_khi_mo', 'ap_dung_khoa_theo_ngay', "
         "'allow_manual_master_codes', 'cost_method', 'cost_scope', 'commission_priority', "
         "'manual_codes_default_on_applied', 'po_cost_vat_snapshot_applied')"),
        "SELECT 'po ' || id || ' ' || cost_includes_vat FROM purchase_orders",
        ("SELECT 'rule ' || id || ' ' || COALESCE(product_id, '-') || ' ' || target_type || ' ' || "
         "COALESCE(target_id, '-') FROM product_commissions"),
        // Starter groups are inserted later in every run without a code and
        // numbered by the next run, by design.
        "SELECT 'group ' || id || ' ' || COALESCE(code, '-') FROM customer_groups WHERE id NOT LIKE 'seed%'",
    };
    std::vector<std::string> out;
    auto conn = pool.acquire();
    for (const char* q : queries)
        for (auto row : conn.query(q)) out.push_back(row.get<std::string>(0));
    // The queries have no ORDER BY, and PostgreSQL may return rows in another order once they have
    // been updated. Sorting here makes two snapshots comparable as plain vectors.
    std::sort(out.begin(), out.end());
    return out;
}

// Applies the run twice with user changes in between. The data is picked so that a one-shot fix
// that ran again would leave a visible trace in owned_rows.
TEST(OlderDatabase, ASecondRunChangesNothing) {
    auto pool = test::empty_database("older_release_rerun");
    // Gives the first run something to do for several steps: two orders to stamp, a commission
    // rule without a target, a group without a code, and a group whose number is too large to
    // count.
    make_older_release(
        *pool, true,
        std::string(kPurchaseOrders) +
            "INSERT INTO products(id, code, name, created_at, updated_at) VALUES ('p1', 'HH1', 'Hàng', 1, 1);"
            "INSERT INTO product_commissions(id, product_id, valid_from, created_at) VALUES ('pc1', 'p1', 1, 1);"
            "ALTER TABLE customer_groups ADD COLUMN code TEXT;"
            "INSERT INTO customer_groups(id, name, created_at, code) VALUES ('g1', 'Sỉ', 1, NULL), "
            "('g2', 'Lẻ', 2, 'NKH99999999999');");
    // Does the one-shot work and writes the markers. The edits that follow go against it on
    // purpose: manual codes are switched off again, the VAT setting is set to 'true' after the
    // orders were stamped, and pc2 is a group rule without a product, which the conversion to
    // product rules must leave alone.
    run_migrations(*pool);
    // What users do between two starts.
    pool->acquire().exec_script(
        "UPDATE app_config SET value = 'false' WHERE key = 'allow_manual_master_codes';"
        "UPDATE app_config SET value = 'true' WHERE key = 'gia_von_gom_vat';"
        "UPDATE app_config SET value = 'specific' WHERE key = 'cost_method';"
        "UPDATE app_config SET value = 'group' WHERE key = 'commission_priority';"
        "INSERT INTO product_commissions(id, product_id, target_type, target_id, valid_from, created_at) "
        "VALUES ('pc2', NULL, 'group', 'pg1', 1, 1);");
    // Taken after the user's edits and not straight after the first run, so a difference found
    // later can come from the second run alone.
    auto before = owned_rows(*pool);
    // Guards against an empty proof: if the first run had numbered nothing, two equal snapshots
    // would say little, so the test stops here. g1 gets NKH001 because the too large number of g2
    // is left out of the count.
    ASSERT_NE(std::find(before.begin(), before.end(), "group g1 NKH001"), before.end());
    run_migrations(*pool);
    // One comparison covers settings, stamps, commission rules and customer group codes, and it
    // also catches rows that were added or lost.
    EXPECT_EQ(owned_rows(*pool), before);
}

}  // namespace
}  // namespace mervane::migrations
