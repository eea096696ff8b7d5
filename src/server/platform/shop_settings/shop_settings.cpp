#include "platform/shop_settings/shop_settings.hpp"

#include "platform/shop_settings/readers.hpp"

#include <vector>

#include "platform/core/unicode_space.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::shop_settings {
namespace {

constexpr db::NamedStatement kShopSettingsLoadRows{"shop_settings.load_rows",
                                                   "SELECT key, value FROM app_config WHERE key = ANY($1::text[])"};

struct FlagEntry {
    Flag flag;
    std::string_view key;
    bool fallback;
    BlankRule blank;
};

// Every switch the rules read, its default when the row is missing, and how
// it reads a blank text. The money guards (customer credit, negative cash,
// payment account, supplier overpayment, the owner's credit override, fees in
// profit) keep their default on a blank text; every other switch reads the
// empty text as off.
constexpr FlagEntry kFlags[] = {
    {Flag::allow_manual_master_codes, "allow_manual_master_codes", false, BlankRule::off},
    {Flag::allow_negative_stock, "allow_negative_stock", false, BlankRule::off},
    {Flag::ap_dung_khoa_theo_ngay, "ap_dung_khoa_theo_ngay", false, BlankRule::off},
    {Flag::auto_apply_customer_credit, "auto_apply_customer_credit", true, BlankRule::fallback},
    {Flag::block_deactivate_with_debt, "block_deactivate_with_debt", true, BlankRule::off},
    {Flag::block_negative_cash, "block_negative_cash", true, BlankRule::fallback},
    {Flag::chan_sua_xoa_don_mua_da_ban, "chan_sua_xoa_don_mua_da_ban", true, BlankRule::off},
    {Flag::commission_deduct_returns, "commission_deduct_returns", true, BlankRule::off},
    {Flag::commission_paid_only, "commission_paid_only", true, BlankRule::off},
    {Flag::commission_single_mode, "commission_single_mode", true, BlankRule::off},
    {Flag::commission_tier_monthly, "commission_tier_monthly", true, BlankRule::off},
    {Flag::confirm_supplier_overpay, "confirm_supplier_overpay", true, BlankRule::fallback},
    {Flag::credit_limit_owner_override, "credit_limit_owner_override", true, BlankRule::fallback},
    {Flag::gia_von_gom_vat, "gia_von_gom_vat", false, BlankRule::off},
    {Flag::khoa_ton_dau_ky_sau_khoa_so, "khoa_ton_dau_ky_sau_khoa_so", true, BlankRule::off},
    {Flag::kiem_ke_thua_gia_nhap_gan_nhat, "kiem_ke_thua_gia_nhap_gan_nhat", true, BlankRule::off},
    {Flag::phi_mua_vao_gia_von, "phi_mua_vao_gia_von", true, BlankRule::off},
    {Flag::price_suggest_by_customer, "price_suggest_by_customer", true, BlankRule::off},
    {Flag::quotation_expired_confirm, "quotation_expired_confirm", true, BlankRule::off},
    {Flag::require_payment_account, "require_payment_account", true, BlankRule::fallback},
    {Flag::sale_expired_lot_confirm, "sale_expired_lot_confirm", true, BlankRule::off},
    {Flag::sale_fee_in_pnl, "sale_fee_in_pnl", true, BlankRule::fallback},
    {Flag::supplier_fee_is_expense, "supplier_fee_is_expense", true, BlankRule::off},
    {Flag::tra_hang_ghi_ky_tra, "tra_hang_ghi_ky_tra", true, BlankRule::off},
    {Flag::tra_ncc_cho_sua_gia, "tra_ncc_cho_sua_gia", true, BlankRule::off},
};

struct TextEntry {
    Text text;
    std::string_view key;
    std::string_view fallback;
};

constexpr TextEntry kTexts[] = {
    {Text::bh_extra_fee_labels, "bh_extra_fee_labels", "Phí ship|Phí khác"},
    {Text::bh_fee_collect_labels, "bh_fee_collect_labels", ""},
    {Text::commission_mode, "commission_mode", "product"},
    {Text::commission_priority, "commission_priority", ""},
    {Text::commission_revenue_pct, "commission_revenue_pct", "0"},
    {Text::cost_method, "cost_method", "average"},
    // Parsed by the cost rules (per warehouse unless it reads "company").
    {Text::cost_scope, "cost_scope", ""},
    // Parsed by the deposit rules (60 days unless a usable number is stored).
    {Text::deposit_price_hold_days, "deposit_price_hold_days", ""},
    {Text::gio_khoa_so_theo_ngay, "gio_khoa_so_theo_ngay", "17:00"},
    // Parsed by the daily lock (60 minutes unless a number is stored).
    {Text::thoi_gian_chinh_sua_khi_mo, "thoi_gian_chinh_sua_khi_mo", ""},
};

constexpr bool tables_in_enum_order() {
    if (std::size(kFlags) != kFlagCount || std::size(kTexts) != kTextCount) return false;
    for (std::size_t i = 0; i < kFlagCount; ++i)
        if (static_cast<std::size_t>(kFlags[i].flag) != i) return false;
    for (std::size_t i = 0; i < kTextCount; ++i)
        if (static_cast<std::size_t>(kTexts[i].text) != i) return false;
    return true;
}
static_assert(tables_in_enum_order(), "the key tables list every key once, in the order of its enum");

const std::vector<std::string>& every_key() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> v;
        for (const auto& e : kFlags) v.emplace_back(e.key);
        for (const auto& e : kTexts) v.emplace_back(e.key);
        return v;
    }();
    return keys;
}

}  // namespace

