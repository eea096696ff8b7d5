#pragma once
// Names of backup files, the listing of a backup folder, the retention of
// automatic backups and the start-up removal of raw dumps.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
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

// Moves a finished file to <folder>/<stem><ext>, or <stem>_1<ext>, <stem>_2<ext>…
// when the name is taken: two backups started in the same second each keep
// their own file. The move never replaces a file (a hard link claims the name,
// then the temporary name goes), and the folder is flushed after it. The file
// itself must be on the disk already (fsync). Returns the path claimed; throws
// std::filesystem::filesystem_error when the file cannot be moved.
std::filesystem::path move_to_free_name(const std::filesystem::path& tmp, const std::filesystem::path& folder,
                                        const std::string& stem, const std::string& ext);

// After a rename or link into `folder`: the new name on the disk, so that a
// power cut cannot take back a backup already reported as written. A failure
// is logged; the file itself is whole either way.
void sync_folder(const std::filesystem::path& folder) noexcept;
// A written file's bytes on the disk (before it is renamed into place); the
// failure, if any.
std::error_code sync_file(const std::filesystem::path& file) noexcept;

// A backup's name while it is being written: the final name (".zip" or
// ".sql" of ours) with ".tmp" or ".<id>.tmp" after it. Never listed, never
// counted among the kept backups.
bool is_unfinished_backup_name(std::string_view name);

inline constexpr std::size_t kSafetyDumpsKept = 3;
inline constexpr std::string_view kSafetyDumpPrefix = "auto_before_restore_";

// Keeps the newest three "auto_before_restore_<stamp>[_<n>].sql" safety dumps
// of the folder (by stamp, then number) and deletes the older ones; returns
// the names deleted. Other files neither count nor go. Failures are logged.
std::vector<std::string> prune_safety_dumps(const std::filesystem::path& folder);

// Deletes "mervane-auto.sql.tmp" and "dump_*.sql" from backups/ and
// backups/export-tmp/: dumps that still hold the secret rows.
void cleanup_raw_dumps(const std::filesystem::path& data_dir);

// Deletes from backups/ the temporary files of backups whose writing was cut
// short (the program killed, a power cut): at the start nothing writes one.
void cleanup_unfinished_backups(const std::filesystem::path& data_dir) noexcept;

}  // namespace mervane::backup
