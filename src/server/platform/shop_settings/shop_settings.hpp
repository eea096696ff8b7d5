#pragma once
// The shop's settings as one record. Every app_config key the business rules
// read is named once, with its default, in the settings table (setting_keys.hpp);
// a handler reads the record once per request, in one statement, and hands
// the values it needs down to its rules.
//
// Two blank rules exist, and each switch keeps its own: most switches read
// the empty text as off even when their default is on (an owner who cleared
// the field meant "no"), while the money-guard switches read a blank text as
// the default, so a cleared field never silently drops a guard.
//
// The read never fails: a missing row gives the key's default, and a failed
// statement gives every default (a broken settings table never stops a sale).
// Nothing is cached: a setting saved a second ago counts now.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mervane::db {
class Pool;
class Session;
}  // namespace mervane::db

namespace mervane::shop_settings {

// On/off switches, named as their keys.
enum class Flag : std::uint8_t {
    allow_manual_master_codes,
    allow_negative_stock,
    ap_dung_khoa_theo_ngay,
    auto_apply_customer_credit,
    block_deactivate_with_debt,
    block_negative_cash,
    chan_sua_xoa_don_mua_da_ban,
    commission_deduct_returns,
    commission_paid_only,
    commission_single_mode,
    commission_tier_monthly,
    confirm_supplier_overpay,
    credit_limit_owner_override,
    gia_von_gom_vat,
    khoa_ton_dau_ky_sau_khoa_so,
    kiem_ke_thua_gia_nhap_gan_nhat,
    phi_mua_vao_gia_von,
    price_suggest_by_customer,
    quotation_expired_confirm,
    require_payment_account,
    sale_expired_lot_confirm,
    sale_fee_in_pnl,
    supplier_fee_is_expense,
    tra_hang_ghi_ky_tra,
    tra_ncc_cho_sua_gia,
};
inline constexpr std::size_t kFlagCount = static_cast<std::size_t>(Flag::tra_ncc_cho_sua_gia) + 1;

// Text settings, named as their keys.
enum class Text : std::uint8_t {
    bh_extra_fee_labels,
    bh_fee_collect_labels,
    commission_mode,
    commission_priority,
    commission_revenue_pct,
    cost_method,
    cost_scope,
    deposit_price_hold_days,
    gio_khoa_so_theo_ngay,
    thoi_gian_chinh_sua_khi_mo,
};
inline constexpr std::size_t kTextCount = static_cast<std::size_t>(Text::thoi_gian_chinh_sua_khi_mo) + 1;

// How a switch reads a stored text that is empty or white space only.
enum class BlankRule : std::uint8_t {
    off,       // the empty text is off, whatever the default
    fallback,  // a blank text gives the default
};

// The one truth rule of a switch: exactly "1", "true" or "TRUE" (byte for
// byte, no trimming) is on, any other non-blank text is off; no value gives
// the default; a blank value goes by the key's blank rule.
bool flag_from(const std::optional<std::string>& stored, bool fallback, BlankRule blank) noexcept;

// One text setting read alone on the caller's connection or transaction, for
// the cost rules that ask for a single key at every stock write: the stored
// text exactly, nothing for a missing row or a failed read (inside a
// transaction a failed read still aborts it).
std::optional<std::string> stored_text(db::Session& session, Text key) noexcept;

// How many app_config reads this module has run on the calling thread: whole
// records (ShopSettings::read and load) and single keys (stored_text and the
// single-key readers). A request runs start to end on one thread, so the
// difference across a call is what that request cost; the tests hold every
// document write to one record read with it.
struct SettingsReads {
    std::uint64_t records = 0;
    std::uint64_t single_keys = 0;
};
SettingsReads settings_reads_on_this_thread() noexcept;
namespace detail {
// The counters behind it, bumped by both readers' source files.
extern thread_local SettingsReads settings_reads;
}  // namespace detail

class ShopSettings {
public:
    // Every default, as if app_config were empty.
    ShopSettings() = default;

    // Every key in one statement on a pooled connection of its own: sees
    // committed rows only. Call it before the write's transaction begins.
    static ShopSettings read(db::Pool& pool) noexcept;
    // The same on the caller's connection or transaction, so it sees the
    // caller's uncommitted writes and borrows no second connection. Inside a
    // transaction a failed read still aborts it: the caller's next statement
    // then fails.
    static ShopSettings read(db::Session& session) noexcept;
    // The same read for the screens that show the settings themselves: a
    // failed statement is thrown (db::Error), not read as the defaults.
    static ShopSettings load(db::Session& session);

    bool on(Flag flag) const noexcept;
    // The stored text unchanged (spaces kept), or the key's default when the
    // row is missing or holds only white space.
    std::string text(Text key) const;
    // The stored text exactly, for the few rules that parse it themselves.
    const std::optional<std::string>& stored(Text key) const noexcept;
    const std::optional<std::string>& stored(Flag flag) const noexcept;

private:
    void take(std::string_view key, std::optional<std::string> value);

    std::array<std::optional<std::string>, kFlagCount> flags_{};
    std::array<std::optional<std::string>, kTextCount> texts_{};
};

}  // namespace mervane::shop_settings
