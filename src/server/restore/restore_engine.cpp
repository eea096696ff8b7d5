#include "restore/restore_engine.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "backup/backup_files.hpp"
#include "backup/dump_filter.hpp"
#include "core/app_error.hpp"
#include "core/failure.hpp"
#include "core/ulid.hpp"
#include "db/pool.hpp"
#include "handlers/products/picture_files.hpp"
#include "db/session.hpp"
#include "logging/log.hpp"
#include "migrations/run_migrations.hpp"
#include "pg/data_dir.hpp"
#include "restore/dump_script_scan.hpp"
#include "restore/pg_tools.hpp"

namespace mervane::restore {

namespace fs = std::filesystem;
using core::AppError;

namespace {

std::shared_ptr<spdlog::logger> restore_log() {
    static const auto instance = logging::logger("mervane_desktop::server::restore");
    return instance;
}

// One restore at a time in the process: two would each reset the schema and
// load over the other, and each other's safety dump would already hold the
// half-restored data.
std::mutex& restore_engine_mutex() {
    static std::mutex m;
    return m;
}

[[noreturn]] void restore_fail_internal(const std::string& text) {
    throw AppError::internal(std::make_exception_ptr(core::Failure(text)));
}

[[noreturn]] void restore_fail_errno(const std::string& what, const fs::path& path) {
    const int e = errno;
    throw AppError::internal(std::make_exception_ptr(
        std::system_error(e, std::generic_category(), what + " " + path.string())));
}

class RestoreFd {
public:
    explicit RestoreFd(int fd = -1) : fd_(fd) {}
    ~RestoreFd() { close(); }
    RestoreFd(const RestoreFd&) = delete;
    RestoreFd& operator=(const RestoreFd&) = delete;
    int get() const { return fd_; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

bool restore_write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

int restore_create_file(const fs::path& path, bool exclusive) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (exclusive ? O_EXCL : O_TRUNC);
    return ::open(path.c_str(), flags, 0600);
}

void restore_write_file(const fs::path& path, std::string_view data) {
    const int fd = restore_create_file(path, false);
    if (fd < 0) restore_fail_errno("Không tạo được tệp", path);
    bool ok = restore_write_all(fd, data);
    int e = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        errno = e;
        restore_fail_errno("Không ghi được tệp", path);
    }
}

// A file's bytes mapped read-only: a dump of a large shop is hundreds of
// megabytes, and the checks only read it.
class MappedRestoreFile {
public:
    explicit MappedRestoreFile(const fs::path& path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd_ < 0) restore_fail_errno("Không đọc được tệp", path);
        struct stat st {};
        if (::fstat(fd_, &st) != 0) restore_fail_errno("Không đọc được tệp", path);
        size_ = static_cast<std::size_t>(st.st_size);
        if (size_ > 0) {
            void* p = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd_, 0);
            if (p == MAP_FAILED) restore_fail_errno("Không đọc được tệp", path);
            data_ = static_cast<const char*>(p);
        }
    }
    ~MappedRestoreFile() {
        if (data_) ::munmap(const_cast<char*>(data_), size_);
        if (fd_ >= 0) ::close(fd_);
    }
    MappedRestoreFile(const MappedRestoreFile&) = delete;
    MappedRestoreFile& operator=(const MappedRestoreFile&) = delete;
    std::string_view view() const { return {data_ ? data_ : "", size_}; }

private:
    int fd_ = -1;
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

// Temporary files of one restore, removed however it ends.
class RestoreScratch {
public:
    explicit RestoreScratch(fs::path dir) : dir_(std::move(dir)) {}
    ~RestoreScratch() {
        for (const auto& p : files_) {
            std::error_code ec;
            fs::remove_all(p, ec);
        }
    }
    const fs::path& add(fs::path p) {
        files_.push_back(std::move(p));
        return files_.back();
    }
    void remove_now(const fs::path& p) {
        std::error_code ec;
        fs::remove_all(p, ec);
    }

private:
    fs::path dir_;
    std::vector<fs::path> files_;
};

struct ArchiveReaderDeleter {
    void operator()(::archive* a) const { archive_read_free(a); }
};

struct ExtractedMedia {
    std::string name;  // as stored in the archive
    fs::path file;     // its bytes in the scratch folder
};

bool restore_unsafe_entry_name(std::string_view name) {
    return name.find("..") != std::string_view::npos || name.empty() || name.front() == '/' || name.front() == '\\' ||
           name.find(':') != std::string_view::npos || name.find('\0') != std::string_view::npos;
}

// The picture folder holds pictures only: the picture route serves what lies
// there, so a page or a script carried in under product_images/ stays out.
bool restore_is_media_name(std::string_view name) {
    if (name.substr(0, 15) == "product_images/") return handlers::products_api::is_picture_file_name(name);
    return name.substr(0, 12) == "attachments/";
}

// Walks the archive once, writing database.sql to `dump_path` and each
// media file to its own scratch file, decompressed bytes counted against
// the limits as they come.
bool extract_restore_archive(std::string_view zip, const fs::path& dump_path, const fs::path& media_dir,
                             const RestoreLimits& limits, std::vector<ExtractedMedia>& media) {
    std::unique_ptr<::archive, ArchiveReaderDeleter> a(archive_read_new());
    archive_read_support_format_zip(a.get());
    if (archive_read_open_memory(a.get(), zip.data(), zip.size()) != ARCHIVE_OK)
        throw AppError::bad_request(std::string(kBadZipMessage));
    bool has_dump = false;
    std::uint64_t total = 0;
    std::vector<char> buf(1 << 16);
    for (std::size_t index = 0;; ++index) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) throw AppError::bad_request(std::string(kBadZipMessage));
        if (archive_entry_is_encrypted(entry)) throw AppError::bad_request(std::string(kBadZipMessage));
        const char* utf8 = archive_entry_pathname_utf8(entry);
        const char* raw = archive_entry_pathname(entry);
        const std::string name = utf8 ? utf8 : raw ? raw : "";
        if (restore_unsafe_entry_name(name)) continue;
        const bool regular = archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr &&
                             archive_entry_symlink(entry) == nullptr;
        fs::path target;
        if (name == "database.sql" && regular) {
            target = dump_path;
        } else if (restore_is_media_name(name) && regular && name.back() != '/') {
            target = media_dir / ("m" + std::to_string(index));
        } else {
            continue;
        }
        RestoreFd out(restore_create_file(target, false));
        if (out.get() < 0) restore_fail_errno("Không tạo được tệp", target);
        std::uint64_t entry_bytes = 0;
        for (;;) {
            const la_ssize_t n = archive_read_data(a.get(), buf.data(), buf.size());
            if (n == 0) break;
            if (n < 0) throw AppError::bad_request(std::string(kBadZipMessage));
            entry_bytes += static_cast<std::uint64_t>(n);
            total += static_cast<std::uint64_t>(n);
            if (entry_bytes > limits.entry_bytes || total > limits.total_bytes) {
                restore_log()->warn("Khôi phục: mục {} giải nén vượt giới hạn ({} bytes, tổng {} bytes)", name,
                                    entry_bytes, total);
                throw AppError::bad_request(std::string(kBadZipMessage));
            }
            if (!restore_write_all(out.get(), std::string_view(buf.data(), static_cast<std::size_t>(n))))
                restore_fail_errno("Không ghi được tệp", target);
        }
        if (target == dump_path) {
            has_dump = true;
        } else {
            media.push_back({name, target});
        }
    }
    return has_dump;
}

