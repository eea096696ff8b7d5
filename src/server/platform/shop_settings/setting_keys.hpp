#pragma once
// The one table of the shop settings: every app_config key a page shows or
// saves, or a rule reads, once, with what each of its readers needs.
//
//   - the rules (ShopSettings): a switch (Flag) with its default and blank
//     rule, or a text (Text) with its default; a key only the pages carry
//     ("shown") is read by no rule;
//   - the everyday settings page (GET /api/settings): its position in the
//     answer, and whether PUT /api/settings saves it (the members of
//     UpdateSettingsRequest, which a test holds to this table);
//   - the system settings page (GET and PUT /api/settings/system): shown and
//     saved, in the order of this table;
//   - the settings backup file: every key of the table is kept in it, and a
//     new or restored database takes back only these keys.
//
// A new setting is one row here (and its enum value in shop_settings.hpp when
// a rule reads it).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/shop_settings/shop_settings.hpp"

namespace mervane::shop_settings {

enum class SettingKind : std::uint8_t {
    flag,   // read by the rules as ShopSettings::on(Flag)
    text,   // read by the rules as ShopSettings::text(Text) or stored(Text)
    shown,  // carried by the pages and the backup file, read by no rule here
};

struct Setting {
    std::string_view key;
    SettingKind kind = SettingKind::shown;
    std::size_t reader = 0;  // the Flag or Text value, for a flag or a text
    bool flag_default = false;
    BlankRule blank = BlankRule::off;
    std::string_view text_default;
    // 1-based position in GET /api/settings; 0: not on that page.
    std::uint8_t settings_page_position = 0;
    bool settings_page_saves = false;
    bool on_system_page = false;

