/*
 * Installs and removes add-on modules in a folder under the user's home and records the result in
 * app_config. An install checks address and checksum, takes the lock of its id, downloads to a
 * temporary file while hashing, compares the digest, checks the entries, unpacks into a staging
 * folder and swaps that in by renames; the settings rows come last. One deadline spans download,
 * waiting and unpacking. The id lock is taken before the unpack turn. Ids become path parts here,
 * so callers run check_module_id or check_new_module_id first.
 */
#include "ops/modules/module_manager.hpp"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/core/app_error.hpp"
#include "platform/core/failure.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/logging/log.hpp"

namespace mervane::modules {

namespace fs = std::filesystem;

namespace {

// Installing again, or removing, meets a row that is already there: the conflict clause overwrites
// its value and time instead of failing on the key.
constexpr db::NamedStatement kModulesUpsertModule{
    "modules.upsert_module",
    "INSERT INTO app_config (key, value, updated_at) VALUES ($1, $2, $3)"
    " ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value, updated_at = EXCLUDED.updated_at"};

std::shared_ptr<spdlog::logger> module_log() {
    static const auto instance = logging::logger("mervane_desktop::server::module_manager");
    return instance;
}

// Guards module_limits_slot. Both are function-local statics, so they are built on first use,
// whichever thread comes first.
std::mutex& module_limits_mutex() {
    static std::mutex m;
    return m;
}
// Hands out a bare reference, so touch it only while holding module_limits_mutex.
PackageLimits& module_limits_slot() {
    static PackageLimits l;
    return l;
}

// One lock per module id: two installs of one id would otherwise unpack over
// each other's staging folder.
std::shared_ptr<std::mutex> module_id_lock(const std::string& id) {
    // `guard` protects the map only and is held briefly. The map keeps weak pointers, so a
    // module's mutex lives just as long as some install or removal holds it.
    static std::mutex guard;
    static std::map<std::string, std::weak_ptr<std::mutex>> locks;
    std::lock_guard lk(guard);
    // Drops the entries nobody holds any more; otherwise the map would keep one for each id ever
    // used.
    for (auto it = locks.begin(); it != locks.end();) it = it->second.expired() ? locks.erase(it) : std::next(it);
    auto& slot = locks[id];
    // A new or expired slot yields null and gets a fresh mutex. While another caller still holds
    // the id's mutex, that same one is returned, and the two take turns.
    auto m = slot.lock();
    if (!m) {
        m = std::make_shared<std::mutex>();
        slot = m;
    }
    return m;
}

// Whole seconds of the wall clock, for the stored rows; deadlines use the steady clock, which a
// changed system time does not move.
std::int64_t module_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void module_upsert(db::Pool& pool, const std::string& key, const std::string& value, std::int64_t now) {
    pool.acquire().exec(kModulesUpsertModule, key, value, now);
}

// Removes a folder tree without ever following a link: a link inside is
// removed as a link, and a link in place of the folder only loses itself.
void module_remove_tree(const fs::path& p) {
    // Looks at the path itself and not at a link's target, so a dangling link is still found and
    // removed. A missing folder is no error, so a module whose folder is already gone can still be
    // marked as removed.
    std::error_code ec;
    const auto st = fs::symlink_status(p, ec);
    if (ec || !fs::exists(st)) return;
    fs::remove_all(p, ec);
    if (ec) throw fs::filesystem_error("cannot remove", p, ec);
}

// What the write callback needs, and why it stopped. curl reports a refused chunk only as
// CURLE_WRITE_ERROR, so the three flags carry the real reason back to module_download, which owns
// the handles.
struct ModuleDownload {
    CURL* curl = nullptr;
    std::FILE* file = nullptr;
    EVP_MD_CTX* digest = nullptr;
    // Never more than `limit`; the size test in the callback relies on that.
    std::uint64_t bytes = 0;
    std::uint64_t limit = 0;
    bool too_large = false;
    bool not_success = false;
    bool write_failed = false;
};

// Returning anything but `n` makes curl abort the transfer, so each `return 0` below is a
// deliberate stop with its flag set first.
std::size_t module_download_write(char* data, std::size_t size, std::size_t count, void* self) {
    auto& d = *static_cast<ModuleDownload*>(self);
    const std::size_t n = size * count;
    long code = 0;
    // Asked before a chunk is taken, so the body of an error page enters neither the file nor the
    // digest.
    curl_easy_getinfo(d.curl, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200 || code > 299) {
        d.not_success = true;
        return 0;
    }
    // Compares with the room left instead of adding, so the sum cannot wrap. With a limit of 100
    // and 90 bytes taken, a chunk of 20 exceeds the 10 left and is refused.
    if (n > d.limit - d.bytes) {
        d.too_large = true;
        return 0;
    }
    d.bytes += n;
    EVP_DigestUpdate(d.digest, data, n);
    if (std::fwrite(data, 1, n, d.file) != n) {
        d.write_failed = true;
        return 0;
    }
    return n;
}

// The standard reason phrases (the server's own answers need only a few).
std::string_view module_reason_phrase(long code) {
    switch (code) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 103: return "Early Hints";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return "";
    }
}

// 404 ends in "HTTP 404 Not Found"; a code without a phrase, such as 599, ends in "HTTP 599
// <unknown status code>".
std::string module_status_text(long code) {
    const auto phrase = module_reason_phrase(code);
    return "Tải về thất bại: HTTP " + std::to_string(code) + " " +
           (phrase.empty() ? std::string("<unknown status code>") : std::string(phrase));
}

using Clock = std::chrono::steady_clock;

// A failed step's text for the shop, and what the transfer library said
// (for the log: it tells a technician which certificate, which name).
struct ModuleStepFailure {
    std::string text;
    // Empty unless curl itself reported the failure; install_module then logs the text alone.
    std::string detail{};
};

// At least 1 even when the deadline has passed, because curl takes 0 as "no limit of your own" and
// would go on far past it.
long module_ms_left(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return std::max(1L, static_cast<long>(left));
}

// Why a transfer failed, named as the shop reads it. The transfer library
// reports many causes before any HTTP status (a certificate the system does
// not trust, a name that does not resolve, a redirect loop): each keeps its
// own text instead of one "could not download" that hides it.
std::string module_transfer_text(CURLcode rc, const char* errbuf, const PackageLimits& limits) {
    const std::string_view said = errbuf;
    switch (rc) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return "Không tìm thấy máy chủ gói: tên miền không phân giải được";
        case CURLE_COULDNT_CONNECT: return "Không kết nối được tới máy chủ gói";
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
            return "Chứng chỉ bảo mật của máy chủ gói không hợp lệ hoặc không được tin cậy";
        case CURLE_SSL_CONNECT_ERROR: return "Không lập được kết nối bảo mật (https) với máy chủ gói";
        case CURLE_TOO_MANY_REDIRECTS: return "Máy chủ gói chuyển hướng quá nhiều lần (quá 10 lần)";
        // The first address was already checked for https, so a refused scheme at this point comes
        // from a redirect.
        case CURLE_UNSUPPORTED_PROTOCOL: return "Máy chủ gói chuyển hướng sang địa chỉ không phải https";
        // curl has one code for several timeouts, so the start of its message tells them apart; a
        // wording not matched here falls through to the general text.
        case CURLE_OPERATION_TIMEDOUT:
            // The window is kept in milliseconds and shown in whole seconds, at least 1, the same
            // rounding the transfer option gets: 1500 ms is both applied and shown as 1.
            if (said.starts_with("Operation too slow"))
                return "Tải về quá chậm: dưới " + std::to_string(limits.low_speed_bytes) + " byte/giây trong " +
                       std::to_string(std::max<long long>(1, limits.low_speed_window.count() / 1000)) + " giây";
            if (said.starts_with("Connection timed out") || said.starts_with("Resolving timed out"))
                return "Quá thời gian kết nối tới máy chủ gói";
            return "Quá thời gian tải về";
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE: return "Máy chủ gói ngắt kết nối giữa chừng";
        // The transfer library's own words go to the log only.
        default: return "Không tải được module (mã lỗi truyền tải " + std::to_string(static_cast<int>(rc)) + ")";
    }
}

