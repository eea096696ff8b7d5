/*
 * Names, lists, publishes and removes the files of a backup folder. Age is read from the names,
 * not from file times, so a copied or touched file keeps its place in the order. Both retention
 * functions and both cleanups start from list_backup_file_names and act only on names their own
 * parser or pattern accepts; other files stay. The sync functions let callers put a file's content
 * on the disk before it gets its final name, and the folder entry after.
 */
#include "ops/backup/backup_files.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "ops/backup/backup_log.hpp"
#include "platform/core/business_time.hpp"
#include "platform/core/utf8.hpp"

namespace mervane::backup {
namespace fs = std::filesystem;
namespace chr = std::chrono;
namespace {

constexpr std::string_view kAutoPrefix = "mervane-auto-";

// Digits only, so signs and spaces are refused. Callers keep the text to nine digits at most,
// which fits an int; on overflow from_chars leaves v at 0, and a longer run would come back as 0
// rather than nullopt.
std::optional<int> digits(std::string_view s) {
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    int v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// "%Y-%m-%d" consumed whole: a four-digit year, one- or two-digit month and day.
std::optional<chr::year_month_day> parse_date(std::string_view text) {
    auto d1 = text.find('-');
    if (d1 == std::string_view::npos) return std::nullopt;
    auto d2 = text.find('-', d1 + 1);
    if (d2 == std::string_view::npos) return std::nullopt;
    // For "2026-12-14" the dashes are at 4 and 7, giving "2026", "12" and "14". A further dash
    // ends up in the day part and fails the length or the digit test.
    auto ys = text.substr(0, d1), ms = text.substr(d1 + 1, d2 - d1 - 1), ds = text.substr(d2 + 1);
    if (ys.size() != 4 || ms.size() > 2 || ds.size() > 2) return std::nullopt;
    auto y = digits(ys), m = digits(ms), d = digits(ds);
    if (!y || !m || !d) return std::nullopt;
    chr::year_month_day date{chr::year(*y), chr::month(static_cast<unsigned>(*m)), chr::day(static_cast<unsigned>(*d))};
    // Refuses days the calendar lacks, such as 2026-02-30.
    if (!date.ok()) return std::nullopt;
    return date;
}

}  // namespace

std::string auto_backup_file_name(chr::year_month_day date) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()));
    return std::string(kAutoPrefix) + buf + ".zip";
}

std::optional<chr::year_month_day> parse_auto_backup_date(std::string_view name) {
    // 17 is the 13-character prefix plus a 4-character extension; a shorter name would make the
    // length below wrap around. In "mervane-auto-2026-12-14.zip", 27 characters, 10 are left for
    // the date.
    if (name.size() < 17 || !name.starts_with(kAutoPrefix)) return std::nullopt;
    if (!name.ends_with(".zip") && !name.ends_with(".sql")) return std::nullopt;
    return parse_date(name.substr(kAutoPrefix.size(), name.size() - kAutoPrefix.size() - 4));
}

std::string backup_timestamp(std::int64_t now_unix) {
    // Shifts the time by the business offset and then formats it as if it were UTC, so the
    // server's own time zone plays no part. The result is 15 characters, such as 20261214_093000,
    // the form parse_safety_dump_name expects.
    chr::sys_seconds t{chr::seconds(now_unix + core::kBusinessUtcOffsetSeconds)};
    auto day = chr::floor<chr::days>(t);
    chr::year_month_day ymd{day};
    chr::hh_mm_ss hms{t - day};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02u%02u_%02d%02d%02d", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()));
    return buf;
}

std::string backup_timestamp() {
    return backup_timestamp(chr::duration_cast<chr::seconds>(chr::system_clock::now().time_since_epoch()).count());
}

// Plain names in no particular order. A missing folder gives an empty list and an error midway
// gives the names found so far, so callers need no error handling of their own. Names that are not
// valid UTF-8 are skipped.
std::vector<std::string> list_backup_file_names(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) return names;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code e2;
        if (!fs::is_regular_file(it->path(), e2)) continue;
        std::string name = it->path().filename().string();
        if (!core::is_valid_utf8(name)) continue;
        names.push_back(std::move(name));
    }
    return names;
}