// pg_dump's own "\restrict" pair is blanked in place: the same length, so
// nothing else in the file moves.
void restore_blank_ranges(const fs::path& path, const std::vector<std::pair<std::size_t, std::size_t>>& ranges) {
    if (ranges.empty()) return;
    RestoreFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) restore_fail_errno("Không ghi được tệp", path);
    for (const auto& [b, e] : ranges) {
        const std::string spaces(e - b, ' ');
        if (::pwrite(fd.get(), spaces.data(), spaces.size(), static_cast<off_t>(b)) != static_cast<ssize_t>(spaces.size()))
            restore_fail_errno("Không ghi được tệp", path);
    }
}

std::optional<std::string> restore_current_key(db::Pool& pool) {
    std::optional<db::Row> row;
    try {
        row = pool.acquire().query_opt("SELECT value FROM app_config WHERE key = 'jwt_secret'");
    } catch (...) {
        throw AppError::internal_current();
    }
    if (!row || row->is_null(0)) return std::nullopt;
    auto value = row->get<std::string>(0);
    if (value.empty()) return std::nullopt;
    for (unsigned char c : value)
        if (!std::isxdigit(c)) return std::nullopt;
    return value;
}

// The public schema is dropped and made anew by every load: when its oid
// changed, something of a load was committed even though psql failed.
std::optional<std::int64_t> restore_schema_oid(db::Pool& pool) {
    try {
        auto row = pool.acquire().query_opt("SELECT oid::bigint FROM pg_namespace WHERE nspname = 'public'");
        if (!row) return std::nullopt;
        return row->get<std::int64_t>(0);
    } catch (...) {
        return std::nullopt;
    }
}