// Streams the body to the package file while hashing it, until `deadline`.
// Nothing on success (the digest in `hex`), else the failure; the file is
// then removed.
std::optional<ModuleStepFailure> module_download(const std::string& url, const fs::path& package,
                                                 const PackageLimits& limits, Clock::time_point deadline,
                                                 std::string& hex) {
    ModuleDownload d;
    d.limit = limits.max_download_bytes;
    // Owned here, so each return below frees both; `d` only borrows them.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!curl || !digest) return ModuleStepFailure{"Không tải được module"};
    d.curl = curl.get();
    d.digest = digest.get();
    EVP_DigestInit_ex(d.digest, EVP_sha256(), nullptr);
    // Never through a link left in the package file's place.
    const int fd = ::open(package.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Once fdopen succeeds the stream owns the descriptor and fclose closes both. Only when fdopen
    // fails is the descriptor closed by hand.
    d.file = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (!d.file) {
        if (fd >= 0) ::close(fd);
        return ModuleStepFailure{"Không ghi được tệp gói " + package.string()};
    }
    // Starts empty, so an empty first character later means curl left no message and its general
    // text for the code is used.
    char errbuf[CURL_ERROR_SIZE] = {0};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Keeps curl from using signals for its timeouts, which would not do in a process with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // https only, also after a redirect: never file:// (the files of this
    // PC), and never plain http, where anyone on the way could swap the package.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 demands that the certificate names the host asked for, on top of being signed by a trusted
    // root.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_blob roots{};
    // Without roots in the limits curl keeps its default ones. NOCOPY makes it read the caller's
    // string directly, so `limits` has to stay alive and unchanged during the transfer.
    if (!limits.trusted_roots_pem.empty()) {
        roots.data = const_cast<char*>(limits.trusted_roots_pem.data());
        roots.len = limits.trusted_roots_pem.size();
        roots.flags = CURL_BLOB_NOCOPY;
        curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &roots);
    }
    // The connect limit is cut to what is left of the whole install: 30 seconds configured with 10
    // left gives 10.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     std::min(static_cast<long>(limits.connect_timeout.count()), module_ms_left(deadline)));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, module_ms_left(deadline));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(limits.low_speed_bytes));
    // Whole seconds, and at least 1, since 0 would switch the slow-transfer check off.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                     std::max(1L, static_cast<long>(limits.low_speed_window.count() / 1000)));
    // Ends the transfer early when the server announces too large a size; the write callback
    // counts what really arrives, announced or not.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_download_bytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, module_download_write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &d);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    const CURLcode rc = curl_easy_perform(c);
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    // Closed before the result is judged: fclose writes out what is still buffered, so a full disk
    // may show only here.
    const bool closed = std::fclose(d.file) == 0;
    std::optional<ModuleStepFailure> failure;
    // A refused error page ends as CURLE_WRITE_ERROR, though the transfer itself worked. For a 404
    // with a body, not_success is set, this stays false and the shop reads the HTTP status instead
    // of a transfer error.
    const bool transfer_failed = rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && d.not_success);
    // The callback's own reasons are tested first, because they too reach this point as a write
    // error and would otherwise get the general transfer text.
    if (d.too_large || rc == CURLE_FILESIZE_EXCEEDED)
        failure = ModuleStepFailure{"Gói lớn hơn " + std::to_string(limits.max_download_bytes) + " byte"};
    else if (d.write_failed || (rc == CURLE_OK && !closed))
        failure = ModuleStepFailure{"Không ghi được tệp gói " + package.string()};
    else if (code != 0 && (code < 200 || code > 299) && !transfer_failed)
        failure = ModuleStepFailure{module_status_text(code)};
    else if (rc != CURLE_OK)
        failure =
            ModuleStepFailure{module_transfer_text(rc, errbuf, limits), errbuf[0] ? errbuf : curl_easy_strerror(rc)};
    if (failure) {
        std::error_code ec;
        fs::remove(package, ec);
        return failure;
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_DigestFinal_ex(d.digest, md, &len);
    static constexpr char digits[] = "0123456789abcdef";
    hex.clear();
    for (unsigned i = 0; i < len; ++i) {
        // High half first, so the byte 0x4f becomes "4f". Lower case matters: check_package_source
        // returns lower case, and the two are compared as plain text.
        hex += digits[md[i] >> 4];
        hex += digits[md[i] & 15];
    }
    return std::nullopt;
}