    constexpr Setting settings_page(std::uint8_t position) const {
        Setting s = *this;
        s.settings_page_position = position;
        return s;
    }
    constexpr Setting saved_by_settings_page() const {
        Setting s = *this;
        s.settings_page_saves = true;
        return s;
    }
    constexpr Setting system_page() const {
        Setting s = *this;
        s.on_system_page = true;
        return s;
    }
};

constexpr Setting flag(std::string_view key, Flag f, bool fallback, BlankRule blank) {
    return Setting{key, SettingKind::flag, static_cast<std::size_t>(f), fallback, blank, {}, 0, false, false};
}
constexpr Setting text(std::string_view key, Text t, std::string_view fallback) {
    return Setting{key,  SettingKind::text, static_cast<std::size_t>(t), false, BlankRule::off, fallback, 0, false,
                   false};
}
constexpr Setting shown(std::string_view key) {
    return Setting{key, SettingKind::shown, 0, false, BlankRule::off, {}, 0, false, false};
}

// The money guards (customer credit, negative cash, payment account,
// supplier overpayment, the owner's credit override, fees in profit) keep
// their default on a blank text; every other switch reads the empty text as
// off. cost_scope is parsed by the cost rules (per warehouse unless it reads
// "company"), deposit_price_hold_days by the deposit rules (60 days unless a
// usable number is stored), thoi_gian_chinh_sua_khi_mo by the daily lock (60
// minutes unless a number is stored).
inline constexpr std::array kSettings = {
    shown("company_name").settings_page(1).saved_by_settings_page(),
    shown("company_address").settings_page(2).saved_by_settings_page(),
    shown("company_phone").settings_page(3).saved_by_settings_page(),
    shown("company_email").settings_page(4).saved_by_settings_page(),
    shown("company_tax_id").settings_page(5).saved_by_settings_page(),
    flag("gia_von_gom_vat", Flag::gia_von_gom_vat, false, BlankRule::off).system_page(),
    flag("allow_negative_stock", Flag::allow_negative_stock, false, BlankRule::off)
        .settings_page(6)
        .saved_by_settings_page()
        .system_page(),
    shown("allow_ship_kpi_in_report").system_page(),
    text("bh_extra_fee_labels", Text::bh_extra_fee_labels, "Phí ship|Phí khác").settings_page(8).system_page(),
    shown("mh_extra_fee_labels").settings_page(7).system_page(),
    text("gio_khoa_so_theo_ngay", Text::gio_khoa_so_theo_ngay, "17:00").settings_page(38).system_page(),
    text("thoi_gian_chinh_sua_khi_mo", Text::thoi_gian_chinh_sua_khi_mo, "").system_page(),
    flag("ap_dung_khoa_theo_ngay", Flag::ap_dung_khoa_theo_ngay, false, BlankRule::off).settings_page(37).system_page(),
    flag("allow_manual_master_codes", Flag::allow_manual_master_codes, false, BlankRule::off)
        .settings_page(34)
        .system_page(),
    text("commission_priority", Text::commission_priority, "").system_page(),
    text("cost_method", Text::cost_method, "average").settings_page(35).system_page(),
    text("cost_scope", Text::cost_scope, "").settings_page(36).system_page(),
    text("commission_mode", Text::commission_mode, "product").settings_page(33).system_page(),
    text("commission_revenue_pct", Text::commission_revenue_pct, "0").system_page(),
    shown("debt_adjust_no_cash").settings_page(9).system_page(),
    flag("supplier_fee_is_expense", Flag::supplier_fee_is_expense, true, BlankRule::off)
        .settings_page(10)
        .system_page(),
    flag("auto_apply_customer_credit", Flag::auto_apply_customer_credit, true, BlankRule::fallback)
        .settings_page(11)
        .system_page(),
    flag("confirm_supplier_overpay", Flag::confirm_supplier_overpay, true, BlankRule::fallback)
        .settings_page(12)
        .system_page(),
    flag("block_negative_cash", Flag::block_negative_cash, true, BlankRule::fallback).settings_page(13).system_page(),
    flag("require_payment_account", Flag::require_payment_account, true, BlankRule::fallback)
        .settings_page(14)
        .system_page(),
    flag("block_deactivate_with_debt", Flag::block_deactivate_with_debt, true, BlankRule::off)
        .settings_page(15)
        .system_page(),
    shown("netting_same_partner_only").settings_page(16).system_page(),
    shown("aging_undated_by_doc_date").settings_page(17).system_page(),
    flag("chan_sua_xoa_don_mua_da_ban", Flag::chan_sua_xoa_don_mua_da_ban, true, BlankRule::off)
        .settings_page(18)
        .system_page(),
    flag("tra_hang_ghi_ky_tra", Flag::tra_hang_ghi_ky_tra, true, BlankRule::off).settings_page(19).system_page(),
    flag("tra_ncc_cho_sua_gia", Flag::tra_ncc_cho_sua_gia, true, BlankRule::off).settings_page(20).system_page(),
    flag("phi_mua_vao_gia_von", Flag::phi_mua_vao_gia_von, true, BlankRule::off).settings_page(21).system_page(),
    flag("kiem_ke_thua_gia_nhap_gan_nhat", Flag::kiem_ke_thua_gia_nhap_gan_nhat, true, BlankRule::off)
        .settings_page(22)
        .system_page(),
    flag("khoa_ton_dau_ky_sau_khoa_so", Flag::khoa_ton_dau_ky_sau_khoa_so, true, BlankRule::off)
        .settings_page(23)
        .system_page(),
    flag("sale_fee_in_pnl", Flag::sale_fee_in_pnl, true, BlankRule::fallback).settings_page(24).system_page(),
    text("bh_fee_collect_labels", Text::bh_fee_collect_labels, "").system_page(),
    flag("price_suggest_by_customer", Flag::price_suggest_by_customer, true, BlankRule::off)
        .settings_page(25)
        .system_page(),
    flag("commission_tier_monthly", Flag::commission_tier_monthly, true, BlankRule::off)
        .settings_page(26)
        .system_page(),
    flag("commission_deduct_returns", Flag::commission_deduct_returns, true, BlankRule::off)
        .settings_page(27)
        .system_page(),
    flag("commission_paid_only", Flag::commission_paid_only, true, BlankRule::off).settings_page(29).system_page(),
    flag("commission_single_mode", Flag::commission_single_mode, true, BlankRule::off).settings_page(28).system_page(),
    flag("quotation_expired_confirm", Flag::quotation_expired_confirm, true, BlankRule::off)
        .settings_page(30)
        .system_page(),
    flag("sale_expired_lot_confirm", Flag::sale_expired_lot_confirm, true, BlankRule::off)
        .settings_page(31)
        .system_page(),
    flag("credit_limit_owner_override", Flag::credit_limit_owner_override, true, BlankRule::fallback)
        .settings_page(32)
        .system_page(),
    text("deposit_price_hold_days", Text::deposit_price_hold_days, "").settings_page(39).system_page(),
};

inline constexpr std::size_t kSettingsPageKeyCount = static_cast<std::size_t>(
    std::count_if(kSettings.begin(), kSettings.end(), [](const Setting& s) { return s.settings_page_position != 0; }));
inline constexpr std::size_t kSystemPageKeyCount = static_cast<std::size_t>(
    std::count_if(kSettings.begin(), kSettings.end(), [](const Setting& s) { return s.on_system_page; }));

namespace detail {

constexpr bool settings_table_whole() {
    std::array<int, kFlagCount> flags{};
    std::array<int, kTextCount> texts{};
    std::array<int, kSettings.size() + 1> positions{};
    for (std::size_t i = 0; i < kSettings.size(); ++i) {
        const auto& s = kSettings[i];
        for (std::size_t j = 0; j < i; ++j)
            if (kSettings[j].key == s.key) return false;
        if (s.kind == SettingKind::flag && (s.reader >= kFlagCount || flags[s.reader]++ != 0)) return false;
        if (s.kind == SettingKind::text && (s.reader >= kTextCount || texts[s.reader]++ != 0)) return false;
        if (s.settings_page_position != 0 &&
            (s.settings_page_position > kSettingsPageKeyCount || positions[s.settings_page_position]++ != 0))
            return false;
        if (s.settings_page_saves && s.settings_page_position == 0) return false;
    }
    return std::all_of(flags.begin(), flags.end(), [](int n) { return n == 1; }) &&
           std::all_of(texts.begin(), texts.end(), [](int n) { return n == 1; });
}
static_assert(settings_table_whole(),
              "every key once, every Flag and Text once, the settings page's positions 1..n once each");

}  // namespace detail

// The keys of GET /api/settings, in the order of its answer.
inline constexpr std::array<std::string_view, kSettingsPageKeyCount> kSettingsPageKeys = [] {
    std::array<std::string_view, kSettingsPageKeyCount> keys{};
    for (const auto& s : kSettings)
        if (s.settings_page_position != 0) keys[s.settings_page_position - 1] = s.key;
    return keys;
}();

// The keys of GET and PUT /api/settings/system, in the order of the table.
inline constexpr std::array<std::string_view, kSystemPageKeyCount> kSystemPageKeys = [] {
    std::array<std::string_view, kSystemPageKeyCount> keys{};
    std::size_t n = 0;
    for (const auto& s : kSettings)
        if (s.on_system_page) keys[n++] = s.key;
    return keys;
}();

// The row of `key`, or nothing when the table has no such key.
constexpr const Setting* find_setting(std::string_view key) {
    for (const auto& s : kSettings)
        if (s.key == key) return &s;
    return nullptr;
}

}  // namespace mervane::shop_settings
