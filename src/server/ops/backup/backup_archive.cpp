/*
 * Packs a database dump and the media folders into a ZIP through libarchive, either into a string
 * or straight into a file, and reads such ZIPs back. Both ways of writing share the entry helpers,
 * and libarchive hands its output to a callback that appends to the string or writes to the
 * descriptor. For a file the calls must run in order: constructor, write_dump for the pieces, then
 * finish once. DumpHasher gathers the length and SHA-256 of a stream, which check_archive_dump
 * compares with what it decompresses from the written file.
 */
#include "ops/backup/backup_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <memory>
#include <new>
#include <system_error>

#include "ops/backup/dump_filter.hpp"
#include "platform/core/failure.hpp"
#include "platform/core/utf8.hpp"

namespace mervane::backup {
namespace fs = std::filesystem;
namespace {

// Freeing a writer that is still open may close it first, which can call the output callback
// again. Whatever the callback writes to must therefore outlive the archive.
struct WriterDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct ReaderDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct EntryDeleter {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

// The error text belongs to the archive, so it is copied into the exception before unwinding frees
// the archive. libarchive gives null when it has recorded no text.
[[noreturn]] void fail(archive* a, const std::string& what) {
    const char* text = archive_error_string(a);
    throw core::Failure(what + ": " + (text ? text : "lỗi không rõ"));
}

// libarchive reads the result as the number of bytes taken, so the full size means success.
la_ssize_t append_to_buffer(archive*, void* client, const void* data, size_t size) {
    static_cast<std::string*>(client)->append(static_cast<const char*>(data), size);
    return static_cast<la_ssize_t>(size);
}

std::string read_whole_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::system_error(errno, std::generic_category(), "không mở được " + path.string());
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The iterators stop alike at the end of the file and at a read error; only bad() tells a
    // cut-off read from a complete one.
    if (in.bad()) throw std::system_error(errno, std::generic_category(), "không đọc được " + path.string());
    return bytes;
}

// A size of nullopt: not known yet, the entry's lengths follow its data.
void begin_entry(archive* a, const std::string& name, std::optional<std::size_t> size, std::time_t mtime) {
    std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
    archive_entry_set_pathname_utf8(entry.get(), name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0600);
    // A known size keeps the entry out of ZIP64 form.
    if (size) archive_entry_set_size(entry.get(), static_cast<la_int64_t>(*size));
    archive_entry_set_mtime(entry.get(), mtime, 0);
    // Anything but ARCHIVE_OK counts as failure, warnings included, so an entry is never begun
    // half accepted.
    if (archive_write_header(a, entry.get()) != ARCHIVE_OK) fail(a, "không ghi được mục " + name);
}

// libarchive may take fewer bytes than offered, so the rest is offered again. A result of 0 is
// treated as an error, since otherwise the loop would never end. Empty data writes nothing and
// succeeds.
void write_entry_data(archive* a, std::string_view data, std::string_view name) {
    std::size_t done = 0;
    while (done < data.size()) {
        la_ssize_t n = archive_write_data(a, data.data() + done, data.size() - done);
        if (n <= 0) fail(a, "không ghi được mục " + std::string(name));
        done += static_cast<std::size_t>(n);
    }
}

void end_entry(archive* a, std::string_view name) {
    if (archive_write_finish_entry(a) != ARCHIVE_OK) fail(a, "không ghi được mục " + std::string(name));
}

// For content already whole in memory: its size is known before the header is written, unlike the
// streamed dump's.
void add_entry(archive* a, const std::string& name, std::string_view data, std::time_t mtime) {
    begin_entry(a, name, data.size(), mtime);
    write_entry_data(a, data, name);
    end_entry(a, name);
}

// Must run before the archive is opened; the options name the zip module, so the format has to be
// chosen first.
void set_zip_format(archive* a) {
    if (archive_write_set_format_zip(a) != ARCHIVE_OK) fail(a, "không tạo được ZIP");
    if (archive_write_set_options(a, "zip:compression=deflate,zip:compression-level=6") != ARCHIVE_OK)
        fail(a, "không đặt được nén ZIP");
}

// Takes only the folder's direct children, in whatever order the file system lists them. A missing
// folder adds nothing, but a listed file that cannot be read throws and ends the whole backup.
void add_media_folder(archive* a, const fs::path& data_dir, std::string_view folder_name, std::time_t mtime) {
    std::error_code ec;
    fs::path folder = data_dir / folder_name;
    if (!fs::is_directory(folder, ec)) return;
    fs::directory_iterator it(folder, ec), end;
    if (ec) return;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code e2;
        if (!fs::is_regular_file(it->path(), e2)) continue;  // follows links
        std::string file_name = it->path().filename().string();
        // begin_entry stores the name as UTF-8, so a file whose name is not valid UTF-8 is left
        // out.
        if (file_name.empty() || !core::is_valid_utf8(file_name)) continue;
        std::string bytes = read_whole_file(it->path());
        add_entry(a, std::string(folder_name) + "/" + file_name, bytes, mtime);
    }
}

}  // namespace

