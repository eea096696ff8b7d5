#include "ops/restore/restore_engine.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "auth/jwt_secret.hpp"
#include "masters/products/picture_files.hpp"
#include "migrations/run_migrations.hpp"
#include "ops/backup/backup_files.hpp"
#include "ops/backup/dump_filter.hpp"
#include "ops/restore/dump_reader.hpp"
#include "ops/restore/movement_agreement.hpp"
#include "ops/restore/pg_tools.hpp"
#include "ops/restore/restore_interruption.hpp"
#include "ops/restore/restore_rights.hpp"
#include "ops/restore/restored_books.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/failure.hpp"
#include "platform/core/ulid.hpp"
#include "platform/db/conn_settings.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/db/side_read.hpp"
#include "platform/db/unavailable.hpp"
#include "platform/http/write_pause.hpp"
#include "platform/logging/log.hpp"
#include "platform/pg/data_dir.hpp"
#include "platform/pg/owner_role.hpp"
#include "platform/pg/pg_password.hpp"
#include "platform/pg/restore_leftovers.hpp"
#include "engines/checkpoints/month_set_keeper.hpp"

namespace mervane::restore {

namespace fs = std::filesystem;
using core::AppError;

namespace {

std::shared_ptr<spdlog::logger> restore_log() {
    static const auto instance = logging::logger("mervane_desktop::server::restore");
    return instance;
}

std::string restore_error_chain(const std::exception_ptr& e) { return core::chain_text(e); }

// Where a restore's time went, step by step, for its log line.
class RestoreClock {
public:
    void mark(std::string_view step) {
        const auto now = std::chrono::steady_clock::now();
        if (!text_.empty()) text_ += ", ";
        text_ += std::string(step) + " " +
                 std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now - last_).count()) + " ms";
        last_ = now;
    }
    const std::string& text() const { return text_; }

private:
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
    std::string text_;
};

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
    // False when the close reports a failed write.
    bool close_checked() {
        const int r = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return r == 0;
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

// A file read once from start to end in pieces: a dump of a large shop is
// hundreds of megabytes, and no step needs more of it at once.
template <class Piece> void restore_read_file(const fs::path& path, Piece&& piece) {
    RestoreFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) restore_fail_errno("Không đọc được tệp", path);
    std::vector<char> buf(1 << 20);
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) restore_fail_errno("Không đọc được tệp", path);
        if (n == 0) return;
        piece(std::string_view(buf.data(), static_cast<std::size_t>(n)));
    }
}

// A copy of a file of the disk, made in pieces.
void restore_copy_file(const fs::path& from, const fs::path& to) {
    RestoreFd out(restore_create_file(to, false));
    if (out.get() < 0) restore_fail_errno("Không tạo được tệp", to);
    restore_read_file(from, [&](std::string_view piece) {
        if (!restore_write_all(out.get(), piece)) restore_fail_errno("Không ghi được tệp", to);
    });
    if (!out.close_checked()) restore_fail_errno("Không ghi được tệp", to);
}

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
// What a restore reads: the uploaded bytes, or a file on the disk (a backup
// of the backups folder), which is read from there in pieces.
struct RestoreInput {
    std::string bytes;
    fs::path file;  // empty: the bytes
};

bool restore_input_is_zip(const RestoreInput& in) {
    std::string head = in.bytes.substr(0, 4);
    if (!in.file.empty()) {
        head.resize(4);
        RestoreFd fd(::open(in.file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (fd.get() < 0) restore_fail_errno("Không đọc được tệp", in.file);
        ssize_t n = -1;
        do n = ::read(fd.get(), head.data(), head.size());
        while (n < 0 && errno == EINTR);
        if (n < 0) restore_fail_errno("Không đọc được tệp", in.file);
        head.resize(static_cast<std::size_t>(n));
    }
    return head.size() >= 4 && head[0] == 'P' && head[1] == 'K';
}

bool extract_restore_archive(const RestoreInput& in, const fs::path& dump_path, const fs::path& media_dir,
                             const RestoreLimits& limits, std::vector<ExtractedMedia>& media) {
    std::unique_ptr<::archive, ArchiveReaderDeleter> a(archive_read_new());
    archive_read_support_format_zip(a.get());
    const int opened = in.file.empty() ? archive_read_open_memory(a.get(), in.bytes.data(), in.bytes.size())
                                       : archive_read_open_filename(a.get(), in.file.c_str(), 1 << 16);
    if (opened != ARCHIVE_OK) throw AppError::bad_request(std::string(kBadZipMessage));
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

// Every file written under `dir`'s file system on the disk: the media of a
// restore and their names before the load is marked whole, the moved media
// after the swap. One call, whatever the number of files.
void restore_sync_disk(const fs::path& dir) {
    RestoreFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0 || ::syncfs(fd.get()) != 0) restore_fail_errno("Không ghi được xuống đĩa", dir);
}

// The media of one restore wait in media_<id>/ as m<n>; their names lie
// beside them in this file, one "m<n>\t<name in hex>" a line, so that the
// next start can finish their move when the program stops after the swap.
constexpr std::string_view kMediaNamesFile = "names";

void restore_write_media_names(const fs::path& media_dir, const std::vector<ExtractedMedia>& media) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const auto& m : media) {
        text += m.file.filename().string() + '\t';
        for (unsigned char c : m.name) {
            text += kHex[c >> 4];
            text += kHex[c & 15];
        }
        text += '\n';
    }
    restore_write_file(media_dir / kMediaNamesFile, text);
}

// What restore_write_media_names wrote; a line that does not read as such
// (or names no media file) is left out.
std::vector<ExtractedMedia> restore_read_media_names(const fs::path& media_dir) {
    std::string text;
    restore_read_file(media_dir / kMediaNamesFile, [&](std::string_view piece) { text += piece; });
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::vector<ExtractedMedia> media;
    for (std::size_t at = 0; at < text.size();) {
        auto end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        const auto tab = line.find('\t');
        if (tab == std::string_view::npos || (line.size() - tab - 1) % 2 != 0) continue;
        const auto file = line.substr(0, tab);
        if (file.size() < 2 || file[0] != 'm' || file.find_first_not_of("0123456789", 1) != std::string_view::npos)
            continue;
        std::string name;
        bool ok = true;
        for (std::size_t i = tab + 1; ok && i < line.size(); i += 2) {
            const int hi = nibble(line[i]), lo = nibble(line[i + 1]);
            ok = hi >= 0 && lo >= 0;
            name += static_cast<char>(hi * 16 + lo);
        }
        if (!ok || restore_unsafe_entry_name(name) || !restore_is_media_name(name)) continue;
        media.push_back({name, media_dir / std::string(file)});
    }
    return media;
}

