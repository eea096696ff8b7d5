#pragma once
// The program's backup archive: a ZIP holding database.sql (the filtered
// dump), then product_images/<name> and attachments/<name> for every regular
// file directly in those folders of the data directory. Built whole in memory;
// nothing touches the disk until the caller writes the bytes.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <archive.h>

struct evp_md_ctx_st;

namespace mervane::backup {

inline constexpr std::string_view kArchiveDumpEntry = "database.sql";
inline constexpr std::string_view kMediaFolders[] = {"product_images", "attachments"};

// Deflate level 6, one modification time (now, UTC) for every entry, mode 0644,
// no folder entries, no comment. Throws core::Failure with the ZIP writer's or
// the file system's error when a media file cannot be read or the archive
// cannot be written; a missing or unlistable media folder is passed over.
std::string build_backup_archive(std::string_view dump, const std::filesystem::path& data_dir);

// The same archive written straight to a file while the dump still arrives,
// so compressing overlaps pg_dump and the compressed bytes never sit in
// memory. database.sql comes first (its size is not known in advance, so the
// entry carries its lengths after the data), then the media folders.
class BackupArchiveFile {
public:
    // Creates (or empties) the file; throws core::Failure.
    explicit BackupArchiveFile(const std::filesystem::path& path);
    ~BackupArchiveFile();
    BackupArchiveFile(const BackupArchiveFile&) = delete;
    BackupArchiveFile& operator=(const BackupArchiveFile&) = delete;
    // The next bytes of database.sql, in order.
    void write_dump(std::string_view piece);
    // Ends database.sql, adds the media folders of data_dir, closes the
    // archive and flushes the file to the disk. Throws core::Failure.
    void finish(const std::filesystem::path& data_dir);

private:
    ::archive* archive_ = nullptr;
    int fd_ = -1;
    int write_errno_ = 0;  // first failed write to the file, 0 while all is well
    static la_ssize_t write_to_file(::archive*, void* self, const void* data, size_t size);
    void throw_if_write_failed(std::string_view what) const;
    long long mtime_ = 0;
};

// What the read-back check compares with: a dump's length and SHA-256. A
// large shop's dump is hundreds of megabytes; gathering these while it goes
// into the archive spares holding it in memory until the archive is read back.
struct DumpDigest {
    std::uint64_t length = 0;
    std::array<unsigned char, 32> sha256{};
    bool operator==(const DumpDigest&) const = default;
};

// The digest of bytes handed over piece by piece, in order.
class DumpHasher {
public:
    DumpHasher();  // throws std::bad_alloc or core::Failure
    ~DumpHasher();
    DumpHasher(const DumpHasher&) = delete;
    DumpHasher& operator=(const DumpHasher&) = delete;
    void add(std::string_view piece);
    // Of everything added so far; adding may go on afterwards.
    DumpDigest digest() const;

private:
    evp_md_ctx_st* context_ = nullptr;
    std::uint64_t length_ = 0;
};

DumpDigest dump_digest(std::string_view dump);

// A written archive file read back the way a restore reads it: it opens, its
// database.sql is the dump of `dump` (same length, same SHA-256), read in
// blocks and never held whole. Throws core::Failure "thiếu database.sql",
// "database.sql dài {} bytes, bản dump dài {} bytes", "database.sql khác bản
// dump", or the reader's error.
void check_archive_dump(const std::filesystem::path& path, const DumpDigest& dump);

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
