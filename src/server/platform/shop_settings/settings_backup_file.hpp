#pragma once
// The settings backup file: after every change of company or system settings
// their rows are written to a file in the data directory, so a new or restored
// database gets back the settings the shop last saved.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mervane::db {
class Pool;
}

namespace mervane::shop_settings {

// True when `key` is in the settings table (setting_keys.hpp): every key of
// it is kept in the file.
bool is_backed_up_key(std::string_view key);

// The name of the connected database; "mervane" when the query fails.
std::string current_database_name(db::Pool& pool) noexcept;

// <data dir>/settings-backup-<name>.json, every character of the name other
// than an ASCII letter, digit or '-' replaced by '_'; nullopt when the data
// directory cannot be determined.
std::optional<std::filesystem::path> settings_backup_path(std::string_view database_name) noexcept;

// Writes every catalogue key that has a row, sorted by key, as one compact
// JSON object of strings: to a temporary file of its own (two saves at the
// same moment never write into one file), then renamed over the file. Every
// failure ends it quietly: the settings were saved either way.
void write_settings_backup(db::Pool& pool) noexcept;

}  // namespace mervane::shop_settings