using ModuleArchive = std::unique_ptr<archive, decltype(&archive_read_free)>;

// Only the zip format is enabled, so other archive kinds fail as unreadable. The error text is
// copied into `error` before the handle that owns it is freed.
ModuleArchive module_open_archive(const fs::path& package, std::string& error) {
    ModuleArchive a(archive_read_new(), archive_read_free);
    archive_read_support_format_zip_seekable(a.get());
    if (archive_read_open_filename(a.get(), package.c_str(), 64 * 1024) != ARCHIVE_OK) {
        const char* e = archive_error_string(a.get());
        error = e ? e : "Unreadable package";
        return ModuleArchive(nullptr, archive_read_free);
    }
    return a;
}

// The strings belong to the entry, so they are copied. With no name at all the result is empty,
// which module_safe_relative refuses.
std::string module_entry_name(archive_entry* e) {
    if (const char* u = archive_entry_pathname_utf8(e)) return u;
    if (const char* p = archive_entry_pathname(e)) return p;
    return {};
}

// The entry's path relative to the module folder, or nothing when the name
// could lead anywhere else (absolute, a drive, "..", backslash, NUL or
// other control characters; "." parts and doubled slashes are folded).
std::optional<fs::path> module_safe_relative(std::string_view name) {
    if (name.empty() || name.front() == '/') return std::nullopt;
    for (char ch : name) {
        // Unsigned, because `char` may be signed and the bytes of a UTF-8 name would then be
        // negative and count as control characters.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f || c == '\\' || c == ':') return std::nullopt;
    }
    fs::path out;
    std::size_t pos = 0;
    // "a//./b.txt" becomes a/b.txt and "a/../b" is refused. The end position is still visited, so
    // "dir/" yields a last empty part, which is skipped.
    while (pos <= name.size()) {
        const auto slash = name.find('/', pos);
        const auto part = name.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") out /= std::string(part);
        if (slash == std::string_view::npos) break;
        pos = slash + 1;
    }
    // A name made only of dots and slashes, such as "./", would mean the module folder itself and
    // is refused.
    if (out.empty()) return std::nullopt;
    return out;
}