bool restore_probe_ok(db::Pool& pool) {
    try {
        pool.acquire().query_opt("SELECT 1 FROM local_users LIMIT 1");
        return true;
    } catch (...) {
        return false;
    }
}

// The dump's pages are sent to the disk every few megabytes while pg_dump
// still writes, so that the fsync that ends the dump waits for the last
// stretch only, not for the whole file at once.
constexpr std::uint64_t kSafetyWritebackBytes = 8ull << 20;

fs::path restore_safety_dump(db::Pool& pool, const fs::path& backups, const std::atomic<bool>& stop) {
    const std::string stamp = backup::backup_timestamp();
    fs::path path;
    int raw_fd = -1;
    for (int n = 0;; ++n) {
        path = backups / ("auto_before_restore_" + stamp + (n == 0 ? std::string() : "_" + std::to_string(n)) + ".sql");
        raw_fd = restore_create_file(path, true);
        if (raw_fd >= 0) break;
        if (errno != EEXIST) restore_fail_errno("Không tạo được tệp", path);
    }
    RestoreFd fd(raw_fd);
    try {
        std::uint64_t written = 0, sent = 0;
        // Straight to the disk as pg_dump writes it, kept nowhere else.
        stream_database_dump(
            pool,
            [&](std::string_view piece) {
                if (!restore_write_all(fd.get(), piece)) {
                    const int e = errno;
                    throw std::system_error(e, std::generic_category(), "Không ghi được tệp " + path.string());
                }
                written += piece.size();
                if (written - sent >= kSafetyWritebackBytes) {
                    // Only a hint: the fsync below is what makes the file safe.
                    (void)::sync_file_range(fd.get(), static_cast<off_t>(sent), static_cast<off_t>(written - sent),
                                            SYNC_FILE_RANGE_WRITE);
                    sent = written;
                }
            },
            &stop);
        if (::fsync(fd.get()) != 0) restore_fail_errno("Không ghi được tệp", path);
    } catch (...) {
        fd.close();
        std::error_code ec;
        fs::remove(path, ec);
        throw;
    }
    return path;
}

// The safety dump taken beside the file's extraction and checks: those read
// only the uploaded file, the dump only the database, and on a large shop
// each takes seconds. Nothing is changed before both are done. A file refused
// meanwhile stops the dump and takes its file away, so that a refused file
// leaves no safety dump behind.
class SafetyDumpTask {
public:
    SafetyDumpTask(db::Pool& pool, fs::path backups)
        : thread_([this, &pool, backups = std::move(backups)] {
              try {
                  path_ = restore_safety_dump(pool, backups, stop_);
              } catch (...) {
                  failure_ = std::current_exception();
              }
          }) {}
    ~SafetyDumpTask() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (!adopted_ && !path_.empty()) {
            std::error_code ec;
            fs::remove(path_, ec);
        }
    }
    SafetyDumpTask(const SafetyDumpTask&) = delete;
    SafetyDumpTask& operator=(const SafetyDumpTask&) = delete;

    // The dump, on the disk; throws what stopped it.
    fs::path wait() {
        if (thread_.joinable()) thread_.join();
        if (failure_) std::rethrow_exception(failure_);
        adopted_ = true;
        return path_;
    }

private:
    std::atomic<bool> stop_{false};
    fs::path path_;
    std::exception_ptr failure_;
    bool adopted_ = false;
    std::thread thread_;  // last: it starts once the members above exist
};

std::string restore_schema_reset_sql() {
    return "DROP SCHEMA IF EXISTS public CASCADE;\n"
           "CREATE SCHEMA public;\n"
           "GRANT ALL ON SCHEMA public TO public;\n";
}

std::string restore_random_key() {
    std::string id = core::new_ulid();
    std::string key;
    for (char c : core::new_ulid() + id)
        if (std::isalnum(static_cast<unsigned char>(c))) key += c;
    return key;
}