std::string build_backup_archive(std::string_view dump, const fs::path& data_dir) {
    const std::time_t mtime = std::time(nullptr);
    // Declared before the archive so that it is destroyed after it: the callback holds its address
    // until the archive is freed.
    std::string buffer;
    std::unique_ptr<archive, WriterDeleter> a(archive_write_new());
    set_zip_format(a.get());
    // The ZIP writer pads its output to blocks unless told otherwise.
    archive_write_set_bytes_per_block(a.get(), 0);
    if (archive_write_open2(a.get(), &buffer, nullptr, append_to_buffer, nullptr, nullptr) != ARCHIVE_OK)
        fail(a.get(), "không mở được ZIP");

    add_entry(a.get(), std::string(kArchiveDumpEntry), strip_jwt_secret_from_dump(dump), mtime);
    for (auto folder : kMediaFolders) add_media_folder(a.get(), data_dir, folder, mtime);

    // Closing writes the ZIP's central directory through the callback; before this the buffer is
    // not a complete archive.
    if (archive_write_close(a.get()) != ARCHIVE_OK) fail(a.get(), "không kết thúc được ZIP");
    return buffer;
}

// Leaves database.sql open as the current entry, so write_dump can add to it at once and finish
// has to end it first.
BackupArchiveFile::BackupArchiveFile(const fs::path& path) : mtime_(std::time(nullptr)) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "không tạo được " + path.string());
    // A file emptied and written again keeps its old mode otherwise.
    ::fchmod(fd_, 0600);
    archive_ = archive_write_new();
    set_zip_format(archive_);
    // Whole blocks for the disk, but no padding after the last one.
    archive_write_set_bytes_in_last_block(archive_, 1);
    if (archive_write_open2(archive_, this, nullptr, &BackupArchiveFile::write_to_file, nullptr, nullptr) != ARCHIVE_OK)
        fail(archive_, "không mở được ZIP");
    begin_entry(archive_, std::string(kArchiveDumpEntry), std::nullopt, mtime_);
}