// Every entry is checked before anything is written; `declared` is the sum
// of the sizes the headers claim.
std::optional<std::string> module_check_entries(const fs::path& package, const PackageLimits& limits,
                                                std::uint64_t& declared) {
    std::string error;
    // This pass reads the archive to its end; module_extract opens it anew to write.
    auto a = module_open_archive(package, error);
    if (!a) return error;
    archive_entry* e = nullptr;
    std::uint64_t entries = 0;
    declared = 0;
    while (true) {
        const int r = archive_read_next_header(a.get(), &e);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            const char* m = archive_error_string(a.get());
            return m ? std::string(m) : std::string("Unreadable package");
        }
        const auto name = module_entry_name(e);
        // Counted before the name is looked at; exactly max_entries entries still pass.
        if (++entries > limits.max_entries)
            return "Package holds more than " + std::to_string(limits.max_entries) + " entries";
        if (!module_safe_relative(name)) return "Unsafe entry name in package: " + name;
        const auto type = archive_entry_filetype(e);
        // Links are refused in whatever way the entry states them: once unpacked, one could lead a
        // later entry's path out of the module folder.
        if (archive_entry_hardlink(e) || archive_entry_symlink(e) || type == AE_IFLNK)
            return "Link entry in package: " + name;
        if (type != AE_IFREG && type != AE_IFDIR) return "Unsupported entry in package: " + name;
        // An entry without a stated size adds nothing here; its bytes are counted when
        // module_extract writes them.
        if (archive_entry_size_is_set(e) && archive_entry_size(e) > 0)
            declared += static_cast<std::uint64_t>(archive_entry_size(e));
        if (declared > limits.max_unpacked_bytes)
            return "Package unpacks to more than " + std::to_string(limits.max_unpacked_bytes) + " bytes";
    }
    return std::nullopt;
}