// Keeps the newest kAutoBackupsKept files and returns the names it really deleted. It counts
// files, not days: a .zip and a .sql of one date take two places.
std::vector<std::string> rotate_auto_backups(const fs::path& folder) {
    std::vector<std::pair<chr::year_month_day, std::string>> dated;
    for (auto& name : list_backup_file_names(folder))
        if (auto date = parse_auto_backup_date(name)) dated.emplace_back(*date, std::move(name));
    std::vector<std::string> deleted;
    if (dated.size() <= kAutoBackupsKept) return deleted;
    std::sort(dated.begin(), dated.end(), [](auto& a, auto& b) {
        if (a.first != b.first) return a.first > b.first;
        // For equal dates the larger name comes first, so a .zip outlives the .sql of the same
        // day.
        return a.second > b.second;
    });
    for (std::size_t i = kAutoBackupsKept; i < dated.size(); ++i) {
        std::error_code ec;
        // remove returns false without an error when the file is already gone, hence the separate
        // text in the warning.
        if (fs::remove(folder / dated[i].second, ec) && !ec)
            deleted.push_back(dated[i].second);
        else
            logger()->warn("Không xoá được bản sao lưu cũ {}: {}", dated[i].second,
                           ec ? ec.message() : std::string("không còn file"));
    }
    return deleted;
}

// Tries stem.ext, then stem_1.ext, stem_2.ext and so on. link fails with EEXIST when the name is
// taken, where a rename would silently replace that backup, so two writers cannot end up with the
// same name. Both paths must be on one file system, since hard links cannot cross over.
fs::path move_to_free_name(const fs::path& tmp, const fs::path& folder, const std::string& stem,
                           const std::string& ext) {
    for (unsigned n = 0;; ++n) {
        fs::path target = folder / (stem + (n == 0 ? std::string() : "_" + std::to_string(n)) + ext);
        if (::link(tmp.c_str(), target.c_str()) == 0) {
            std::error_code ec;
            // Drops the second name of the same file; the content stays reachable through target.
            fs::remove(tmp, ec);
            sync_folder(folder);
            return target;
        }
        if (errno != EEXIST || n >= 100000)
            throw fs::filesystem_error("Không đặt được tên file sao lưu", tmp, target,
                                       std::error_code(errno, std::generic_category()));
    }
}

void sync_folder(const fs::path& folder) noexcept {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The condition covers both the open and the fsync. errno is saved before close, which could
    // overwrite it.
    const int failed = fd < 0 || ::fsync(fd) != 0 ? errno : 0;
    if (fd >= 0) ::close(fd);
    if (failed != 0) {
        // The function is noexcept, so an exception out of the logger would end the process.
        try {
            logger()->warn("Không ghi được thư mục {} xuống đĩa: {}", folder.string(),
                           std::error_code(failed, std::generic_category()).message());
        } catch (...) {}
    }
}

// Returns the error instead of logging it, so that a caller can refuse to rename a file that may
// not be whole on the disk. O_NOFOLLOW makes a symlink at this path an error, and a close failure
// is reported only if nothing failed earlier.
std::error_code sync_file(const fs::path& file) noexcept {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    const int failed = fd < 0 || ::fsync(fd) != 0 ? errno : 0;
    if (fd >= 0 && ::close(fd) != 0 && failed == 0) return {errno, std::generic_category()};
    return failed == 0 ? std::error_code() : std::error_code(failed, std::generic_category());
}

bool is_unfinished_backup_name(std::string_view name) {
    if (!name.ends_with(".tmp")) return false;
    if (!name.starts_with("mervane") && !name.starts_with(kSafetyDumpPrefix)) return false;
    name.remove_suffix(4);
    // The writer's own id between the final name and ".tmp", when it has one.
    for (std::string_view ext : {".zip", ".sql"}) {
        if (name.ends_with(ext)) return true;
        // "mervane-auto-2026-12-14.zip.4711.tmp" has lost its ".tmp" by now: ".zip." is found and
        // "4711" after it holds no dot, so it counts. With another dot in that part the name is
        // not taken for one of ours.
        const auto at = name.rfind(std::string(ext) + ".");
        if (at != std::string_view::npos && name.find('.', at + ext.size() + 1) == std::string_view::npos) return true;
    }
    return false;
}