// Each file on its own: one that cannot be placed (a link in the folder
// pointing elsewhere, a folder in the way) is left out and the others still
// come in. False when any was left out.
bool restore_move_media(const std::vector<ExtractedMedia>& media, const fs::path& data_dir) {
    bool all = true;
    for (const auto& m : media) {
        try {
            const auto slash = m.name.find('/');
            const fs::path folder = data_dir / m.name.substr(0, slash);
            const fs::path target = (folder / fs::path(m.name.substr(slash + 1))).lexically_normal();
            const auto rel = target.lexically_relative(folder);
            if (rel.empty() || *rel.begin() == ".." || rel == ".")
                throw core::Failure("tên tệp ngoài thư mục: " + m.name);
            fs::create_directories(target.parent_path());
            // A link inside the folder must not carry the file elsewhere.
            const auto real_folder = fs::weakly_canonical(folder);
            const auto real_rel = fs::weakly_canonical(target.parent_path()).lexically_relative(real_folder);
            if (real_rel.empty() || *real_rel.begin() == "..")
                throw core::Failure("thư mục nằm ngoài chỗ chứa: " + m.name);
            fs::rename(m.file, target);
        } catch (const std::exception& e) {
            restore_log()->warn("{} ({}: {})", kMediaCopyWarning, m.name, e.what());
            all = false;
        }
    }
    return all;
}

std::string restore_error_chain(const std::exception_ptr& e) { return core::chain_text(e); }

}  // namespace