// The bytes free for this account on the disk holding `p`; nothing when the
// system cannot tell.
std::optional<std::uint64_t> module_free_bytes(const fs::path& p) {
    struct statvfs v {};
    if (::statvfs(p.c_str(), &v) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(v.f_bavail) * static_cast<std::uint64_t>(v.f_frsize);
}

std::string module_disk_full_text(const PackageLimits& limits) {
    return "Ổ đĩa không đủ chỗ trống: giải nén gói sẽ để lại dưới " +
           std::to_string(limits.min_free_bytes / (1024 * 1024)) + " MB trống, đã dừng";
}

// Unpacking `more` bytes would leave the disk under its margin.
bool module_disk_would_fill(const fs::path& p, std::uint64_t more, const PackageLimits& limits) {
    const auto free = module_free_bytes(p);
    // When the free space is unknown the unpack goes on. The first test keeps the subtraction from
    // wrapping: with 500 free and a margin of 200, more than 300 further bytes are refused.
    return free && (*free < limits.min_free_bytes || *free - limits.min_free_bytes < more);
}

// How often, in bytes written, the unpack looks at the disk again: the sizes
// in the headers may lie, and other programs write to the disk meanwhile.
constexpr std::uint64_t kModuleDiskCheckEvery = 4u * 1024 * 1024;

std::string module_too_slow_text(const PackageLimits& limits) {
    return "Quá thời gian cài module (giới hạn " + std::to_string(limits.total_timeout.count() / 1000) + " giây)";
}

// Writes every entry under `staging` until `deadline`; sizes are counted as
// they come out, whatever the headers claimed.
std::optional<std::string> module_extract(const fs::path& package, const fs::path& staging, const PackageLimits& limits,
                                          Clock::time_point deadline) {
    std::string error;
    auto a = module_open_archive(package, error);
    if (!a) return error;
    archive_entry* e = nullptr;
    std::uint64_t written = 0;
    std::uint64_t next_disk_check = kModuleDiskCheckEvery;
    // One buffer of 64 KiB serves all entries, so memory use does not grow with the size of a
    // file.
    std::vector<char> buf(64 * 1024);
    while (true) {
        const int r = archive_read_next_header(a.get(), &e);
        if (r == ARCHIVE_EOF) return std::nullopt;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            const char* m = archive_error_string(a.get());
            return m ? std::string(m) : std::string("Unreadable package");
        }
        const auto name = module_entry_name(e);
        // Checked again because the package has been reopened, and because this is the path that
        // is really written to.
        const auto rel = module_safe_relative(name);
        if (!rel) return "Unsafe entry name in package: " + name;
        const fs::path target = staging / *rel;
        std::error_code ec;
        if (archive_entry_filetype(e) == AE_IFDIR) {
            fs::create_directories(target, ec);
            if (ec) return "Cannot create " + name + ": " + ec.message();
            continue;
        }
        // A zip need not list its folders, so a file's parents are created here.
        fs::create_directories(target.parent_path(), ec);
        if (ec) return "Cannot create " + name + ": " + ec.message();
        // O_EXCL makes a second entry of the same name fail instead of overwriting the first,
        // which also needs the staging folder to start empty. The mode is fixed, so modes stored
        // in the package are not applied.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) return "Cannot create " + name + ": " + std::error_code(errno, std::generic_category()).message();
        std::optional<std::string> failure;
        while (!failure) {
            const la_ssize_t n = archive_read_data(a.get(), buf.data(), buf.size());
            if (n == 0) break;
            if (n < 0) {
                const char* m = archive_error_string(a.get());
                failure = m ? std::string(m) : std::string("Unreadable entry ") + name;
                break;
            }
            written += static_cast<std::uint64_t>(n);
            // Tested before the chunk is written, so the files never hold more than the limit.
            if (written > limits.max_unpacked_bytes) {
                failure = "Package unpacks to more than " + std::to_string(limits.max_unpacked_bytes) + " bytes";
                break;
            }
            // Disk and deadline are looked at together, about once per 4 MiB written, rather than
            // for each chunk.
            if (written >= next_disk_check) {
                next_disk_check = written + kModuleDiskCheckEvery;
                if (module_disk_would_fill(staging, kModuleDiskCheckEvery, limits)) {
                    failure = module_disk_full_text(limits);
                    break;
                }
                if (Clock::now() >= deadline) {
                    failure = module_too_slow_text(limits);
                    break;
                }
            }
            // write may take fewer bytes than offered: of 65536 with 40000 taken, the next round
            // offers the remaining 25536.
            for (la_ssize_t off = 0; off < n;) {
                const auto w = ::write(fd, buf.data() + off, static_cast<std::size_t>(n - off));
                if (w <= 0) {
                    failure = "Cannot write " + name;
                    break;
                }
                off += w;
            }
        }
        ::close(fd);
        // The descriptor is already closed here. Files written so far stay in the staging folder,
        // which fetch_module_package removes.
        if (failure) return failure;
    }
}

}  // namespace