// A failed write is remembered here and reported by our own checks, while the
// ZIP writer is told all went well: a writer that saw its output fail stops
// for good and never releases its compressor, so the memory of every failed
// backup would stay with the process.
la_ssize_t BackupArchiveFile::write_to_file(::archive*, void* self, const void* data, size_t size) {
    auto* file = static_cast<BackupArchiveFile*>(self);
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    // After the first failure this loop is skipped and later output is discarded. A short write
    // goes on from where it stopped: if 4,096 of 10,000 bytes were taken, the next call offers the
    // remaining 5,904.
    while (file->write_errno_ == 0 && done < size) {
        ssize_t n = ::write(file->fd_, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so EIO stands in to keep write_errno_ nonzero.
            file->write_errno_ = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<la_ssize_t>(size);
}

// libarchive's own result cannot show a failed disk write, so this must follow the calls that
// produce output.
void BackupArchiveFile::throw_if_write_failed(std::string_view what) const {
    if (write_errno_ != 0) throw std::system_error(write_errno_, std::generic_category(), std::string(what));
}

BackupArchiveFile::~BackupArchiveFile() {
    // Before the descriptor is closed, because freeing an unfinished archive may still write
    // through it.
    if (archive_) archive_write_free(archive_);
    if (fd_ >= 0) ::close(fd_);
}

// Pieces are stored as given; the filter that build_backup_archive applies does not run here.
// Compressed output may be held back, so a disk error can surface at a later piece or in finish.
void BackupArchiveFile::write_dump(std::string_view piece) {
    write_entry_data(archive_, piece, kArchiveDumpEntry);
    throw_if_write_failed("không ghi được mục database.sql");
}

void BackupArchiveFile::finish(const fs::path& data_dir) {
    end_entry(archive_, kArchiveDumpEntry);
    for (auto folder : kMediaFolders) add_media_folder(archive_, data_dir, folder, mtime_);
    if (archive_write_close(archive_) != ARCHIVE_OK) fail(archive_, "không kết thúc được ZIP");
    // Checked after the close, which writes out the last bytes and the central directory. It also
    // covers the media entries, which have no check of their own.
    throw_if_write_failed("không ghi được ZIP");
    archive_write_free(archive_);
    // Keeps the destructor from freeing the archive twice. No write_dump or second finish may
    // follow.
    archive_ = nullptr;
    // On the disk before the caller renames it into place: a power cut must
    // not leave the day's name on a file whose data never arrived.
    if (::fsync(fd_) != 0) throw std::system_error(errno, std::generic_category(), "không ghi xuống đĩa được");
    const int fd = fd_;
    // Cleared before the close, so that the destructor does not close the same number again, even
    // when the close fails and throws.
    fd_ = -1;
    if (::close(fd) != 0) throw std::system_error(errno, std::generic_category(), "không đóng được file");
}

DumpHasher::DumpHasher() : context_(EVP_MD_CTX_new()) {
    if (!context_) throw std::bad_alloc();
    if (EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
        // The destructor does not run for an object whose constructor throws, so the context is
        // freed by hand.
        EVP_MD_CTX_free(context_);
        throw core::Failure("không tính được SHA-256");
    }
}

DumpHasher::~DumpHasher() { EVP_MD_CTX_free(context_); }

void DumpHasher::add(std::string_view piece) {
    if (EVP_DigestUpdate(context_, piece.data(), piece.size()) != 1) throw core::Failure("không tính được SHA-256");
    length_ += piece.size();
}

// Finalising ends a context, so a copy is finalised and the running one stays open for more bytes.
DumpDigest DumpHasher::digest() const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> copy(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!copy) throw std::bad_alloc();
    DumpDigest d;
    d.length = length_;
    unsigned int size = 0;
    if (EVP_MD_CTX_copy_ex(copy.get(), context_) != 1 || EVP_DigestFinal_ex(copy.get(), d.sha256.data(), &size) != 1 ||
        size != d.sha256.size())
        throw core::Failure("không tính được SHA-256");
    return d;
}

DumpDigest dump_digest(std::string_view dump) {
    DumpHasher hasher;
    hasher.add(dump);
    return hasher.digest();
}

void check_archive_dump(const fs::path& path, const DumpDigest& dump) {
    std::unique_ptr<archive, ReaderDeleter> a(archive_read_new());
    archive_read_support_format_zip(a.get());
    if (archive_read_open_filename(a.get(), path.c_str(), 1 << 16) != ARCHIVE_OK) fail(a.get(), "không đọc được ZIP");
    for (;;) {
        archive_entry* entry = nullptr;
        int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF) throw core::Failure("thiếu database.sql");
        if (r != ARCHIVE_OK) fail(a.get(), "không đọc được ZIP");
        const char* utf8 = archive_entry_pathname_utf8(entry);
        // Skips other entries, and a folder of the same name; the next header call passes over
        // their data.
        if (!utf8 || std::string_view(utf8) != kArchiveDumpEntry || archive_entry_filetype(entry) != AE_IFREG) continue;
        // Hashed block by block as the reader decompresses: the check costs
        // one decompression and keeps no copy of the dump.
        DumpHasher read_back;
        std::uint64_t length = 0;
        bool holes = false;
        for (;;) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            int rb = archive_read_data_block(a.get(), &block, &size, &offset);
            if (rb == ARCHIVE_EOF) break;
            if (rb != ARCHIVE_OK) fail(a.get(), "không đọc được mục database.sql");
            // Blocks should join up: if the last one ended at 65,536, an offset of 70,000 leaves a
            // gap that the hash alone would not see.
            if (static_cast<std::uint64_t>(offset) != length) holes = true;  // a hole is not our dump
            read_back.add(std::string_view(static_cast<const char*>(block), size));
            length = static_cast<std::uint64_t>(offset) + size;
        }
        // Length goes first because its message is more telling than a bare mismatch.
        if (length != dump.length)
            throw core::Failure("database.sql dài " + std::to_string(length) + " bytes, bản dump dài " +
                                std::to_string(dump.length) + " bytes");
        if (holes || read_back.digest().sha256 != dump.sha256) throw core::Failure("database.sql khác bản dump");
        return;
    }
}

