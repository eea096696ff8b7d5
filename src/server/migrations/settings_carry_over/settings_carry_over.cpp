// The last actions of every migration run: the settings the shop last saved
// are copied back from the settings backup file, then the default commission
// mode is switched to the product-group mode when no per-product rule exists.
#include "migrations/settings_carry_over/settings_carry_over.hpp"

#include <boost/json.hpp>

#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "migrations/step_forms.hpp"
#include "platform/db/pool.hpp"
#include "platform/shop_settings/settings_backup_file.hpp"
#include "stock/cost_scope/scope_switch.hpp"

namespace mervane::settings_carry_over {

void restore_settings_from_backup(db::Pool& pool, std::string_view database_name) noexcept {
    // Every failure ends the carry-over without a word: the database keeps
    // what it has, and the settings pages still work.
    try {
        const auto path = shop_settings::settings_backup_path(
            database_name.empty() ? shop_settings::current_database_name(pool) : std::string(database_name));
        if (!path) return;
        std::ifstream in(*path, std::ios::binary);
        if (!in) return;
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) return;

        boost::system::error_code ec;
        const boost::json::value doc = boost::json::parse(bytes, ec);
        if (ec || !doc.is_object()) return;

        // Ascending member names; of two members with one name the later wins.
        std::map<std::string, std::string> values;
        for (const auto& member : doc.as_object()) {
            const std::string key(member.key());
            if (!shop_settings::is_backed_up_key(key)) continue;
            const auto& v = member.value();
            values[key] = v.is_string() ? std::string(v.as_string()) : boost::json::serialize(v);
        }

        const std::int64_t now = migrations::unix_now();
        for (const auto& [key, value] : values) {
            try {
                // The saved scope may differ from the restored one: the stock
                // rows then follow it in the same transaction, as when the
                // shop switches the scope on the settings page.
                if (key == "cost_scope") cost_scope::resync_inventory(pool, value, now);
                pool.acquire().exec(
                    "INSERT INTO app_config(key, value, updated_at) VALUES ($1, $2, $3) "
                    "ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value, updated_at = EXCLUDED.updated_at",
                    key, value, now);
            } catch (...) {
                // One key that cannot be written does not keep the others back.
            }
        }
    } catch (...) {}
}

void migrate_commission_mode(db::Pool& pool) {
    pool.acquire().exec(
        "UPDATE app_config SET value = $1, updated_at = EXTRACT(EPOCH FROM NOW())::BIGINT\n"
        "WHERE key = 'commission_mode' AND COALESCE(NULLIF(TRIM(value), ''), 'product') NOT IN ($2, $1)\n"
        "AND NOT EXISTS (SELECT 1 FROM product_commissions)",
        std::string("group_pct"), std::string("revenue_tier"));
}

}  // namespace mervane::settings_carry_over
