#include "platform/shop_settings/settings_backup_file.hpp"

#include <boost/json/object.hpp>

#include <map>
#include <vector>

#include "platform/core/json_codec.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/files/plain_files.hpp"
#include "platform/pg/data_dir.hpp"
#include "platform/shop_settings/setting_keys.hpp"

namespace mervane::shop_settings {

namespace {

constexpr db::NamedStatement kShopSettingsCurrentDatabaseName{"shop_settings.current_database_name",
                                                              "SELECT current_database()"};
constexpr db::NamedStatement kShopSettingsBackupRows{"shop_settings.backup_rows",
                                                     "SELECT key, value FROM app_config WHERE key = ANY($1)"};

}  // namespace

bool is_backed_up_key(std::string_view key) { return find_setting(key) != nullptr; }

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
        for (const auto& s : kSettings) keys.emplace_back(s.key);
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