namespace {

// Hands each regular file to on_entry only after its data has been read to the end, so a damaged
// entry throws instead of arriving cut short. on_entry returns false to stop the walk.
template <class F> void each_entry(std::string_view bytes, F&& on_entry) {
    std::unique_ptr<archive, ReaderDeleter> a(archive_read_new());
    archive_read_support_format_zip(a.get());
    if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        fail(a.get(), "không đọc được ZIP");
    for (;;) {
        archive_entry* entry = nullptr;
        int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF) return;
        if (r != ARCHIVE_OK) fail(a.get(), "không đọc được ZIP");
        const char* utf8 = archive_entry_pathname_utf8(entry);
        const char* raw = archive_entry_pathname(entry);
        std::string name = utf8 ? utf8 : raw ? raw : "";
        bool is_file = archive_entry_filetype(entry) == AE_IFREG;
        std::string data;
        // An entry whose lengths follow its data may have no size yet at this point; the string
        // then grows as blocks arrive.
        if (is_file && archive_entry_size_is_set(entry))
            data.reserve(static_cast<std::size_t>(archive_entry_size(entry)));
        for (;;) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            int rb = archive_read_data_block(a.get(), &block, &size, &offset);
            if (rb == ARCHIVE_EOF) break;
            if (rb != ARCHIVE_OK) fail(a.get(), "không đọc được mục " + name);
            if (!is_file) continue;
            // Fills a gap between blocks with zeros: with 100 bytes held and an offset of 150, 50
            // zeros go in first.
            if (static_cast<std::size_t>(offset) > data.size()) data.resize(static_cast<std::size_t>(offset), '\0');
            data.append(static_cast<const char*>(block), size);
        }
        if (is_file && !on_entry(std::move(name), std::move(data))) return;
    }
}

}  // namespace

std::vector<ArchiveEntry> read_backup_archive(std::string_view archive_bytes) {
    std::vector<ArchiveEntry> entries;
    each_entry(archive_bytes, [&](std::string name, std::string data) {
        entries.push_back({std::move(name), std::move(data)});
        return true;
    });
    return entries;
}

// The first entry of that name wins and nothing after it is read. Files before it are still
// decompressed whole, so damage in one of them throws.
std::optional<std::string> read_archive_entry(std::string_view archive_bytes, std::string_view name) {
    std::optional<std::string> found;
    each_entry(archive_bytes, [&](const std::string& entry_name, std::string data) {
        if (entry_name != name) return true;
        found = std::move(data);
        return false;
    });
    return found;
}

}  // namespace mervane::backup
