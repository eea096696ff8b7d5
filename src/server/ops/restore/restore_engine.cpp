#include "ops/restore/restore_engine.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <openssl/rand.h>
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

#include "auth/jwt_secret.hpp"
#include "masters/products/picture_files.hpp"
#include "migrations/run_migrations.hpp"
#include "ops/backup/backup_files.hpp"
#include "ops/backup/dump_filter.hpp"
#include "ops/restore/dump_script_scan.hpp"
#include "ops/restore/pg_tools.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/failure.hpp"
#include "platform/core/ulid.hpp"
#include "platform/db/conn_settings.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/logging/log.hpp"
#include "platform/pg/data_dir.hpp"
#include "platform/pg/owner_role.hpp"
#include "platform/pg/pg_password.hpp"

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
    throw AppError::internal(
        std::make_exception_ptr(std::system_error(e, std::generic_category(), what + " " + path.string())));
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
        if (::pwrite(fd.get(), spaces.data(), spaces.size(), static_cast<off_t>(b)) !=
            static_cast<ssize_t>(spaces.size()))
            restore_fail_errno("Không ghi được tệp", path);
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

// The databases of one restore beside the program's own: the file is loaded
// into `fresh`, made by the superuser for it alone, so nothing of the
// current database (another schema, a setting of the database, a function,
// a trigger) can reach the restored one; the current one stays untouched
// and serving until `fresh` has been checked, then the two change names in
// one transaction and the old one (`old`) is dropped.
struct RestoreDatabases {
    db::ConnSettings owner;      // the program's role, on the program's database
    db::ConnSettings superuser;  // on "postgres"
    std::string target, fresh, old;
};

RestoreDatabases restore_databases(db::Pool& pool, const fs::path& data_dir) {
    RestoreDatabases d;
    d.owner = pool.settings();
    d.superuser = d.owner.with_database("postgres");
    d.superuser.user = pg::kSuperuserRole;
    d.superuser.password = pg::read_trimmed(pg::pg_password_path(data_dir));
    d.target = d.owner.dbname;
    d.fresh = d.target + "_restore_new";
    d.old = d.target + "_restore_old";
    return d;
}

std::shared_ptr<db::Pool> restore_small_pool(const db::ConnSettings& s, std::size_t connections = 1) {
    db::PoolOptions o;
    o.max_connections = connections;
    o.min_connections = 0;
    return db::Pool::open(s, o);
}

// The server quotes names and values itself.
std::string restore_statement(db::Conn& conn, const std::string& format_call, const std::string& a,
                              const std::string& b = {}) {
    return conn.query_one("SELECT " + format_call, a, b).get<std::string>(0);
}

void restore_drop_database(db::Conn& admin, const std::string& name) {
    admin.exec(restore_statement(admin, "format('DROP DATABASE IF EXISTS %I WITH (FORCE)', $1::text, $2::text)", name));
}

// A new, empty database for the load, made from template0 in the current
// one's encoding and locale, owned by the program's role, with its public
// schema handed to the role as the program's start does.
void restore_make_fresh_database(const RestoreDatabases& d) {
    auto admin_pool = restore_small_pool(d.superuser);
    auto admin = admin_pool->acquire();
    restore_drop_database(admin, d.fresh);
    restore_drop_database(admin, d.old);
    auto like =
        admin.query_one("SELECT pg_encoding_to_char(encoding)::text, datcollate::text, datctype::text FROM pg_database "
                        "WHERE datname = $1",
                        d.target);
    admin.exec(admin
                   .query_one("SELECT format('CREATE DATABASE %I OWNER %I TEMPLATE template0 ENCODING %L "
                              "LC_COLLATE %L LC_CTYPE %L', $1::text, $2::text, $3::text, $4::text, $5::text)",
                              d.fresh, d.owner.user, like.get<std::string>(0), like.get<std::string>(1),
                              like.get<std::string>(2))
                   .get<std::string>(0));
    admin_pool.reset();
    auto on_fresh = restore_small_pool(d.superuser.with_database(d.fresh));
    pg::hand_database_to_owner(*on_fresh, d.owner.user);
}

