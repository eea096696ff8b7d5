#pragma once
// The program's backup archive: a ZIP holding database.sql (the filtered
// dump), then product_images/<name> and attachments/<name> for every regular
// file directly in those folders of the data directory. Built whole in memory;
// nothing touches the disk until the caller writes the bytes.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervane::backup {

inline constexpr std::string_view kArchiveDumpEntry = "database.sql";
inline constexpr std::string_view kMediaFolders[] = {"product_images", "attachments"};

// Deflate level 6, one modification time (now, UTC) for every entry, mode 0644,
// no folder entries, no comment. Throws core::Failure with the ZIP writer's or
// the file system's error when a media file cannot be read or the archive
// cannot be written; a missing or unlistable media folder is passed over.
std::string build_backup_archive(std::string_view dump, const std::filesystem::path& data_dir);

struct ArchiveEntry {
    std::string name;
    std::string data;
};

// Every file entry of a ZIP in archive order; throws core::Failure when the
// bytes are not a readable archive (a cut-off file, a damaged entry).
std::vector<ArchiveEntry> read_backup_archive(std::string_view archive);

// The content of one entry, nullopt when the archive has no such entry.
std::optional<std::string> read_archive_entry(std::string_view archive, std::string_view name);

}  // namespace mervane::backup