// The dump's pages are sent to the disk every few megabytes while pg_dump
// still writes, so that the fsync that ends the dump waits for the last
// stretch only, not for the whole file at once.
constexpr std::uint64_t kSafetyWritebackBytes = 8ull << 20;

// The dump read back from the disk: a valid dump of ours, or the restore stops.
void restore_check_safety_dump(const fs::path& safety) {
    try {
        backup::DumpValidator back;
        restore_read_file(safety, [&](std::string_view piece) { back.feed(piece); });
        if (back.refusal()) restore_fail_internal(std::string(kSafetyDumpFailedMessage));
    } catch (const AppError&) {
        restore_fail_internal(std::string(kSafetyDumpFailedMessage));
    }
}

// Written under a temporary name, flushed and read back, and only then given
// its name: a dump cut short (the program killed, a power cut) is never
// listed and never counts among the three kept, so it cannot push a good
// one out. The next start removes such a leftover.
fs::path restore_safety_dump(db::Pool& pool, const fs::path& backups, const std::atomic<bool>& stop) {
    const std::string stem = std::string(backup::kSafetyDumpPrefix) + backup::backup_timestamp();
    const fs::path tmp = backups / (stem + ".sql." + core::new_ulid() + ".tmp");
    RestoreFd fd(restore_create_file(tmp, true));
    if (fd.get() < 0) restore_fail_errno("Không tạo được tệp", tmp);
    try {
        std::uint64_t written = 0, sent = 0;
        // Straight to the disk as pg_dump writes it, kept nowhere else.
        stream_database_dump(
            pool,
            [&](std::string_view piece) {
                if (!restore_write_all(fd.get(), piece)) {
                    const int e = errno;
                    throw std::system_error(e, std::generic_category(), "Không ghi được tệp " + tmp.string());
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
        if (::fsync(fd.get()) != 0 || !fd.close_checked()) restore_fail_errno("Không ghi được tệp", tmp);
        restore_check_safety_dump(tmp);
        try {
            return backup::move_to_free_name(tmp, backups, stem, ".sql");
        } catch (...) {
            throw AppError::internal_current();
        }
    } catch (...) {
        fd.close();
        std::error_code ec;
        fs::remove(tmp, ec);
        throw;
    }
}

// The safety dump, written and read back beside the file's extraction and
// checks and the load into the restore's own database: those read only the
// uploaded file and write only that database, the dump only reads the
// program's, and on a large shop each takes seconds. The program's database
// is not changed before both are done. A file refused by its checks stops
// the dump and takes its file away, so that a refused file leaves no safety
// dump behind.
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

    // The dump, on the disk, read back and under its name; throws what
    // stopped it (then no file of it is left).
    fs::path wait() {
        if (thread_.joinable()) thread_.join();
        adopted_ = true;
        if (failure_) std::rethrow_exception(failure_);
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
    RestoreServer server;  // what a failure is measured against: was it the file's?
};

RestoreDatabases restore_databases(db::Pool& pool, const fs::path& data_dir) {
    RestoreDatabases d;
    d.owner = pool.settings();
    {
        auto live = pool.acquire();
        d.server = restore_server(live, d.owner, data_dir);
    }
    d.superuser = d.owner.with_database("postgres");
    d.superuser.user = pg::kSuperuserRole;
    d.superuser.password = pg::read_trimmed(pg::pg_password_path(data_dir));
    d.target = d.owner.dbname;
    d.fresh = pg::restore_fresh_name(d.target);
    d.old = pg::restore_old_name(d.target);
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
    // What a restore cut short left goes first: the swap needs the old
    // database's name free. One that nothing proves is not the shop's is
    // kept under a name of its own, never dropped.
    pg::recover_cut_restore(admin, d.target);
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
// name, or two. The old one is dropped afterwards; false when it could not
// be (the next start or restore drops it).
bool restore_swap_databases(const RestoreDatabases& d) {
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
    bool old_dropped = true;
    try {
        restore_drop_database(admin, d.old);
    } catch (const std::exception& e) {
        old_dropped = false;
        restore_log()->warn("Khôi phục: không xoá được CSDL cũ {} (xoá ở lần khởi động hoặc khôi phục sau): {}", d.old,
                            e.what());
    }
    // The swap is done: the restored data is the program's now, whatever
    // happens to this last step, so a failure of it is logged, not answered
    // as a failed restore.
    try {
        pg::reset_owner_settings(admin, d.owner.user, d.target);
    } catch (const std::exception& e) {
        restore_log()->error("Khôi phục: không đặt lại được thiết lập của vai trò chủ trên {}: {}", d.target, e.what());
    }
    return old_dropped;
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

// The checked load marked whole, once its media and their names are on the
// disk: from here a restore cut short is finished by the next start, not
// undone (see platform/pg/restore_leftovers).
void restore_mark_whole_load(const RestoreDatabases& d, const fs::path& tmp_dir, const std::string& id) {
    restore_sync_disk(tmp_dir);
    auto admin_pool = restore_small_pool(d.superuser);
    auto admin = admin_pool->acquire();
    pg::set_database_comment(admin, d.fresh, pg::restore_mark(id));
}

// The restore's last step is done: the mark goes, unless the old database
// is still there (then the next start or restore drops it by the mark).
void restore_unmark(const RestoreDatabases& d) noexcept {
    try {
        auto admin_pool = restore_small_pool(d.superuser);
        auto admin = admin_pool->acquire();
        pg::set_database_comment(admin, d.target, std::nullopt);
    } catch (const std::exception& e) {
        try {
            restore_log()->warn("Khôi phục: không bỏ được dấu khôi phục trên {} (bỏ ở lần khởi động sau): {}", d.target,
                                e.what());
        } catch (...) {}
    }
}

std::vector<unsigned char> restore_new_signing_key() {
    std::vector<unsigned char> key(32);
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
        throw AppError::internal(std::make_exception_ptr(core::Failure("random generator failed")));
    return key;
}

[[noreturn]] void restore_refuse(std::string_view head, const std::string& what) {
    restore_log()->warn("Khôi phục: từ chối tệp sao lưu: {}{}", head, what);
    throw AppError::bad_request(std::string(head) + what + std::string(kDataKeptTail));
}

// What the first reading of the file found: its blocks, in order, and the
// rows of each. A table given twice is a malformed file: its second block
// would have to replace or join the first.
class RestoreSurvey final : public DumpEvents {
public:
    struct Block {
        DumpBlock names;
        std::uint64_t rows = 0;
    };
    std::vector<Block> blocks;
    std::optional<std::string> twice;

    void block(const DumpBlock& b) override {
        for (const auto& seen : blocks)
            if (seen.names.table == b.table && !twice) twice = b.table;
        blocks.push_back({b, 0});
    }
    void rows(std::string_view) override {}
    void block_end(std::uint64_t rows) override { blocks.back().rows = rows; }
};

// The checks of the file itself, in one reading: a backup of ours, blocks
// psql would read as such, each table once, users among the rows.
RestoreSurvey restore_survey_file(const fs::path& path) {
    backup::DumpValidator validator;
    RestoreSurvey survey;
    DumpReader reader(survey);
    restore_read_file(path, [&](std::string_view piece) {
        validator.feed(piece);
        reader.feed(piece);
    });
    reader.finish();
    if (auto problem = validator.refusal()) throw AppError::bad_request(*problem);
    if (const auto& p = reader.problem()) restore_refuse(kBadBlockMessage, p->table + " (" + p->detail + ")");
    if (survey.twice) restore_refuse(kBadBlockMessage, *survey.twice + " (bảng có hai khối dữ liệu)");
    std::uint64_t users = 0;
    for (const auto& b : survey.blocks)
        if (b.names.table == "local_users") users += b.rows;
    if (users == 0) restore_refuse(kNoUsersMessage, "local_users");
    return survey;
}

std::string restore_quote_name(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// The tables the migrations made and their columns: the only places a row
// of the file may go.
using RestoreCatalogue = std::map<std::string, std::set<std::string>>;

RestoreCatalogue restore_catalogue(db::Session& db) {
    RestoreCatalogue out;
    auto rows =
        db.query("SELECT c.relname::text, a.attname::text FROM pg_class c JOIN pg_attribute a ON a.attrelid = c.oid "
                 "WHERE c.relnamespace = 'public'::regnamespace AND c.relkind IN ('r', 'p') AND a.attnum > 0 "
                 "AND NOT a.attisdropped AND a.attgenerated = ''");
    for (const auto& r : rows) out[r.get<std::string>(0)].insert(r.get<std::string>(1));
    return out;
}

void restore_check_blocks(const RestoreSurvey& survey, const RestoreCatalogue& catalogue) {
    for (const auto& b : survey.blocks) {
        const auto table = catalogue.find(b.names.table);
        if (table == catalogue.end()) restore_refuse(kUnknownTableMessage, b.names.table);
        for (const auto& c : b.names.columns)
            if (!table->second.contains(c)) restore_refuse(kUnknownColumnMessage, b.names.table + ", cột " + c);
    }
}

// The rows of the blocks, each into its table, on the load's transaction.
// Frozen as they go in: every table a block fills was emptied by this
// transaction (restore_load_plan), and the database is the restore's alone,
// so no other transaction could see the rows before they commit. A row
// loaded otherwise is marked visible by the first read of its page (the
// index builds right after the load), which dirties the page again: every
// page of the ledger would be written twice, no index-only read of it is
// possible until a vacuum has passed, and the shop's first vacuum would have
// to freeze every row.
class RestoreLoad final : public DumpEvents {
public:
    explicit RestoreLoad(db::Tx& tx) : tx_(tx) {}
    void block(const DumpBlock& b) override {
        std::string sql = "COPY public." + restore_quote_name(b.table) + " (";
        for (std::size_t i = 0; i < b.columns.size(); ++i) sql += (i ? ", " : "") + restore_quote_name(b.columns[i]);
        tx_.copy_in_begin(sql + ") FROM STDIN WITH (FREEZE)");
    }
    void rows(std::string_view data) override { tx_.copy_in_put(data); }
    void block_end(std::uint64_t) override { tx_.copy_in_end(); }

private:
    db::Tx& tx_;
};

// Statements of the program's, run around the rows on the fresh database:
// read from its catalogue before the load, sent back after it.
struct RestoreLoadPlan {
    std::vector<std::string> before;       // run before the first row
    std::vector<std::string> after;        // run after the last row, in the load's transaction
    std::vector<std::string> indexes;      // built side by side once the rows are in
    std::vector<std::string> keys;         // then in one transaction: keys on those indexes, foreign keys
    std::vector<std::string> key_checks;   // then side by side: each foreign key checked against every row
    std::vector<std::string> after_steps;  // run once the start's steps brought the rows up to date
};

// For the tables the file fills: their seed rows go (the file's replace
// them); their indexes, those of their primary and unique keys included,
// are built after the rows from the sorted whole, as a dump's own load does,
// and the keys put back on them; the foreign keys are made anew after the
// rows and each checked against every row; a NOT NULL column the file's
// block does not name (an earlier release's table) waits for the start's
// backfills, then gets its NOT NULL back, which checks it.
RestoreLoadPlan restore_load_plan(db::Session& db, const RestoreSurvey& survey) {
    RestoreLoadPlan plan;
    // A table the file does not fill (one newer than the file's release)
    // that refers to one it fills is emptied too: its seed rows refer to rows
    // that go, and the start's steps build it from the loaded rows, as they
    // would have built it on the file's own database.
    std::set<std::string> emptied;
    for (const auto& b : survey.blocks) emptied.insert(b.names.table);
    const auto edges = db.query("SELECT conrelid::regclass::text, confrelid::regclass::text FROM pg_constraint "
                                "WHERE contype = 'f' AND connamespace = 'public'::regnamespace");
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& e : edges)
            if (emptied.contains(e.get<std::string>(1)) && emptied.insert(e.get<std::string>(0)).second) grew = true;
    }
    const std::vector<std::string> tables(emptied.begin(), emptied.end());
    for (const auto& b : survey.blocks) {
        auto missing = db.query(
            "SELECT a.attname::text FROM pg_attribute a WHERE a.attrelid = ('public.' || quote_ident($1))::regclass "
            "AND a.attnum > 0 AND NOT a.attisdropped AND a.attnotnull AND NOT a.attname = ANY($2::text[]) "
            "AND NOT EXISTS (SELECT 1 FROM pg_index i WHERE i.indrelid = a.attrelid AND i.indisprimary "
            "AND a.attnum = ANY(i.indkey))",
            b.names.table, b.names.columns);
        for (const auto& r : missing) {
            const std::string head = "ALTER TABLE public." + restore_quote_name(b.names.table) + " ALTER COLUMN " +
                                     restore_quote_name(r.get<std::string>(0));
            plan.before.push_back(head + " DROP NOT NULL");
            plan.after_steps.push_back(head + " SET NOT NULL");
        }
    }
    // Made unchecked, then checked on their own: a check reads the rows
    // without holding the other tables' writers, so the checks run side by
    // side. A key the schema holds unchecked stays so.
    auto foreign = db.query(
        "SELECT format('ALTER TABLE %s DROP CONSTRAINT %I', c.conrelid::regclass, c.conname), "
        "format('ALTER TABLE %s ADD CONSTRAINT %I %s', c.conrelid::regclass, c.conname, pg_get_constraintdef(c.oid)) "
        "|| CASE WHEN c.convalidated THEN ' NOT VALID' ELSE '' END, "
        "CASE WHEN c.convalidated THEN format('ALTER TABLE %s VALIDATE CONSTRAINT %I', c.conrelid::regclass, "
        "c.conname) ELSE '' END "
        "FROM pg_constraint c WHERE c.contype = 'f' AND c.connamespace = 'public'::regnamespace "
        "AND (c.conrelid::regclass::text = ANY($1::text[]) OR c.confrelid::regclass::text = ANY($1::text[])) "
        "ORDER BY c.conname",
        tables);
    // Primary and unique keys: their index is built like any other, then
    // the key is put back on it under its own name.
    auto unique =
        db.query("SELECT format('ALTER TABLE %s DROP CONSTRAINT %I', c.conrelid::regclass, c.conname), "
                 "pg_get_indexdef(c.conindid), "
                 "format('ALTER TABLE %s ADD CONSTRAINT %I %s USING INDEX %I', c.conrelid::regclass, c.conname, "
                 "CASE c.contype WHEN 'p' THEN 'PRIMARY KEY' ELSE 'UNIQUE' END, ic.relname) "
                 "FROM pg_constraint c JOIN pg_class t ON t.oid = c.conrelid JOIN pg_class ic ON ic.oid = c.conindid "
                 "WHERE c.contype IN ('p', 'u') AND NOT c.condeferrable AND t.relnamespace = 'public'::regnamespace "
                 "AND t.relname = ANY($1::text[]) ORDER BY c.conname",
                 tables);
    auto indexes =
        db.query("SELECT format('DROP INDEX public.%I', ic.relname), pg_get_indexdef(i.indexrelid) "
                 "FROM pg_index i JOIN pg_class ic ON ic.oid = i.indexrelid JOIN pg_class t ON t.oid = i.indrelid "
                 "WHERE t.relnamespace = 'public'::regnamespace AND t.relname = ANY($1::text[]) "
                 "AND NOT EXISTS (SELECT 1 FROM pg_constraint c WHERE c.conindid = i.indexrelid) ORDER BY ic.relname",
                 tables);
    // The load runs as a replica would, so the program's triggers stay
    // still, except those it made to fire always (or on replicas only):
    // those are switched off for the rows and back to what they were.
    auto triggers = db.query(
        "SELECT format('ALTER TABLE %s DISABLE TRIGGER %I', t.tgrelid::regclass, t.tgname), "
        "format('ALTER TABLE %s ENABLE %s TRIGGER %I', t.tgrelid::regclass, "
        "CASE t.tgenabled WHEN 'A' THEN 'ALWAYS' ELSE 'REPLICA' END, t.tgname) "
        "FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid WHERE NOT t.tgisinternal AND t.tgenabled IN ('A', 'R') "
        "AND c.relnamespace = 'public'::regnamespace AND c.relname = ANY($1::text[]) ORDER BY t.tgname",
        tables);
    for (const auto& r : triggers) plan.before.push_back(r.get<std::string>(0));
    for (const auto& r : triggers) plan.after.push_back(r.get<std::string>(1));
    for (const auto& r : foreign) plan.before.push_back(r.get<std::string>(0));
    for (const auto& r : unique) plan.before.push_back(r.get<std::string>(0));
    for (const auto& r : indexes) plan.before.push_back(r.get<std::string>(0));
    // No key refers to the emptied tables any more: they go whole.
    if (!tables.empty()) {
        std::string truncate = "TRUNCATE";
        for (std::size_t i = 0; i < tables.size(); ++i)
            truncate += (i ? ", public." : " public.") + restore_quote_name(tables[i]);
        plan.before.push_back(truncate);
    }
    for (const auto& r : unique) plan.indexes.push_back(r.get<std::string>(1));
    for (const auto& r : indexes) plan.indexes.push_back(r.get<std::string>(1));
    for (const auto& r : unique) plan.keys.push_back(r.get<std::string>(2));
    for (const auto& r : foreign) plan.keys.push_back(r.get<std::string>(1));
    for (const auto& r : foreign)
        if (!r.get<std::string>(2).empty()) plan.key_checks.push_back(r.get<std::string>(2));
    return plan;
}

// How many connections build indexes and check keys side by side: each
// build is one sort on one core, and the shop's PC keeps cores for serving.
std::size_t restore_side_connections() {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp<std::size_t>(cores / 2, 2, 4);
}

// Statements on the fresh database side by side, each on its own in one of
// `connections` connections; every sort of them shares the cluster's memory
// for such work. The first failure stops the others from starting another
// and is thrown once they have ended.
void restore_side_by_side(const db::ConnSettings& s, const std::vector<std::string>& statements,
                          std::size_t connections) {
    if (statements.empty()) return;
    connections = std::min(connections, statements.size());
    auto pool = restore_small_pool(s, connections);
    const auto memory_kib =
        pool->acquire()
            .query_one("SELECT setting::bigint FROM pg_settings WHERE name = 'maintenance_work_mem'")
            .get<std::int64_t>(0);
    const std::string memory =
        "SET maintenance_work_mem = '" +
        std::to_string(std::max<std::int64_t>(65536, memory_kib / static_cast<std::int64_t>(connections))) + "kB'";
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex first_mutex;
    std::exception_ptr first;
    {
        std::vector<std::jthread> workers;
        for (std::size_t i = 0; i < connections; ++i)
            workers.emplace_back([&] {
                try {
                    auto conn = pool->acquire();
                    conn.exec(memory);
                    for (std::size_t k = next++; k < statements.size() && !failed; k = next++) conn.exec(statements[k]);
                } catch (...) {
                    const std::lock_guard hold(first_mutex);
                    if (!first) first = std::current_exception();
                    failed = true;
                }
            });
    }
    if (first) std::rethrow_exception(first);
}

// The rows into the fresh database, in one transaction of the superuser's:
// the program's triggers do not fire for them (their work is in the rows
// already, as in the dump they came from). Then, on the committed rows, the
// indexes and keys, every key checked against every row. The database is
// the restore's alone until it takes the program's name: a failure anywhere
// here drops it whole.
// Gives the statements that wait for the start's steps.
std::vector<std::string> restore_load_rows(const RestoreDatabases& d, const fs::path& dump, const RestoreSurvey& survey,
                                           RestoreClock& clock) {
    const auto on_fresh_settings = d.superuser.with_database(d.fresh);
    auto on_fresh = restore_small_pool(on_fresh_settings);
    RestoreLoadPlan plan;
    {
        auto tx = on_fresh->begin();
        tx.exec("SET LOCAL session_replication_role = replica");
        plan = restore_load_plan(tx, survey);
        for (const auto& sql : plan.before) tx.exec(sql);
        RestoreLoad load(tx);
        DumpReader reader(load);
        restore_read_file(dump, [&](std::string_view piece) { reader.feed(piece); });
        reader.finish();
        // The file was read and found whole before; it lies in our own folder.
        if (reader.problem()) throw core::Failure("tệp sao lưu đổi giữa hai lần đọc");
        tx.exec("SET LOCAL session_replication_role = origin");
        for (const auto& sql : plan.after) tx.exec(sql);
        tx.commit();
    }
    clock.mark("nạp dòng");
    const std::size_t side = restore_side_connections();
    restore_side_by_side(on_fresh_settings, plan.indexes, side);
    clock.mark("chỉ mục");
    {
        auto keys = on_fresh->begin();
        for (const auto& sql : plan.keys) keys.exec(sql);
        keys.commit();
    }
    restore_side_by_side(on_fresh_settings, plan.key_checks, side);
    clock.mark("khoá ngoại");
    return plan.after_steps;
}

// A loaded database has no planner statistics until the background analyser
// gets round to each table: the shop's first minutes after a restore would
// run on plans made blind (a document's lines read by a scan of every line).
// Without them the data is still whole, so a failure here is only logged.
void restore_analyze(const RestoreDatabases& d) {
    try {
        const auto on_fresh_settings = d.superuser.with_database(d.fresh);
        std::vector<std::string> statements;
        {
            auto pool = restore_small_pool(on_fresh_settings);
            for (const auto& r :
                 pool->acquire().query("SELECT format('ANALYZE %s', c.oid::regclass) FROM pg_class c "
                                       "WHERE c.relnamespace = 'public'::regnamespace AND c.relkind IN ('r', 'p', 'm') "
                                       "ORDER BY c.relpages DESC"))
                statements.push_back(r.get<std::string>(0));
        }
        restore_side_by_side(on_fresh_settings, statements, restore_side_connections());
    } catch (...) {
        restore_log()->warn("Khôi phục: ANALYZE CSDL vừa nạp lỗi: {}", restore_error_chain(std::current_exception()));
    }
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

// Moved files on the disk; their data stays in the file the restore came
// from, so a failure only goes to the log.
void restore_sync_moved_media(const fs::path& data_dir) noexcept {
    try {
        restore_sync_disk(data_dir);
    } catch (...) {
        try {
            restore_log()->warn("{} ({})", kMediaCopyWarning, restore_error_chain(std::current_exception()));
        } catch (...) {}
    }
}

// A database that went away under the restore, or a full disk, is no fault
// of the file: the restore did not happen (the program's database was not
// touched before the swap), and the same file may be sent again once the
// server is back (restore_interruption.hpp).
bool restore_is_app_error(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const AppError&) {
        return true;
    } catch (...) {
        return false;
    }
}

void restore_rethrow_if_database_gone(const RestoreDatabases& d) {
    rethrow_if_interrupted(d.server, std::current_exception());
}

// How long a restore waits for the writes already under way when it starts.
constexpr std::chrono::milliseconds kWritesDrainWait = std::chrono::seconds(30);

// The data folder, its backups folder and the restore's scratch folder in it.
struct RestorePlaces {
    fs::path data_dir, backups, tmp_dir;
};

RestorePlaces restore_places() {
    try {
        RestorePlaces p;
        p.data_dir = pg::resolve_data_dir();
        p.backups = p.data_dir / "backups";
        p.tmp_dir = p.backups / "restore-tmp";
        fs::create_directories(p.tmp_dir);
        return p;
    } catch (...) {
        throw AppError::internal_current();
    }
}

// No write from the safety dump's snapshot to the swap: it would be in
// neither database. The writes under way end first, so each is in the
// snapshot; the pause ends once the restored database serves, or with
// the restore's failure (when `writes_paused` goes).
void restore_pause_writes(std::optional<http::WritePause>& writes_paused) {
    writes_paused.emplace();
    if (!writes_paused->drain(kWritesDrainWait)) {
        restore_log()->warn("Khôi phục: {} thao tác ghi chưa xong sau {} s, không khôi phục", http::writes_under_way(),
                            kWritesDrainWait.count() / 1000);
        throw AppError::unavailable(std::string(kWritesStillRunningMessage), http::kRestoreRetryAfterSeconds);
    }
}

// 4. The file's SQL (and media) onto the disk; the uploaded bytes are let
// go once they lie there.
std::vector<ExtractedMedia> restore_put_file_on_disk(RestoreInput& in, const fs::path& restore_path,
                                                     const fs::path& media_dir, const RestoreLimits& limits) {
    std::vector<ExtractedMedia> media;
    if (restore_input_is_zip(in)) {
        try {
            fs::create_directories(media_dir);
        } catch (...) {
            throw AppError::internal_current();
        }
        if (!extract_restore_archive(in, restore_path, media_dir, limits, media))
            throw AppError::bad_request(std::string(kNoDumpMessage));
        if (!media.empty()) restore_write_media_names(media_dir, media);
    } else if (in.file.empty()) {
        restore_write_file(restore_path, in.bytes);
    } else {
        restore_copy_file(in.file, restore_path);
    }
    std::string().swap(in.bytes);
    return media;
}

// Every attempt past the file checks leaves its safety dump; the newest
// three are enough to go back a few restores.
fs::path restore_settle_safety_dump(SafetyDumpTask& task, const fs::path& backups) {
    const fs::path safety = task.wait();
    backup::prune_safety_dumps(backups);
    return safety;
}

// The fresh database, made for the file alone, with the schema the
// program's migrations build.
std::shared_ptr<db::Pool> restore_build_fresh_schema(const RestoreDatabases& dbs) {
    try {
        restore_make_fresh_database(dbs);
    } catch (...) {
        restore_forget_fresh_database(dbs);
        restore_rethrow_if_database_gone(dbs);
        throw;
    }
    std::shared_ptr<db::Pool> fresh_pool;
    try {
        // One for the restore's transaction, one for the movements' check
        // beside it, the others for the stock rebuild's runs read ahead.
        fresh_pool = restore_small_pool(dbs.owner.with_database(dbs.fresh), 2 + restore_side_connections());
        migrations::build_schema(*fresh_pool);
    } catch (...) {
        restore_forget_fresh_database(dbs);
        restore_rethrow_if_database_gone(dbs);
        restore_log()->error("{}{}", kMigrationWarning, restore_error_chain(std::current_exception()));
        throw AppError::bad_request(std::string(kMigrationFailedMessage));
    }
    return fresh_pool;
}

// What the load into the fresh database leaves for the steps after it.
struct RestoreLoaded {
    std::shared_ptr<db::Pool> fresh_pool;
    std::vector<std::string> after_steps;  // once the start's steps brought the rows up to date
    std::vector<RestoredAccount> owners, costly_passwords;
};

// 6-8. Into a database of its own, built by the program's migrations:
// nothing of the file runs, its blocks' rows go into the tables and
// columns the migrations made, and the current database is not touched.
// The file's owners are offered to the hook, which may refuse them.
RestoreLoaded restore_load_fresh(const RestoreDatabases& dbs, const fs::path& restore_path, const RestoreSurvey& survey,
                                 const RestoreHooks& hooks, RestoreClock& clock) {
    RestoreLoaded loaded;
    loaded.fresh_pool = restore_build_fresh_schema(dbs);
    clock.mark("dựng lược đồ");
    try {
        {
            auto conn = loaded.fresh_pool->acquire();
            restore_check_blocks(survey, restore_catalogue(conn));
        }
        loaded.after_steps = restore_load_rows(dbs, restore_path, survey, clock);
        {
            auto conn = loaded.fresh_pool->acquire();
            loaded.owners = owner_accounts(conn);
            loaded.costly_passwords = accounts_with_costly_passwords(conn);
        }
        if (hooks.accept_owners) hooks.accept_owners(loaded.owners);
    } catch (...) {
        // Nothing of the current data was touched. A refusal (the file's
        // checks, the hook) is answered as it is; an internal error, whatever
        // wrapped it, may be the server or the disk.
        restore_forget_fresh_database(dbs);
        if (is_file_refusal(std::current_exception())) throw;
        restore_rethrow_if_database_gone(dbs);
        // The program's own failure (the scratch file unreadable): not the file's.
        if (restore_is_app_error(std::current_exception())) throw;
        restore_log()->warn("Khôi phục thất bại, giao dịch đã huỷ: {}", restore_error_chain(std::current_exception()));
        throw AppError::bad_request(std::string(kLoadFailedMessage));
    }
    return loaded;
}

// The movements' agreement with their documents checked on a connection
// beside the restore's transaction, while it rebuilds the stock figures:
// only while the transaction has written nothing (the side then sees what
// it sees) and holds no table whole (the side would wait for it until the
// transaction ends, and the transaction for the side). Nothing: it is
// checked on the transaction itself.
std::optional<std::future<bool>> restore_agreement_beside(db::Tx& tx, db::Pool& pool) {
    if (!tx.query_one("SELECT pg_current_xact_id_if_assigned() IS NULL AND NOT EXISTS (SELECT 1 FROM pg_locks WHERE"
                      " pid = pg_backend_pid() AND locktype = 'relation' AND mode = 'AccessExclusiveLock')")
             .get<bool>(0))
        return std::nullopt;
    return db::read_beside(pool, tx, [](db::Tx& side) {
        check_movement_agreement(side);
        return true;
    });
}

// 9. The steps a start would run on the file's own database (for a backup of
// an earlier release: its backfills), the settings file of the program's
// database, then the program's own transaction: the checks, the figures
// rebuilt from the documents, no session, a new signing key.
DerivedFigures restore_bring_up_to_date(const RestoreDatabases& dbs, const RestoreLoaded& loaded,
                                        const std::vector<unsigned char>& new_key, const RestoreHooks& hooks) {
    try {
        migrations::run_restore_migrations(*loaded.fresh_pool, dbs.target);
        auto tx = loaded.fresh_pool->begin();
        for (const auto& sql : loaded.after_steps) tx.exec(sql);
        tx.exec_script(backup::restore_check_sql());
        // A movement its documents do not give refuses the file before any
        // later step may: the check beside is waited for right after the
        // rebuild, whose writes the refusal then undoes.
        auto agreement = restore_agreement_beside(tx, *loaded.fresh_pool);
        if (!agreement) check_movement_agreement(tx);
        rebuild_restored_figures(tx, loaded.fresh_pool.get());
        if (agreement) agreement->get();
        DerivedFigures derived = derive_restored_figures(tx, std::time(nullptr));
        if (hooks.accept_drifted_orders) hooks.accept_drifted_orders(derived.drifted_orders);
        tx.exec("DELETE FROM public.local_sessions");
        tx.exec("INSERT INTO public.app_config (key, value, updated_at) VALUES ($1, $2, EXTRACT(EPOCH FROM "
                "NOW())::BIGINT) "
                "ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value, updated_at = EXCLUDED.updated_at",
                std::string(auth::kJwtSecretKey), auth::encode_hex_lower(new_key));
        tx.exec("INSERT INTO public.app_config (key, value, updated_at) VALUES ($1, '1', EXTRACT(EPOCH FROM "
                "NOW())::BIGINT) "
                "ON CONFLICT (key) DO NOTHING",
                std::string(auth::kJwtRotationFlag));
        tx.commit();
        return derived;
    } catch (...) {
        // A refusal of the hook is the file's, answered as it is. An internal
        // error a step wrapped (a full disk, a server killed under it) is
        // classified as any other failure, never passed on as a bare 500.
        restore_forget_fresh_database(dbs);
        if (is_file_refusal(std::current_exception())) throw;
        restore_rethrow_if_database_gone(dbs);
        restore_log()->error("{}{}", kMigrationWarning, restore_error_chain(std::current_exception()));
        throw AppError::bad_request(std::string(kMigrationFailedMessage));
    }
}

// The rights the brought-up file grants, against the live ones: a file only
// an owner may restore is refused here, its database dropped.
void restore_gate_rights(db::Pool& live, const RestoreDatabases& dbs, const RestoreLoaded& loaded,
                         const RestoreHooks& hooks) {
    try {
        check_restored_rights(live, *loaded.fresh_pool, hooks);
    } catch (...) {
        restore_forget_fresh_database(dbs);
        if (is_file_refusal(std::current_exception())) throw;
        restore_rethrow_if_database_gone(dbs);
        throw AppError::internal_current();
    }
}

// 11. The restored database takes the program's name; the old one goes. True
// when the old one was dropped.
bool restore_take_over(const RestoreDatabases& dbs, const fs::path& tmp_dir, const std::string& id) {
    try {
        restore_mark_whole_load(dbs, tmp_dir, id);
        return restore_swap_databases(dbs);
    } catch (...) {
        restore_log()->error("Khôi phục: đổi sang CSDL đã nạp lỗi: {}", restore_error_chain(std::current_exception()));
        restore_forget_fresh_database(dbs);
        throw;
    }
}

// 12. After the swap: the media files, and the warning when some could not
// be placed.
boost::json::array restore_place_media(const std::vector<ExtractedMedia>& media, const fs::path& data_dir) {
    boost::json::array warnings;
    if (!media.empty()) {
        if (!restore_move_media(media, data_dir)) warnings.emplace_back(kMediaCopyWarning);
        restore_sync_moved_media(data_dir);
    }
    return warnings;
}

boost::json::value restore_answer(const std::string& safety_text, const RestoreLoaded& loaded,
                                  const DerivedFigures& derived, boost::json::array warnings) {
    for (const auto& a : loaded.costly_passwords)
        warnings.emplace_back(std::string(kCostlyPasswordWarning) + account_list_text({a}));
    if (const auto drift = drifted_orders_text(derived.drifted_orders); !drift.empty())
        warnings.emplace_back("Khôi phục: " + drift);
    boost::json::array rebuilt;
    for (const auto& t : derived_figures_texts(derived)) rebuilt.emplace_back(t);
    boost::json::object data;
    data["rebuilt"] = std::move(rebuilt);
    data["drifted_orders"] = drifted_orders_json(derived.drifted_orders);
    data["restored"] = true;
    data["auto_backup_before_restore"] = safety_text;
    data["costly_password_users"] = accounts_json(loaded.costly_passwords);
    data["owners"] = accounts_json(loaded.owners);
    data["replaced"] = kReplacedEverythingNote;
    data["note"] = kSignInAgainNote;
    data["warnings"] = std::move(warnings);
    boost::json::object out;
    out["data"] = std::move(data);
    return out;
}

// The databases of the restore, the server it starts on among them; a
// server that does not answer is the database's failure, not the file's.
RestoreDatabases restore_run_databases(db::Pool& pool, const fs::path& data_dir) {
    try {
        return restore_databases(pool, data_dir);
    } catch (const AppError&) {
        throw;
    } catch (...) {
        throw AppError::internal_current();
    }
}

boost::json::value restore_run(db::Pool& pool, RestoreInput in, const RestoreLimits& limits,
                               const RestoreHooks& hooks) {
    // 1. One restore at a time.
    std::unique_lock<std::mutex> hold(restore_engine_mutex(), std::try_to_lock);
    if (!hold.owns_lock()) throw AppError::conflict(std::string(kRestoreBusyMessage));
    const RestorePlaces places = restore_places();
    const RestoreDatabases dbs = restore_run_databases(pool, places.data_dir);
    const std::string id = core::new_ulid();
    RestoreScratch scratch(places.tmp_dir);
    RestoreClock clock;
    // The month sets' background rounds stop before the pause (they write
    // and hold connections) and start again on the restored database.
    std::optional<checkpoints::MonthSetsHeld> sets_held;
    sets_held.emplace();
    // 2. Writes paused, those under way let finish.
    std::optional<http::WritePause> writes_paused;
    restore_pause_writes(writes_paused);
    // 3. The safety dump, beside everything up to the swap.
    std::optional<SafetyDumpTask> safety_task;
    safety_task.emplace(pool, places.backups);
    const fs::path restore_path = scratch.add(places.tmp_dir / ("restore_" + id + ".sql"));
    const fs::path media_dir = scratch.add(places.tmp_dir / ("media_" + id));
    std::vector<ExtractedMedia> media;
    std::optional<RestoreSurvey> survey;
    try {
        media = restore_put_file_on_disk(in, restore_path, media_dir, limits);
        // 5. The checks of the file: a backup of ours whose blocks psql would
        // read as such, with users among its rows.
        survey.emplace(restore_survey_file(restore_path));
    } catch (...) {
        restore_rethrow_if_database_gone(dbs);
        throw;
    }
    clock.mark("đọc và kiểm tra tệp");

    RestoreLoaded loaded;
    DerivedFigures derived;
    const auto new_key = restore_new_signing_key();
    try {
        loaded = restore_load_fresh(dbs, restore_path, *survey, hooks, clock);
        scratch.remove_now(restore_path);
        derived = restore_bring_up_to_date(dbs, loaded, new_key, hooks);
        restore_gate_rights(pool, dbs, loaded, hooks);
        clock.mark("bước khởi động");
    } catch (...) {
        try {
            restore_settle_safety_dump(*safety_task, places.backups);
        } catch (...) {}
        throw;
    }
    loaded.fresh_pool.reset();
    restore_analyze(dbs);
    clock.mark("thống kê");

    // 10. The safety dump, on the disk and read back, before the current
    // database goes.
    fs::path safety;
    try {
        safety = restore_settle_safety_dump(*safety_task, places.backups);
    } catch (...) {
        restore_forget_fresh_database(dbs);
        restore_rethrow_if_database_gone(dbs);
        throw;
    }
    safety_task.reset();
    const std::string safety_text = safety.string();
    clock.mark("chờ bản sao lưu an toàn");

    const bool old_dropped = restore_take_over(dbs, places.tmp_dir, id);
    // Connections made before hold the old database (already ended by the
    // swap) or its session state.
    pool.renew_connections();
    if (hooks.use_signing_key) hooks.use_signing_key(new_key);
    writes_paused.reset();
    sets_held.reset();
    checkpoints::ask_for_month_sets();
    clock.mark("đổi CSDL");

    boost::json::array warnings = restore_place_media(media, places.data_dir);
    if (old_dropped) restore_unmark(dbs);
    clock.mark("ảnh và tệp");
    restore_log()->info("Đã khôi phục: {}", clock.text());
    return restore_answer(safety_text, loaded, derived, std::move(warnings));
}

}  // namespace

void finish_cut_restore(db::Pool& pool, const fs::path& data_dir) noexcept {
    try {
        const fs::path tmp_dir = data_dir / "backups" / "restore-tmp";
        auto conn = pool.acquire();
        const auto database = conn.query_one("SELECT current_database()::text").get<std::string>(0);
        // The media of the restore whose database this is, while some could
        // not be moved: they exist nowhere else on the disk (the file they
        // came in may be gone), so they and the mark stay for the next start.
        std::optional<fs::path> kept;
        if (const auto id = pg::restore_mark_id(pg::database_comment(conn, database))) {
            const fs::path media_dir = tmp_dir / ("media_" + *id);
            std::error_code ec;
            bool all_moved = true;
            if (fs::exists(media_dir / kMediaNamesFile, ec)) {
                // Those already moved before the stop, or by an earlier start,
                // are no longer there.
                std::vector<ExtractedMedia> waiting;
                for (auto& m : restore_read_media_names(media_dir))
                    if (fs::is_regular_file(fs::symlink_status(m.file, ec))) waiting.push_back(std::move(m));
                all_moved = restore_move_media(waiting, data_dir);
                restore_sync_moved_media(data_dir);
                if (all_moved) {
                    restore_log()->warn("Khôi phục {} bị ngắt sau khi đổi CSDL: đã chuyển nốt {} ảnh/tệp đính kèm", *id,
                                        waiting.size());
                } else {
                    const auto left = std::ranges::count_if(waiting, [&](const ExtractedMedia& m) {
                        return fs::is_regular_file(fs::symlink_status(m.file, ec));
                    });
                    restore_log()->warn("Khôi phục {} bị ngắt sau khi đổi CSDL: {} trong {} ảnh/tệp đính kèm chưa "
                                        "chuyển được, giữ lại ở {} để lần khởi động sau chuyển tiếp",
                                        *id, left, waiting.size(), media_dir.string());
                    kept = media_dir;
                }
            }
            if (all_moved) pg::set_database_comment(conn, database, std::nullopt);
        }
        std::error_code ec;
        std::size_t removed = 0;
        for (fs::directory_iterator it(tmp_dir, ec), end; !ec && it != end; it.increment(ec)) {
            if (kept && it->path() == *kept) continue;
            std::error_code gone;
            fs::remove_all(it->path(), gone);
            if (!gone) ++removed;
        }
        if (removed > 0) restore_log()->info("Đã xoá {} tệp tạm của lần khôi phục không xong", removed);
    } catch (...) {
        try {
            restore_log()->warn("Không dọn được phần còn lại của lần khôi phục trước: {}",
                                restore_error_chain(std::current_exception()));
        } catch (...) {}
    }
}

boost::json::value restore_backup_file(db::Pool& pool, std::string bytes, const RestoreLimits& limits,
                                       const RestoreHooks& hooks) {
    return restore_run(pool, {std::move(bytes), {}}, limits, hooks);
}

boost::json::value restore_backup_path(db::Pool& pool, const std::filesystem::path& file, const RestoreLimits& limits,
                                       const RestoreHooks& hooks) {
    return restore_run(pool, {{}, file}, limits, hooks);
}

}  // namespace mervane::restore