// After the load, as the superuser on the fresh database: every function,
// trigger, view, rule and policy the file brought goes, with any schema,
// event trigger or extension that is not the program's; the migrations then
// make the program's own anew from its own text. Objects of the program's
// extensions stay (they are the extension's, not the file's).
constexpr std::string_view kRestoreCleanSql = R"SQL(
SET search_path = pg_catalog;
DO $clean$
DECLARE
    statement text;
BEGIN
    FOREACH statement IN ARRAY ARRAY(
        SELECT format('DROP EVENT TRIGGER IF EXISTS %I', evtname) FROM pg_event_trigger
        UNION ALL
        SELECT format('DROP EXTENSION IF EXISTS %I CASCADE', extname) FROM pg_extension
         WHERE extname NOT IN ('plpgsql', 'unaccent')
        UNION ALL
        SELECT format('DROP SCHEMA IF EXISTS %I CASCADE', nspname) FROM pg_namespace
         WHERE nspname NOT IN ('public', 'pg_catalog', 'information_schema', 'pg_toast')
           AND nspname NOT LIKE 'pg\_temp\_%' AND nspname NOT LIKE 'pg\_toast\_temp\_%'
    ) LOOP
        EXECUTE statement;
    END LOOP;
    FOREACH statement IN ARRAY ARRAY(
        SELECT format('DROP TRIGGER IF EXISTS %I ON %s', t.tgname, t.tgrelid::regclass::text)
          FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid
         WHERE NOT t.tgisinternal AND c.relnamespace = 'public'::regnamespace
        UNION ALL
        SELECT format('DROP RULE IF EXISTS %I ON %s', r.rulename, r.ev_class::regclass::text)
          FROM pg_rewrite r JOIN pg_class c ON c.oid = r.ev_class
         WHERE r.rulename <> '_RETURN' AND c.relnamespace = 'public'::regnamespace
        UNION ALL
        SELECT format('DROP POLICY IF EXISTS %I ON %s', p.polname, p.polrelid::regclass::text)
          FROM pg_policy p
        UNION ALL
        SELECT format('ALTER TABLE %s NO FORCE ROW LEVEL SECURITY, DISABLE ROW LEVEL SECURITY', c.oid::regclass::text)
          FROM pg_class c
         WHERE c.relnamespace = 'public'::regnamespace AND (c.relrowsecurity OR c.relforcerowsecurity)
    ) LOOP
        EXECUTE statement;
    END LOOP;
    FOREACH statement IN ARRAY ARRAY(
        SELECT format('DROP %s IF EXISTS %s CASCADE', CASE c.relkind WHEN 'm' THEN 'MATERIALIZED VIEW' ELSE 'VIEW' END,
                      c.oid::regclass::text)
          FROM pg_class c
         WHERE c.relnamespace = 'public'::regnamespace AND c.relkind IN ('v', 'm')
           AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.classid = 'pg_class'::regclass AND d.objid = c.oid
                              AND d.deptype = 'e')
    ) LOOP
        EXECUTE statement;
    END LOOP;
    FOREACH statement IN ARRAY ARRAY(
        SELECT format('DROP %s IF EXISTS %s CASCADE',
                      CASE p.prokind WHEN 'a' THEN 'AGGREGATE' WHEN 'p' THEN 'PROCEDURE' ELSE 'FUNCTION' END,
                      p.oid::regprocedure::text)
          FROM pg_proc p
         WHERE p.pronamespace = 'public'::regnamespace
           AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.classid = 'pg_proc'::regclass AND d.objid = p.oid
                              AND d.deptype = 'e')
    ) LOOP
        EXECUTE statement;
    END LOOP;
END
$clean$;
)SQL";

void restore_clean_fresh_database(const RestoreDatabases& d) {
    auto on_fresh = restore_small_pool(d.superuser.with_database(d.fresh));
    auto tx = on_fresh->begin();
    tx.exec_script(kRestoreCleanSql);
    tx.commit();
}