// Returns a copy, so an install keeps the limits it started with even when set_package_limits runs
// meanwhile.
PackageLimits package_limits() {
    std::lock_guard lk(module_limits_mutex());
    return module_limits_slot();
}

void set_package_limits(const PackageLimits& limits) {
    std::lock_guard lk(module_limits_mutex());
    module_limits_slot() = limits;
}

// An empty HOME counts as unset, and the account's entry in the password database is used instead.
// The folder is created when missing, so callers can use the path at once.
fs::path modules_dir() {
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h)
        home = h;
    else {
        // The strings `pw` points to live in this buffer, so the folder is copied into `home`
        // before it goes.
        std::vector<char> buf(16384);
        passwd pw{};
        passwd* found = nullptr;
        if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir && *found->pw_dir)
            home = found->pw_dir;
    }
    if (home.empty()) throw core::Failure("No home dir");
    fs::path dir = fs::path(home) / ".mervane" / "modules";
    fs::create_directories(dir);
    return dir;
}

namespace {

// The next code point of `text` from `at` (advanced past it); nothing when
// the bytes there are not well-formed UTF-8 (overlong forms, surrogates and
// values past U+10FFFF included).
std::optional<char32_t> module_next_code_point(std::string_view text, std::size_t& at) {
    // `at` must be inside `text`; the caller's loop condition sees to that.
    const auto b0 = static_cast<unsigned char>(text[at]);
    // The lead byte gives the length; 0 marks a byte that cannot start a character, such as a
    // continuation byte.
    std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xe ? 3 : (b0 >> 3) == 0x1e ? 4 : 0;
    if (len == 0 || at + len > text.size()) return std::nullopt;
    // Keeps the value bits of the lead byte, and each further byte adds six. For C3 A9 the lead
    // leaves 3, and 3 * 64 + 0x29 is 0xE9, "é".
    char32_t cp = len == 1 ? b0 : (b0 & (0x7f >> len));
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(text[at + i]);
        if ((b & 0xc0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (b & 0x3f);
    }
    // The smallest value each length may hold: C0 AF decodes to 0x2F, below 0x80, and is refused
    // as overlong.
    static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return std::nullopt;
    // Moves only on success, so a caller must stop at an empty result or it would read the same
    // bytes again.
    at += len;
    return cp;
}

// Characters that show as nothing, or as a blank, in a list of modules:
// controls, every white space but the plain space, format characters
// (zero-width space and joiners, direction marks, the word joiner, the byte
// order mark, tags), fillers and variation selectors.
bool module_id_invisible(char32_t c) {
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return true;
    // The plain space passes, since an id may hold one inside; those at the ends are caught by the
    // trim in check_new_module_id.
    if (c != 0x20 && core::is_unicode_space(c)) return true;
    return c == 0xad || c == 0x34f || c == 0x61c || c == 0x115f || c == 0x1160 || c == 0x17b4 || c == 0x17b5 ||
           (c >= 0x180b && c <= 0x180f) || (c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2060 && c <= 0x206f) || c == 0x2800 || c == 0x3164 || (c >= 0xfe00 && c <= 0xfe0f) || c == 0xfeff ||
           c == 0xffa0 || (c >= 0xfff0 && c <= 0xfffb) || (c >= 0x1d173 && c <= 0x1d17a) ||
           (c >= 0xe0000 && c <= 0xe0fff);
}

}  // namespace

// Makes sure the id is one folder name: no separators, no "." or "..", no control characters. The
// colon is barred because the staging and previous folders use it. Bytes of 0x80 and up pass, so
// accented names are allowed.
void check_module_id(std::string_view id) {
    bool bad = id.empty() || id == "." || id == "..";
    for (const char ch : id) {
        const auto c = static_cast<unsigned char>(ch);
        bad = bad || c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7f;
    }
    if (bad) throw core::AppError::bad_request(std::string(kBadModuleIdText));
}

void check_new_module_id(std::string_view id) {
    check_module_id(id);
    // Two ids that differ only in what nobody sees would be two folders and
    // two settings rows that look like one module.
    bool bad = core::trim_unicode_space(id).size() != id.size();
    // Stops at the first bad character; bytes that are not valid UTF-8 are refused as well.
    for (std::size_t at = 0; !bad && at < id.size();) {
        const auto c = module_next_code_point(id, at);
        bad = !c || module_id_invisible(*c);
    }
    if (bad) throw core::AppError::bad_request(std::string(kBadModuleIdText));
}

// Returns the checksum trimmed and in lower case, the form the computed digest has. An address
// shorter than the scheme fails the same comparison as a wrong one.
std::string check_package_source(std::string_view download_url, const std::optional<std::string>& checksum) {
    // The scheme is case-blind ("HTTPS://" is the same address).
    std::string scheme(download_url.substr(0, std::min<std::size_t>(download_url.size(), 8)));
    for (char& c : scheme)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (scheme != "https://") throw core::AppError::bad_request(std::string(kNeedHttpsText));
    // A missing checksum and a blank one get the same answer, that one is needed.
    const std::string digest = checksum ? core::trimmed(*checksum) : std::string();
    if (digest.empty()) throw core::AppError::bad_request(std::string(kNeedChecksumText));
    const auto is_hex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    // SHA-256 has 32 bytes, two digits each.
    if (digest.size() != 64 || !std::all_of(digest.begin(), digest.end(), is_hex))
        throw core::AppError::bad_request(std::string(kBadChecksumText));
    std::string lower = digest;
    for (char& c : lower)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// One unpack at a time, whatever the module: each may write up to the
// unpacked limit, and a few at once would fill the disk before any of them
// reached it. A waiter gives up at its install's deadline.
std::timed_mutex& module_unpack_turn() {
    static std::timed_mutex m;
    return m;
}

// The caller holds the lock of `module_id`, because the package file and both side folders are
// named after it. Nothing returned means the new folder is in place; otherwise `step` names the
// stage that failed, for the shop's message.
std::optional<PackageFailure> fetch_module_package(const std::string& download_url, const std::string& checksum,
                                                   const fs::path& modules_folder, const fs::path& module_folder,
                                                   const std::string& module_id, const PackageLimits& limits) {
    const auto deadline = Clock::now() + limits.total_timeout;
    const fs::path package = modules_folder / (module_id + ".mrvmod.tmp");
    std::string digest;
    if (auto failure = module_download(download_url, package, limits, deadline, digest))
        return PackageFailure{"tải về", std::move(failure->text), std::move(failure->detail)};
    std::error_code ec;
    // Compared before the archive is opened, so a package with another digest is never parsed.
    if (checksum != digest) {
        fs::remove(package, ec);
        return PackageFailure{"kiểm tra mã băm", "Mã băm không khớp: cần " + checksum + ", nhận được " + digest};
    }
    // A package that is no readable archive stays as the package file (the
    // next install overwrites it); the module folder is not touched.
    std::uint64_t declared = 0;
    if (auto failure = module_check_entries(package, limits, declared))
        return PackageFailure{"giải nén", std::move(*failure)};

    // Deferred so that the wait can end at the deadline. Taken only after the download, so a slow
    // server does not hold up other modules, and released on each return from here on.
    std::unique_lock turn(module_unpack_turn(), std::defer_lock);
    if (!turn.try_lock_until(deadline)) {
        fs::remove(package, ec);
        return PackageFailure{"giải nén", module_too_slow_text(limits)};
    }
    // Measured only once the turn is held, because an unpack that was still running would have
    // changed the free space.
    if (module_disk_would_fill(modules_folder, declared, limits)) {
        fs::remove(package, ec);
        return PackageFailure{"giải nén", module_disk_full_text(limits)};
    }
    // The colon cannot occur in a module id: these two names never collide
    // with another module's folder.
    const fs::path staging = modules_folder / (module_id + ":staging");
    const fs::path previous = modules_folder / (module_id + ":previous");
    try {
        // An install that was cut off may have left its staging folder; the unpack needs an empty
        // one.
        module_remove_tree(staging);
        fs::create_directory(staging);
    } catch (const std::exception& e) {
        return PackageFailure{"giải nén", e.what()};
    }
    if (auto failure = module_extract(package, staging, limits, deadline)) {
        fs::remove_all(staging, ec);
        return PackageFailure{"giải nén", std::move(*failure)};
    }
    try {
        // The old folder moves aside, the staging folder takes its place, and only then is the old
        // one deleted. All three sit in the modules folder, so the swap renames folders and copies
        // no files.
        module_remove_tree(previous);
        const bool had_folder = fs::exists(fs::symlink_status(module_folder));
        if (had_folder) fs::rename(module_folder, previous);
        // Uses the error code and not an exception, so that a failure can put the old folder back
        // right here.
        fs::rename(staging, module_folder, ec);
        if (ec) {
            if (had_folder) fs::rename(previous, module_folder);
            fs::remove_all(staging);
            return PackageFailure{"đưa vào thư mục", "Không đưa được gói vào thư mục: " + ec.message()};
        }
        // A leftover old folder does not fail the install, since the new one is already in place;
        // the next install of this id clears it.
        fs::remove_all(previous, ec);
    } catch (const std::exception& e) {
        fs::remove_all(staging, ec);
        return PackageFailure{"đưa vào thư mục", e.what()};
    }
    fs::remove(package, ec);
    return std::nullopt;
}

// Cuts off the query, the fragment and any user name and password, which may be secrets, before
// the address reaches the log. "u:p@host/a.zip?k=1" becomes "host/a.zip?…"; the ending shows that
// something was left out.
std::string url_for_log(std::string_view url) {
    const auto cut = url.find_first_of("?#");
    std::string out(url.substr(0, cut));
    const auto scheme_end = out.find("://");
    const auto authority = scheme_end == std::string::npos ? 0 : scheme_end + 3;
    const auto authority_end = std::min(out.find('/', authority), out.size());
    // Searches backwards from the end of the host part, so an "@" inside a password goes too,
    // while one in the path is left alone.
    const auto at = out.rfind('@', authority_end == 0 ? 0 : authority_end - 1);
    if (at != std::string::npos && at >= authority && at < authority_end) out.erase(authority, at + 1 - authority);
    if (cut != std::string_view::npos) out += "?…";
    return out;
}

void install_module(db::Pool& pool, const std::string& module_id, const std::string& download_url,
                    const std::optional<std::string>& checksum) {
    // Comes before the lock and the folder, so a refused request touches nothing.
    const std::string digest = check_package_source(download_url, checksum);
    // Keeps the mutex alive, as the map holds only a weak pointer. Declared before the guard, it
    // is released after it.
    auto lock = module_id_lock(module_id);
    std::lock_guard hold(*lock);
    auto log = module_log();
    const fs::path dir = modules_dir();
    log->info("Installing module '{}' from {}", module_id, url_for_log(download_url));
    // A module recorded without its package would tell the shop it has a
    // feature it does not have: the failure is the answer, nothing recorded.
    if (auto failure = fetch_module_package(download_url, digest, dir, dir / module_id, module_id, package_limits())) {
        const std::string text =
            "Không cài được module '" + module_id + "' (lỗi khi " + failure->step + "): " + failure->text;
        // curl's own words go to the log only; the caller gets `text`.
        if (failure->detail.empty())
            log->warn("{}", text);
        else
            log->warn("{} ({})", text, failure->detail);
        throw core::AppError::bad_request(text);
    }
    log->info("Module '{}' package extracted", module_id);
    // One reading for both rows, so the stored time and updated_at agree.
    const auto now = module_now();
    module_upsert(pool, "module_installed_" + module_id, "true", now);
    module_upsert(pool, "module_installed_at_" + module_id, std::to_string(now), now);
    log->info("Module '{}' installed successfully", module_id);
}

void uninstall_module(db::Pool& pool, const std::string& module_id) {
    // The same lock as for an install, so a folder is not removed while a new package is being
    // swapped in.
    auto lock = module_id_lock(module_id);
    std::lock_guard hold(*lock);
    auto log = module_log();
    const fs::path dir = modules_dir();
    log->info("Uninstalling module '{}'", module_id);
    // The folder goes first: if removing it throws, the row keeps its old value and the module is
    // not reported as gone.
    module_remove_tree(dir / module_id);
    // The row is set to "false" and not deleted, and the time of the last install stays as it was.
    module_upsert(pool, "module_installed_" + module_id, "false", module_now());
    log->info("Module '{}' uninstalled", module_id);
}

}  // namespace mervane::modules
