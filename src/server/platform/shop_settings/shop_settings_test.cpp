/*
 * Checks how stored settings are read back, against a real database. One database serves the whole
 * suite and its app_config table is emptied before each test, so a key has a row just when the
 * test stores one. The tests write rows, build a ShopSettings record from the pool or from a
 * transaction, and compare its switches and texts with the expected values. One test takes the
 * table away to make the read fail, and has to put it back for whatever runs next.
 */
#include "platform/shop_settings/shop_settings.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/db/error.hpp"
#include "platform/db/pool.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::shop_settings {
namespace {

class ShopSettingsRead : public ::testing::Test {
protected:
    static void SetUpTestSuite() { pool_ = test::fresh_database("shop_settings"); }
    static void TearDownTestSuite() { pool_.reset(); }
    void SetUp() override { pool_->acquire().exec("DELETE FROM app_config"); }

    // Inserts or overwrites, so a key can be stored twice in a test without a duplicate-key error.
    static void store(std::string_view key, std::string_view value) {
        pool_->acquire().exec("INSERT INTO app_config (key, value, updated_at) VALUES ($1, $2, 0)"
                              " ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value",
                              key, value);
    }
    static inline std::shared_ptr<db::Pool> pool_;
};

// Each switch keeps its own blank rule: the money guards keep their default
// on a blank text, every other switch reads the empty text as off.
TEST_F(ShopSettingsRead, EachSwitchReadsABlankTextByItsOwnRule) {
    // A stored value of nullopt means no row at all, which is a different case from a row holding
    // the empty text.
    struct Case {
        std::string_view key;
        std::optional<std::string_view> stored;
        Flag flag;
        bool expected;
    };
    // The pair for tra_hang_ghi_ky_tra shows the off rule: no row gives true, the empty text gives
    // false. block_negative_cash gives true on blanks, so its false for "True" and " true" comes
    // from the exact byte comparison, not from its default.
    const Case cases[] = {
        {"credit_limit_owner_override", "", Flag::credit_limit_owner_override, true},
        {"block_negative_cash", "  ", Flag::block_negative_cash, true},
        {"require_payment_account", "\t", Flag::require_payment_account, true},
        {"auto_apply_customer_credit", "", Flag::auto_apply_customer_credit, true},
        {"confirm_supplier_overpay", "", Flag::confirm_supplier_overpay, true},
        {"sale_fee_in_pnl", "", Flag::sale_fee_in_pnl, true},
        {"tra_hang_ghi_ky_tra", "", Flag::tra_hang_ghi_ky_tra, false},
        {"block_deactivate_with_debt", "", Flag::block_deactivate_with_debt, false},
        {"quotation_expired_confirm", "", Flag::quotation_expired_confirm, false},
        {"sale_expired_lot_confirm", "", Flag::sale_expired_lot_confirm, false},
        {"supplier_fee_is_expense", " ", Flag::supplier_fee_is_expense, false},
        {"tra_hang_ghi_ky_tra", std::nullopt, Flag::tra_hang_ghi_ky_tra, true},
        {"allow_negative_stock", std::nullopt, Flag::allow_negative_stock, false},
        {"khoa_ton_dau_ky_sau_khoa_so", std::nullopt, Flag::khoa_ton_dau_ky_sau_khoa_so, true},
        {"allow_negative_stock", "TRUE", Flag::allow_negative_stock, true},
        {"allow_negative_stock", "1", Flag::allow_negative_stock, true},
        {"block_negative_cash", "True", Flag::block_negative_cash, false},
        {"block_negative_cash", " true", Flag::block_negative_cash, false},
        {"credit_limit_owner_override", "0", Flag::credit_limit_owner_override, false},
    };
    for (const auto& c : cases) {
        // Several cases share a key, and a no-row case would otherwise read the text left by an
        // earlier one.
        pool_->acquire().exec("DELETE FROM app_config");
        if (c.stored) store(c.key, *c.stored);
        EXPECT_EQ(ShopSettings::read(*pool_).on(c.flag), c.expected)
            << c.key << " = " << (c.stored ? "'" + std::string(*c.stored) + "'" : "<no row>");
    }
}

TEST_F(ShopSettingsRead, TextsKeepTheirSpacesAndFallBackOnlyWhenBlankOrMissing) {
    store("cost_method", " specific ");
    // A UTF-8 no-break space and a plain space: both count as white space, so the default labels
    // come back.
    store("bh_extra_fee_labels", "\xC2\xA0 ");
    store("gio_khoa_so_theo_ngay", "");
    const auto s = ShopSettings::read(*pool_);
    EXPECT_EQ(s.text(Text::cost_method), " specific ");
    EXPECT_EQ(s.text(Text::bh_extra_fee_labels), "Phí ship|Phí khác");
    EXPECT_EQ(s.text(Text::commission_mode), "product");
    EXPECT_EQ(s.text(Text::commission_revenue_pct), "0");
    EXPECT_EQ(s.text(Text::bh_fee_collect_labels), "");
    // The exact stored text, for rules that parse it themselves.
    EXPECT_EQ(s.stored(Text::gio_khoa_so_theo_ngay), std::optional<std::string>(""));
    // stored() keeps a missing row (nullopt) apart from an empty text, where text() gives the
    // default for both.
    EXPECT_EQ(s.stored(Text::deposit_price_hold_days), std::nullopt);
}

TEST_F(ShopSettingsRead, OnTheCallersTransactionItSeesTheCallersUncommittedWrites) {
    auto tx = pool_->begin();
    tx.exec("INSERT INTO app_config (key, value, updated_at) VALUES ('allow_negative_stock', 'true', 0)");
    EXPECT_TRUE(ShopSettings::read(tx).on(Flag::allow_negative_stock));
    // The pool read runs on another connection while tx is still open, so the uncommitted row is
    // invisible and the default, off, comes back.
    EXPECT_FALSE(ShopSettings::read(*pool_).on(Flag::allow_negative_stock));
}

TEST_F(ShopSettingsRead, AFailedReadGivesEveryDefaultAndTheStrictReadThrows) {
    // Both stored values are the opposite of their defaults, so getting the defaults below proves
    // that the rows were not read.
    store("allow_negative_stock", "true");
    store("tra_hang_ghi_ky_tra", "0");
    pool_->acquire().exec("ALTER TABLE app_config RENAME TO app_config_away");
    const auto s = ShopSettings::read(*pool_);
    EXPECT_FALSE(s.on(Flag::allow_negative_stock));
    EXPECT_TRUE(s.on(Flag::tra_hang_ghi_ky_tra));
    EXPECT_EQ(s.text(Text::cost_method), "average");
    {
        auto c = pool_->acquire();
        EXPECT_THROW(ShopSettings::load(c), db::Error);
    }
    // The next SetUp deletes from app_config, so the name must be restored. The checks above are
    // EXPECT, not ASSERT, so a failed one still reaches this line.
    pool_->acquire().exec("ALTER TABLE app_config_away RENAME TO app_config");
}

}  // namespace
}  // namespace mervane::shop_settings
