// The settings the shop last saved come back from the settings backup file at
// every start; the default commission mode follows the commission rules.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "migrations/run_migrations.hpp"
#include "migrations/settings_carry_over/settings_carry_over.hpp"
#include "platform/db/pool.hpp"
#include "tests/support/pg_fixture.hpp"
#include "tests/support/scoped_env.hpp"

namespace mervane::settings_carry_over {
namespace {

// A missing row comes back as nullopt, which keeps it apart from a row holding empty text; the
// expectations below rely on that difference.
std::optional<std::string> carried_setting(db::Pool& pool, const std::string& key) {
    auto row = pool.acquire().query_opt("SELECT value FROM app_config WHERE key = $1", key);
    if (!row) return std::nullopt;
    return row->get<std::string>(0);
}

// The whole table as one string, sorted by key so that row order cannot make two equal states
// differ. It includes updated_at, so a row rewritten with its old value shows up too once the
// second has changed. Without rows string_agg yields NULL, hence the COALESCE.
std::string config_dump(db::Pool& pool) {
    return pool.acquire()
        .query_one("SELECT COALESCE(string_agg(key || '=' || value || '@' || updated_at, ';' ORDER BY key), '') FROM "
                   "app_config")
        .get<std::string>(0);
}

// A nullopt value in `expected` demands that the key has no row at all. `changes_nothing`
// additionally compares the full table before and after, for files that must be ignored as a
// whole.
struct FileCase {
    const char* name;
    std::optional<std::string> content;  // nullopt: no file
    std::vector<std::pair<std::string, std::optional<std::string>>> expected;
    bool changes_nothing;
};

TEST(SettingsCarryOver, CopiesTheBackedUpKeysBack) {
    // Values that are not JSON strings are stored as their serialized text, so 15 becomes "15" and
    // null becomes the four letters "null". In the truncated object company_name is complete, yet
    // nothing is written, because the parse has to succeed before the first key is stored.
    const FileCase cases[] = {
        {"no file", std::nullopt, {}, true},
        {"a shop name and a key of no list",
         R"({"company_name": "Tạp hoá Minh Anh", "some_other_key": "x"})",
         {{"company_name", "Tạp hoá Minh Anh"}, {"some_other_key", std::nullopt}},
         false},
        {"numbers, booleans and strings",
         " \n\t{\"deposit_price_hold_days\": 15, \"allow_negative_stock\": true, \"tra_hang_ghi_ky_tra\": \"true\","
         " \"company_email\": null}",
         {{"deposit_price_hold_days", "15"},
          {"allow_negative_stock", "true"},
          {"tra_hang_ghi_ky_tra", "true"},
          {"company_email", "null"}},
         false},
        {"the later of two members wins",
         R"({"company_name": "A", "company_name": "B"})",
         {{"company_name", "B"}},
         false},
        {"an array", R"([{"company_name": "A"}])", {{"company_name", std::nullopt}}, true},
        {"a truncated object", R"({"company_name": "A", "company_phone": )", {{"company_name", std::nullopt}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own directory and database, so the case without a file cannot pick up
        // one written by another case.
        test::TempDir data;
        test::ScopedEnv dir("MERVANE_DATA_DIR", data.path().string());
        auto pool = test::fresh_database("settings_carry_over");
        // The restore is called without a database name and looks for the file of the connected
        // database, so the name here has to match the one given to fresh_database. The temporary
        // stream closes at the end of the statement, before the restore reads the file.
        if (c.content) std::ofstream(data.path() / "settings-backup-settings_carry_over.json") << *c.content;
        const auto before = config_dump(*pool);
        restore_settings_from_backup(*pool);
        if (c.changes_nothing) {
            EXPECT_EQ(config_dump(*pool), before);
        }
        for (const auto& [key, value] : c.expected) EXPECT_EQ(carried_setting(*pool, key), value) << key;
    }
}

// `stored` as nullopt means there is no commission_mode row beforehand, and `expected` as nullopt
// means there is still none afterwards.
struct ModeCase {
    std::optional<const char*> stored;
    bool with_product_rule;
    std::optional<const char*> expected;
};

// The stored text is trimmed and an empty one counts as "product", so "" and " product " both
// switch. One row in product_commissions holds the switch back. The statement is a plain UPDATE,
// so a missing row is not created.
TEST(CommissionMode, SwitchesToGroupModeWhileNoProductRuleExists) {
    const ModeCase cases[] = {
        {"product", false, "group_pct"},         {"", false, "group_pct"},
        {" product ", false, "group_pct"},       {"product", true, "product"},
        {"revenue_tier", false, "revenue_tier"}, {"group_pct", false, "group_pct"},
        {std::nullopt, false, std::nullopt},
    };
    auto pool = test::fresh_database("commission_mode");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stored.value_or("(missing)")) + (c.with_product_rule ? " with a rule" : ""));
        auto conn = pool->acquire();
        // All cases share one database. The old mode row has to go before the next insert of the
        // same key, and a rule left by one case would block the switch in the next.
        conn.exec_script("DELETE FROM app_config WHERE key = 'commission_mode'; DELETE FROM product_commissions;"
                         "DELETE FROM products");
        if (c.stored)
            conn.exec("INSERT INTO app_config (key, value, updated_at) VALUES ('commission_mode', $1, 1)",
                      std::string(*c.stored));
        if (c.with_product_rule)
            conn.exec_script(
                "INSERT INTO products (id, code, name, created_at, updated_at) VALUES ('p1', 'HH1', 'Bút', 1, 1);"
                "INSERT INTO product_commissions (id, product_id, valid_from, created_at) VALUES ('r1', 'p1', 1, 1)");
        migrate_commission_mode(*pool);
        auto mode = carried_setting(*pool, "commission_mode");
        EXPECT_EQ(mode, c.expected ? std::optional<std::string>(*c.expected) : std::nullopt);
    }
}

// In one run the restored mode is switched too: a shop that chose "product"
// without any per-product rule sees "group_pct" after the next start.
TEST(CommissionMode, ARestoredProductModeIsSwitchedInTheSameRun) {
    test::TempDir data;
    test::ScopedEnv dir("MERVANE_DATA_DIR", data.path().string());
    test::ScopedEnv demo("MERVANE_SEED_DEMO", std::nullopt);
    auto pool = test::fresh_database("commission_mode_restored");
    // Written after fresh_database, so it is the explicit run below that finds the file.
    std::ofstream(data.path() / "settings-backup-commission_mode_restored.json")
        << R"({"commission_mode": "product", "company_name": "Cửa hàng Bình An"})";
    migrations::run_migrations(*pool);
    // The restore first writes "product", then the mode switch finds no rule and turns it into
    // "group_pct"; in the opposite order "product" would remain. The company name shows that the
    // file was really read.
    EXPECT_EQ(carried_setting(*pool, "commission_mode"), "group_pct");
    EXPECT_EQ(carried_setting(*pool, "company_name"), "Cửa hàng Bình An");
}

}  // namespace
}  // namespace mervane::settings_carry_over