namespace detail {
thread_local SettingsReads settings_reads;
}  // namespace detail

SettingsReads settings_reads_on_this_thread() noexcept { return detail::settings_reads; }

bool flag_from(const std::optional<std::string>& stored, bool fallback, BlankRule blank) noexcept {
    if (!stored) return fallback;
    if (blank == BlankRule::fallback && core::is_blank(*stored)) return fallback;
    return is_on_text(*stored);
}

std::optional<std::string> stored_text(db::Session& session, Text key) noexcept {
    return stored_setting(session, kTexts[static_cast<std::size_t>(key)].key);
}

void ShopSettings::take(std::string_view key, std::optional<std::string> value) {
    for (const auto& e : kFlags)
        if (e.key == key) {
            flags_[static_cast<std::size_t>(e.flag)] = std::move(value);
            return;
        }
    for (const auto& e : kTexts)
        if (e.key == key) {
            texts_[static_cast<std::size_t>(e.text)] = std::move(value);
            return;
        }
}

ShopSettings ShopSettings::load(db::Session& session) {
    ShopSettings s;
    ++detail::settings_reads.records;
    for (const auto& row : session.query(kShopSettingsLoadRows, every_key()))
        s.take(row.get<std::string>(0), row.get<std::optional<std::string>>(1));
    return s;
}

ShopSettings ShopSettings::read(db::Session& session) noexcept {
    try {
        return load(session);
    } catch (...) {
        return ShopSettings{};
    }
}

ShopSettings ShopSettings::read(db::Pool& pool) noexcept {
    try {
        auto conn = pool.acquire();
        return read(conn);
    } catch (...) {
        return ShopSettings{};
    }
}

bool ShopSettings::on(Flag flag) const noexcept {
    const auto& e = kFlags[static_cast<std::size_t>(flag)];
    return flag_from(flags_[static_cast<std::size_t>(flag)], e.fallback, e.blank);
}

std::string ShopSettings::text(Text key) const {
    const auto& value = texts_[static_cast<std::size_t>(key)];
    if (!value || core::is_blank(*value)) return std::string(kTexts[static_cast<std::size_t>(key)].fallback);
    return *value;
}

const std::optional<std::string>& ShopSettings::stored(Text key) const noexcept {
    return texts_[static_cast<std::size_t>(key)];
}

const std::optional<std::string>& ShopSettings::stored(Flag flag) const noexcept {
    return flags_[static_cast<std::size_t>(flag)];
}

}  // namespace mervane::shop_settings
