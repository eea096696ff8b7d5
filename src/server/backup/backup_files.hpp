#pragma once
// Names of backup files, the listing of a backup folder, the retention of
// automatic backups and the start-up removal of raw dumps.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervane::backup {

inline constexpr std::size_t kAutoBackupsKept = 14;

// "mervane-auto-2025-03-07.zip".
std::string auto_backup_file_name(std::chrono::year_month_day date);
// The date of "mervane-auto-<%Y-%m-%d>.zip" or ".sql" (exact case, a real
// calendar date); nullopt for every other name.
std::optional<std::chrono::year_month_day> parse_auto_backup_date(std::string_view name);
// "%Y%m%d_%H%M%S" at UTC+7 whatever the PC's zone; `now` in Unix seconds.
std::string backup_timestamp(std::int64_t now_unix);
std::string backup_timestamp();

// Regular files (links followed) with UTF-8 names, in listing order; an
// unreadable or missing folder gives an empty list.
std::vector<std::string> list_backup_file_names(const std::filesystem::path& folder);

// Keeps the newest 14 automatic backups of the folder (by date, then name
// descending, so a day's .zip outranks its .sql) and deletes the rest; returns
// the names deleted. Other files neither count nor go. Failures are logged.
std::vector<std::string> rotate_auto_backups(const std::filesystem::path& folder);

// Deletes "mervane-auto.sql.tmp" and "dump_*.sql" from backups/ and
// backups/export-tmp/: dumps that still hold the secret rows.
void cleanup_raw_dumps(const std::filesystem::path& data_dir);

}  // namespace mervane::backup