boost::json::value restore_backup_file(db::Pool& pool, std::string bytes, const RestoreLimits& limits) {
    std::unique_lock<std::mutex> hold(restore_engine_mutex(), std::try_to_lock);
    if (!hold.owns_lock()) throw AppError::conflict(std::string(kRestoreBusyMessage));

    fs::path data_dir, backups, tmp_dir;
    try {
        data_dir = pg::resolve_data_dir();
        backups = data_dir / "backups";
        tmp_dir = backups / "restore-tmp";
        fs::create_directories(tmp_dir);
    } catch (...) {
        throw AppError::internal_current();
    }
    const std::string id = core::new_ulid();
    RestoreScratch scratch(tmp_dir);
    const auto started = std::chrono::steady_clock::now();
    // 4-5. The safety dump, beside steps 1-3.
    std::optional<SafetyDumpTask> safety_task;
    safety_task.emplace(pool, backups);
    const fs::path restore_path = scratch.add(tmp_dir / ("restore_" + id + ".sql"));
    const fs::path media_dir = scratch.add(tmp_dir / ("media_" + id));

    // 1. The file's SQL (and media) onto the disk.
    std::vector<ExtractedMedia> media;
    if (bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K') {
        try {
            fs::create_directories(media_dir);
        } catch (...) {
            throw AppError::internal_current();
        }
        if (!extract_restore_archive(bytes, restore_path, media_dir, limits, media))
            throw AppError::bad_request(std::string(kNoDumpMessage));
    } else {
        restore_write_file(restore_path, bytes);
    }
    std::string().swap(bytes);

    // 2. The checks of the SQL: a backup of ours, and nothing psql would run
    // besides SQL, and no statement that ends the load's transaction.
    {
        MappedRestoreFile sql(restore_path);
        if (auto problem = backup::validate_backup_dump(sql.view())) throw AppError::bad_request(*problem);
        auto scan = scan_dump_script(sql.view());
        if (scan.refusal) {
            restore_log()->warn("Khôi phục: từ chối tệp sao lưu: {}", *scan.refusal);
            if (scan.forbidden)
                throw AppError::bad_request(std::string(kForbiddenStatementMessage) + *scan.forbidden +
                                            std::string(kForbiddenStatementTail));
            throw AppError::bad_request(std::string(kLoadFailedMessage));
        }
        restore_blank_ranges(restore_path, scan.own_restrict_lines);
    }

    // 3. The signing key the sessions of this installation are made with.
    const auto key = restore_current_key(pool);

    const auto checked = std::chrono::steady_clock::now();

    // 6. The safety dump, on the disk and read back.
    const fs::path safety = safety_task->wait();
    safety_task.reset();
    const auto dumped = std::chrono::steady_clock::now();
    try {
        MappedRestoreFile back(safety);
        if (backup::validate_backup_dump(back.view())) restore_fail_internal(std::string(kSafetyDumpFailedMessage));
    } catch (const AppError&) {
        restore_fail_internal(std::string(kSafetyDumpFailedMessage));
    }
    const std::string safety_text = safety.string();
    // Every attempt past the file checks leaves one; the newest three are
    // enough to go back a few restores.
    backup::prune_safety_dumps(backups);

    // 7. The scripts around the backup. The first line puts psql into
    // restricted mode with a key nobody else knows: every later psql
    // command of the file is refused and stops the load. The temporary
    // table lives until this transaction ends: missing after the load, it
    // shows that the file ended the transaction itself.
    // Only hex digits reach the statement text (restore_current_key).
    std::string key_sql;
    if (key)
        key_sql = "INSERT INTO public.app_config (key, value, updated_at) VALUES ('jwt_secret', '" + *key +
                  "', EXTRACT(EPOCH FROM NOW())::BIGINT) ON CONFLICT (key) DO UPDATE SET value = "
                  "EXCLUDED.value, updated_at = EXCLUDED.updated_at;\n";
    const std::string marker = "mervane_restore_" + restore_random_key().substr(0, 20);
    const fs::path pre = scratch.add(tmp_dir / ("pre_" + id + ".sql"));
    const fs::path post = scratch.add(tmp_dir / ("post_" + id + ".sql"));
    {
        std::string pre_sql = "\\restrict " + restore_random_key() + "\n" + restore_schema_reset_sql() +
                              "CREATE TEMP TABLE " + marker + " (x int) ON COMMIT DROP;\n";
        std::string post_sql = "DO $$ BEGIN IF to_regclass('pg_temp." + marker +
                               "') IS NULL THEN RAISE EXCEPTION 'MERVANE_RESTORE_TX_BROKEN'; END IF; END $$;\n" +
                               backup::restore_check_sql() + "DELETE FROM public.local_sessions;\n";
        post_sql += key_sql;
        restore_write_file(pre, pre_sql);
        restore_write_file(post, post_sql);
    }

    // 8-9. The load, one transaction.
    const auto oid_before = restore_schema_oid(pool);
    const auto failure = run_psql_files(pool, {pre, restore_path, post});
    scratch.remove_now(pre);
    scratch.remove_now(restore_path);
    scratch.remove_now(post);

    if (failure) {
        // 10. Rolled back, unless the file broke the transaction or the
        // database does not answer as ours any more.
        restore_log()->warn("Khôi phục thất bại, giao dịch đã huỷ: {}", *failure);
        pool.renew_connections();
        const bool broken = failure->find("MERVANE_RESTORE_TX_BROKEN") != std::string::npos ||
                            restore_schema_oid(pool) != oid_before || !restore_probe_ok(pool);
        if (!broken) throw AppError::bad_request(std::string(kLoadFailedMessage));
        restore_log()->error("CSDL hỏng sau khôi phục lỗi — nạp lại bản trước khôi phục {}", safety_text);
        // The safety dump is ours: no restricted mode around it (its own
        // pg_dump pair stands in it). The key goes back in after it, so the
        // next start keeps this installation's sign-ins.
        const fs::path pre2 = scratch.add(tmp_dir / ("pre2_" + id + ".sql"));
        const fs::path post2 = scratch.add(tmp_dir / ("post2_" + id + ".sql"));
        std::optional<std::string> reload;
        try {
            restore_write_file(pre2, restore_schema_reset_sql());
            restore_write_file(post2, key_sql);
            reload = run_psql_files(pool, {pre2, safety, post2});
        } catch (const std::exception& e) {
            reload = e.what();
        }
        scratch.remove_now(pre2);
        scratch.remove_now(post2);
        pool.renew_connections();
        if (reload || !restore_probe_ok(pool)) {
            const std::string text = "Nạp lại bản sao lưu an toàn thất bại; dữ liệu trước khôi phục nằm ở " +
                                     safety_text + ": " + reload.value_or("CSDL không trả lời");
            restore_log()->error("{}", text);
            restore_fail_internal(text);
        }
        throw AppError::bad_request(std::string(kLoadFailedMessage));
    }
    // Connections made before the load hold plans of the dropped tables.
    pool.renew_connections();
    const auto loaded = std::chrono::steady_clock::now();

    // 11-12. After the commit: the media files, then the migrations.
    boost::json::array warnings;
    if (!media.empty() && !restore_move_media(media, data_dir)) warnings.emplace_back(kMediaCopyWarning);
    try {
        migrations::run_migrations(pool);
    } catch (...) {
        const std::string chain = restore_error_chain(std::current_exception());
        restore_log()->error("{}{}", kMigrationWarning, chain);
        warnings.emplace_back(std::string(kMigrationWarning) + chain);
    }

    const auto ms = [](auto from, auto to) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
    };
    restore_log()->info("Đã khôi phục: đọc và kiểm tra tệp {} ms, chờ bản sao lưu an toàn thêm {} ms, nạp {} ms, "
                        "sau khi nạp {} ms",
                        ms(started, checked), ms(checked, dumped), ms(dumped, loaded),
                        ms(loaded, std::chrono::steady_clock::now()));

    boost::json::object data;
    data["restored"] = true;
    data["auto_backup_before_restore"] = safety_text;
    data["note"] = kSignInAgainNote;
    data["warnings"] = std::move(warnings);
    boost::json::object out;
    out["data"] = std::move(data);
    return out;
}

}  // namespace mervane::restore
