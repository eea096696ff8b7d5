/*
 * Checks the pool readers against a real database: which texts switch a setting on, when a text
 * gives way to the default, and what a failing query gives. The tests share one database, so each
 * stores the row it needs first and the last one puts the renamed table back.
 */
#include "platform/shop_settings/readers.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "platform/db/pool.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::shop_settings {
namespace {

class SettingsReaders : public ::testing::Test {
protected:
    static void SetUpTestSuite() { pool_ = test::fresh_database("settings_readers"); }
    static void TearDownTestSuite() { pool_.reset(); }

    void store(std::string_view key, std::optional<std::string_view> value) {
        auto c = pool_->acquire();
        // Deleting first lets one call replace a value or, given nullopt, leave no row at all.
        c.exec("DELETE FROM app_config WHERE key = $1", key);
        if (value) c.exec("INSERT INTO app_config (key, value, updated_at) VALUES ($1, $2, 0)", key, *value);
    }
    static inline std::shared_ptr<db::Pool> pool_;
};

TEST_F(SettingsReaders, BoolIsOnOnlyForTheThreeExactTexts) {
    struct Case {
        std::optional<std::string_view> stored;
        bool fallback;
        bool expected;
    };
    // Where a text is stored, the fallback is the opposite of the expected result, so a reader
    // that wrongly returned its default would fail.
    const Case cases[] = {
        {"1", false, true},         {"true", false, true},  {"TRUE", false, true}, {"0", true, false},
        {"false", true, false},     {"yes", true, false},   {"on", true, false},   {"True", true, false},
        {" true", true, false},     {"true ", true, false}, {"", true, false},     {std::nullopt, false, false},
        {std::nullopt, true, true},
    };
    for (const auto& c : cases) {
        store("t_bool", c.stored);
        EXPECT_EQ(read_bool_setting(*pool_, "t_bool", c.fallback), c.expected)
            << (c.stored ? std::string(*c.stored) : "<no row>") << " default " << c.fallback;
    }
}

TEST_F(SettingsReaders, TextKeepsStoredSpacesAndFallsBackOnBlank) {
    struct Case {
        std::optional<std::string_view> stored;
        std::string_view expected;
    };
    const Case cases[] = {
        {" average ", " average "},
        {"   ", "fallback"},
        {"\xC2\xA0\t\xE3\x80\x80", "fallback"},  // no-break and ideographic spaces are blank too
        {"", "fallback"},
        {std::nullopt, "fallback"},
        {"fifo", "fifo"},
    };
    for (const auto& c : cases) {
        store("t_text", c.stored);
        EXPECT_EQ(read_text_setting(*pool_, "t_text", "fallback"), c.expected);
    }
    store("t_text", std::nullopt);
    EXPECT_EQ(read_text_setting(*pool_, "t_text", ""), "");
}

TEST_F(SettingsReaders, ADatabaseFailureReadsAsTheDefault) {
    // With "1" stored, the false expected below can only come from the fallback.
    store("t_bool", "1");
    {
        // The block returns the connection to the pool before the readers acquire theirs. With the
        // table renamed, their SELECT fails.
        auto c = pool_->acquire();
        c.exec("ALTER TABLE app_config RENAME TO app_config_away");
    }
    EXPECT_FALSE(read_bool_setting(*pool_, "t_bool", false));
    EXPECT_TRUE(read_bool_setting(*pool_, "t_bool", true));
    EXPECT_EQ(read_text_setting(*pool_, "t_text", "Phí ship|Phí khác"), "Phí ship|Phí khác");
    auto c = pool_->acquire();
    // Reached even when a check above fails, as EXPECT does not end the test; the suite's shared
    // database needs its table back.
    c.exec("ALTER TABLE app_config_away RENAME TO app_config");
}

}  // namespace
}  // namespace mervane::shop_settings