// Waits, briefly, until no session is on `names`, ending the ones there.
bool restore_sessions_gone(db::Conn& admin, const std::string& a, const std::string& b) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        auto left = admin.query_one("SELECT COUNT(pg_terminate_backend(pid))::bigint FROM pg_stat_activity "
                                    "WHERE datname IN ($1, $2) AND pid <> pg_backend_pid()",
                                    a, b);
        if (left.get<std::int64_t>(0) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

// The checked fresh database takes the program's name, in one transaction
// with the old one's leaving it: at no moment is there no database of that
// name, or two. The old one is dropped afterwards.
void restore_swap_databases(const RestoreDatabases& d) {
    auto admin_pool = restore_small_pool(d.superuser);
    auto admin = admin_pool->acquire();
    // No new session on the old database from here; those on it end.
    admin.exec(restore_statement(admin, "format('ALTER DATABASE %I WITH ALLOW_CONNECTIONS false', $1::text, $2::text)",
                                 d.target));
    try {
        if (!restore_sessions_gone(admin, d.target, d.fresh))
            throw core::Failure("các phiên làm việc trên CSDL không kết thúc");
        // One query of two statements: one implicit transaction.
        admin.exec_script(
            restore_statement(admin, "format('ALTER DATABASE %I RENAME TO %I', $1::text, $2::text)", d.target, d.old) +
            ";\n" +
            restore_statement(admin, "format('ALTER DATABASE %I RENAME TO %I', $1::text, $2::text)", d.fresh,
                              d.target) +
            ";\n");
    } catch (...) {
        try {
            admin.exec(restore_statement(
                admin, "format('ALTER DATABASE %I WITH ALLOW_CONNECTIONS true', $1::text, $2::text)", d.target));
        } catch (...) {}
        throw;
    }
    try {
        restore_drop_database(admin, d.old);
    } catch (const std::exception& e) {
        restore_log()->warn("Khôi phục: không xoá được CSDL cũ {} (xoá ở lần khôi phục sau): {}", d.old, e.what());
    }
    pg::reset_owner_settings(admin, d.owner.user, d.target);
}

void restore_forget_fresh_database(const RestoreDatabases& d) noexcept {
    try {
        auto admin_pool = restore_small_pool(d.superuser);
        auto admin = admin_pool->acquire();
        restore_drop_database(admin, d.fresh);
    } catch (const std::exception& e) {
        try {
            restore_log()->warn("Khôi phục: không xoá được CSDL nạp dở {}: {}", d.fresh, e.what());
        } catch (...) {}
    }
}

std::vector<unsigned char> restore_new_signing_key() {
    std::vector<unsigned char> key(32);
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
        throw AppError::internal(std::make_exception_ptr(core::Failure("random generator failed")));
    return key;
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

boost::json::value restore_backup_file(db::Pool& pool, std::string bytes, const RestoreLimits& limits,
                                       const RestoreHooks& hooks) {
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

    // 2. The checks of the SQL: a backup of ours, nothing psql would run
    // besides SQL, no statement that ends the load's transaction, and only
    // statements of the kinds our own dumps hold.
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
    const RestoreDatabases dbs = restore_databases(pool, data_dir);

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
    // shows that the file ended the transaction itself. The restored data
    // gets a signing key of its own: whatever key a token was signed with
    // before, it verifies nothing afterwards.
    const auto new_key = restore_new_signing_key();
    const std::string marker = "mervane_restore_" + restore_random_key().substr(0, 20);
    const fs::path pre = scratch.add(tmp_dir / ("pre_" + id + ".sql"));
    const fs::path post = scratch.add(tmp_dir / ("post_" + id + ".sql"));
    {
        std::string pre_sql =
            "\\restrict " + restore_random_key() + "\n" + "CREATE TEMP TABLE " + marker + " (x int) ON COMMIT DROP;\n";
        std::string post_sql =
            "DO $$ BEGIN IF to_regclass('pg_temp." + marker +
            "') IS NULL THEN RAISE EXCEPTION 'MERVANE_RESTORE_TX_BROKEN'; END IF; END $$;\n" +
            backup::restore_check_sql() + "DELETE FROM public.local_sessions;\n" +
            "INSERT INTO public.app_config (key, value, updated_at) VALUES ('" + std::string(auth::kJwtSecretKey) +
            "', '" + auth::encode_hex_lower(new_key) +
            "', EXTRACT(EPOCH FROM NOW())::BIGINT) ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value, "
            "updated_at = EXCLUDED.updated_at;\n"
            "INSERT INTO public.app_config (key, value, updated_at) VALUES ('" +
            std::string(auth::kJwtRotationFlag) +
            "', '1', EXTRACT(EPOCH FROM NOW())::BIGINT) ON CONFLICT (key) DO NOTHING;\n";
        restore_write_file(pre, pre_sql);
        restore_write_file(post, post_sql);
    }

    // 8-9. The load, one transaction, into a database of its own; the
    // current one is not touched.
    try {
        restore_make_fresh_database(dbs);
    } catch (...) {
        restore_forget_fresh_database(dbs);
        throw;
    }
    const auto failure = run_psql_files(dbs.owner.with_database(dbs.fresh), {pre, restore_path, post});
    scratch.remove_now(pre);
    scratch.remove_now(restore_path);
    scratch.remove_now(post);
    if (failure) {
        // 10. Nothing of the current data was touched.
        restore_log()->warn("Khôi phục thất bại, giao dịch đã huỷ: {}", *failure);
        restore_forget_fresh_database(dbs);
        throw AppError::bad_request(std::string(kLoadFailedMessage));
    }

    // The checks before the program uses it: no code of the file's stays,
    // and the migrations bring it to this release and make the program's
    // functions and triggers from the program's own text.
    try {
        restore_clean_fresh_database(dbs);
    } catch (...) {
        restore_log()->error("Khôi phục: dọn CSDL vừa nạp lỗi: {}", restore_error_chain(std::current_exception()));
        restore_forget_fresh_database(dbs);
        throw AppError::bad_request(std::string(kLoadFailedMessage));
    }
    std::shared_ptr<db::Pool> fresh_pool;
    try {
        fresh_pool = restore_small_pool(dbs.owner.with_database(dbs.fresh), 2);
        migrations::run_migrations(*fresh_pool);
    } catch (...) {
        const std::string chain = restore_error_chain(std::current_exception());
        restore_log()->error("{}{}", kMigrationWarning, chain);
        restore_forget_fresh_database(dbs);
        throw AppError::bad_request(std::string(kMigrationFailedMessage));
    }
    // A loaded database has no planner statistics until the background
    // analyser gets round to each table: the shop's first minutes after a
    // restore would run on plans made blind (a document's lines read by a
    // scan of every line). Without them the data is still whole, so a failure
    // here is only logged.
    try {
        fresh_pool->acquire().exec_script("ANALYZE");
    } catch (...) {
        restore_log()->warn("Khôi phục: ANALYZE CSDL vừa nạp lỗi: {}", restore_error_chain(std::current_exception()));
    }
    fresh_pool.reset();

    // The restored database takes the program's name; the old one goes.
    try {
        restore_swap_databases(dbs);
    } catch (...) {
        restore_log()->error("Khôi phục: đổi sang CSDL đã nạp lỗi: {}", restore_error_chain(std::current_exception()));
        restore_forget_fresh_database(dbs);
        throw;
    }
    // Connections made before hold the old database (already ended by the
    // swap) or its session state.
    pool.renew_connections();
    if (hooks.use_signing_key) hooks.use_signing_key(new_key);
    const auto loaded = std::chrono::steady_clock::now();

    // 11. After the swap: the media files.
    boost::json::array warnings;
    if (!media.empty() && !restore_move_media(media, data_dir)) warnings.emplace_back(kMediaCopyWarning);

    const auto ms = [](auto from, auto to) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
    };
    restore_log()->info(
        "Đã khôi phục: đọc và kiểm tra tệp {} ms, chờ bản sao lưu an toàn thêm {} ms, nạp và kiểm tra {} ms, "
        "sau khi nạp {} ms",
        ms(started, checked), ms(checked, dumped), ms(dumped, loaded), ms(loaded, std::chrono::steady_clock::now()));

    boost::json::object data;
    data["restored"] = true;
    data["auto_backup_before_restore"] = safety_text;
    data["replaced"] = kReplacedEverythingNote;
    data["note"] = kSignInAgainNote;
    data["warnings"] = std::move(warnings);
    boost::json::object out;
    out["data"] = std::move(data);
    return out;
}

}  // namespace mervane::restore
