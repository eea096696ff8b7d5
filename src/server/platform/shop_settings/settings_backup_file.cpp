#include "platform/shop_settings/settings_backup_file.hpp"

#include <boost/json/object.hpp>

#include <algorithm>
#include <map>
#include <vector>

#include "platform/core/json_codec.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/files/plain_files.hpp"
#include "platform/pg/data_dir.hpp"

namespace mervane::shop_settings {

namespace {

constexpr db::NamedStatement kShopSettingsCurrentDatabaseName{"shop_settings.current_database_name",
                                                              "SELECT current_database()"};
constexpr db::NamedStatement kShopSettingsBackupRows{"shop_settings.backup_rows",
                                                     "SELECT key, value FROM app_config WHERE key = ANY($1)"};

}  // namespace

const std::array<std::string_view, 8> kCompanyKeys = {
    "company_name",   "company_address",      "company_phone",       "company_email",
    "company_tax_id", "allow_negative_stock", "mh_extra_fee_labels", "bh_extra_fee_labels",
};

const std::array<std::string_view, 40> kSystemKeys = {
    "gia_von_gom_vat",
    "allow_negative_stock",
    "allow_ship_kpi_in_report",
    "bh_extra_fee_labels",
    "mh_extra_fee_labels",
    "gio_khoa_so_theo_ngay",
    "thoi_gian_chinh_sua_khi_mo",
    "ap_dung_khoa_theo_ngay",
    "allow_manual_master_codes",
    "commission_priority",
    "cost_method",
    "cost_scope",
    "commission_mode",
    "commission_revenue_pct",
    "debt_adjust_no_cash",
    "supplier_fee_is_expense",
    "auto_apply_customer_credit",
    "confirm_supplier_overpay",
    "block_negative_cash",
    "require_payment_account",
    "block_deactivate_with_debt",
    "netting_same_partner_only",
    "aging_undated_by_doc_date",
    "chan_sua_xoa_don_mua_da_ban",
    "tra_hang_ghi_ky_tra",
    "tra_ncc_cho_sua_gia",
    "phi_mua_vao_gia_von",
    "kiem_ke_thua_gia_nhap_gan_nhat",
    "khoa_ton_dau_ky_sau_khoa_so",
    "sale_fee_in_pnl",
    "bh_fee_collect_labels",
    "price_suggest_by_customer",
    "commission_tier_monthly",
    "commission_deduct_returns",
    "commission_paid_only",
    "commission_single_mode",
    "quotation_expired_confirm",
    "sale_expired_lot_confirm",
    "credit_limit_owner_override",
    "deposit_price_hold_days",
};

bool is_backed_up_key(std::string_view key) {
    return std::find(kCompanyKeys.begin(), kCompanyKeys.end(), key) != kCompanyKeys.end() ||
           std::find(kSystemKeys.begin(), kSystemKeys.end(), key) != kSystemKeys.end();
}

std::string current_database_name(db::Pool& pool) noexcept {
    try {
        return pool.acquire().query_one(kShopSettingsCurrentDatabaseName).get<std::string>(0);
    } catch (...) {
        return "mervane";
    }
}

std::optional<std::filesystem::path> settings_backup_path(std::string_view database_name) noexcept {
    try {
        std::string name;
        for (char c : database_name) {
            const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
            name += keep ? c : '_';
        }
        return pg::resolve_data_dir() / ("settings-backup-" + name + ".json");
    } catch (...) {
        return std::nullopt;
    }
}

void write_settings_backup(db::Pool& pool) noexcept {
    try {
        std::vector<std::string> keys;
        for (auto k : kCompanyKeys) keys.emplace_back(k);
        for (auto k : kSystemKeys) keys.emplace_back(k);
        boost::json::object doc;
        {
            auto rows = pool.acquire().query(kShopSettingsBackupRows, keys);
            for (const auto& r : rows) doc[r.get<std::string>(0)] = r.get<std::string>(1);
        }
        std::string text;
        core::write_json(text, doc);  // members in ascending byte order, no spaces
        const auto path = settings_backup_path(current_database_name(pool));
        if (!path) return;
        // Flushed under a name of its own, then renamed over the file: a
        // power cut leaves the last saved settings or the new ones, never a
        // cut-off file that a restore would then pass over.
        files::replace_file(path->parent_path(), path->filename().string(), text);
    } catch (...) {}
}

}  // namespace mervane::shop_settings
