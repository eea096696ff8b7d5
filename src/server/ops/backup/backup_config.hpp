#pragma once
// backup-config.json in the data directory: the extra backup folder and the
// outcomes of the last extra copy and the last automatic backup. Every
// read-modify-write of the file runs under backup_config_lock(), so the
// automatic backup, an extra copy and a settings update never lose each
// other's fields.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace boost::json {
class object;
}

namespace mervane::backup {

struct BackupConfig {
    std::optional<std::string> extra_dir;
    std::optional<std::int64_t> last_extra_ok_at;
    std::optional<std::string> last_extra_error;
    std::optional<std::int64_t> last_extra_error_at;
    std::optional<std::int64_t> last_auto_at;
    std::optional<std::string> last_auto_error;
    bool operator==(const BackupConfig&) const = default;
};

// The process-wide lock of the settings file. std::mutex is not poisoned by a
// thread that threw while holding it (lock_guard releases it on unwinding).
std::mutex& backup_config_lock();

// <data dir>/backup-config.json; throws when the data directory cannot be made.
std::filesystem::path backup_config_path();

// The settings, or the default when the file is missing, unreadable or not an
// object of the stated member types. The caller holds the lock.
BackupConfig read_backup_config();
// read_backup_config under the lock.
BackupConfig load_backup_config();
// Writes backup-config.json.tmp, then renames it over the file. Throws on
// failure; the caller holds the lock.
void write_backup_config(const BackupConfig& config);

// The file's text: two-space indent, members in declaration order, null for absent.
std::string backup_config_text(const BackupConfig& config);
// Parses the text as read_backup_config does; nullopt when it is not acceptable.
std::optional<BackupConfig> parse_backup_config(std::string_view text);
// The six members under their names, null for absent (answers of the settings requests).
boost::json::object backup_config_json(const BackupConfig& config);

// Read, change, write under the lock; a failure to write is ignored (the
// recording of an outcome must never turn it into another outcome).
template <class F> void update_backup_config(F&& change) {
    std::lock_guard<std::mutex> hold(backup_config_lock());
    BackupConfig config = read_backup_config();
    change(config);
    try {
        write_backup_config(config);
    } catch (...) {}
}

// nullopt when a probe file can be written to the folder, else the refusal text.
std::optional<std::string> check_dir_writable(const std::filesystem::path& folder);

// Copies a finished backup into the extra folder (under "<name>.tmp", then
// renamed), applies the retention there and records the outcome. Returns the
// failure text, nullopt on success or when no extra folder is set.
std::optional<std::string> copy_backup_to_extra_dir(const std::filesystem::path& backup_file);

}  // namespace mervane::backup