namespace {

// <stamp> is 15 characters ("%Y%m%d_%H%M%S"), then nothing or "_<digits>".
std::optional<std::pair<std::string, unsigned long>> parse_safety_dump_name(std::string_view name) {
    if (!name.starts_with(kSafetyDumpPrefix) || !name.ends_with(".sql")) return std::nullopt;
    auto rest = name.substr(kSafetyDumpPrefix.size(), name.size() - kSafetyDumpPrefix.size() - 4);
    if (rest.size() < 15) return std::nullopt;
    auto stamp = rest.substr(0, 15);
    if (stamp[8] != '_' || !digits(stamp.substr(0, 8)) || !digits(stamp.substr(9))) return std::nullopt;
    auto tail = rest.substr(15);
    unsigned long n = 0;
    if (!tail.empty()) {
        // An underscore and one to nine digits, the form of the suffix move_to_free_name adds.
        if (tail.size() < 2 || tail.size() > 10 || tail[0] != '_' || !digits(tail.substr(1))) return std::nullopt;
        std::from_chars(tail.data() + 1, tail.data() + tail.size(), n);
    }
    return std::pair{std::string(stamp), n};
}

}  // namespace

std::vector<std::string> prune_safety_dumps(const fs::path& folder) {
    struct Dump {
        std::string stamp;
        unsigned long n;
        std::string name;
    };
    std::vector<Dump> dumps;
    for (auto& name : list_backup_file_names(folder))
        if (auto key = parse_safety_dump_name(name)) dumps.push_back({key->first, key->second, std::move(name)});
    std::vector<std::string> deleted;
    if (dumps.size() <= kSafetyDumpsKept) return deleted;
    // Stamps have a fixed width, so comparing them as text compares the times. The suffix is
    // compared as a number: as text, _10 would sort below _9 and the newer dump would be deleted
    // first.
    std::sort(dumps.begin(), dumps.end(), [](const Dump& a, const Dump& b) {
        if (a.stamp != b.stamp) return a.stamp > b.stamp;
        return a.n > b.n;
    });
    for (std::size_t i = kSafetyDumpsKept; i < dumps.size(); ++i) {
        std::error_code ec;
        if (fs::remove(folder / dumps[i].name, ec) && !ec)
            deleted.push_back(dumps[i].name);
        else
            logger()->warn("Không xoá được bản sao lưu trước khôi phục cũ {}: {}", dumps[i].name,
                           ec ? ec.message() : std::string("không còn file"));
    }
    return deleted;
}

// Goes by name alone, so a dump still being written under one of these names would be removed as
// well; it belongs at a moment when no dump is running. Folders that do not exist simply
// contribute no names.
void cleanup_raw_dumps(const fs::path& data_dir) {
    std::size_t count = 0;
    for (const fs::path& folder : {data_dir / "backups", data_dir / "backups" / "export-tmp"}) {
        for (auto& name : list_backup_file_names(folder)) {
            bool raw = name == "mervane-auto.sql.tmp" || (name.starts_with("dump_") && name.ends_with(".sql"));
            if (!raw) continue;
            std::error_code ec;
            if (fs::remove(folder / name, ec) && !ec) ++count;
        }
    }
    if (count > 0) logger()->info("Đã xoá {} file dump thô (chưa gỡ bí mật) còn sót", count);
}

// Looks only at the backups folder itself, not below it. A file that cannot be removed is left out
// of the count and does not stop the others.
void cleanup_unfinished_backups(const fs::path& data_dir) noexcept {
    try {
        const fs::path folder = data_dir / "backups";
        std::size_t count = 0;
        for (auto& name : list_backup_file_names(folder)) {
            if (!is_unfinished_backup_name(name)) continue;
            std::error_code ec;
            if (fs::remove(folder / name, ec) && !ec) ++count;
        }
        if (count > 0) logger()->info("Đã xoá {} file sao lưu ghi dở còn sót", count);
    } catch (...) {
        // A start goes on: the leftovers are neither listed nor counted.
    }
}

}  // namespace mervane::backup
