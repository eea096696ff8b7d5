#pragma once
// Add-on module packages: downloaded over https from a URL the owner names,
// checked against the SHA-256 digest the owner gives, unpacked into a folder
// of their own under ~/.mervane/modules, and recorded in app_config. A module
// is recorded only when its package is in place: a package that cannot be
// fetched, verified or unpacked fails the install, writes no record and
// leaves the previous folder exactly as it was. The package comes from the
// internet: every step has a limit.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mervane::db {
class Pool;
}

namespace mervane::modules {

inline constexpr std::string_view kBadModuleIdText = "Mã module không hợp lệ";
inline constexpr std::string_view kNeedHttpsText = "Địa chỉ tải gói module phải là địa chỉ https";
inline constexpr std::string_view kNeedChecksumText = "Cần có mã băm SHA-256 của gói module: 64 chữ số thập lục phân";
inline constexpr std::string_view kBadChecksumText =
    "Mã băm phải là mã SHA-256 của gói module: đúng 64 chữ số thập lục phân";

struct PackageLimits {
    std::chrono::milliseconds connect_timeout{15'000};
    // Fewer than `low_speed_bytes` a second, averaged over `low_speed_window`,
    // ends the download: a server that trickles would otherwise hold the
    // install (and the owner's heavy-work place) until the total bound.
    std::uint64_t low_speed_bytes = 1024;
    std::chrono::milliseconds low_speed_window{10'000};
    // The whole install: download, the wait for the unpack turn, the unpack.
    std::chrono::milliseconds total_timeout{60'000};
    std::uint64_t max_download_bytes = 100u * 1024 * 1024;
    std::uint64_t max_entries = 10'000;
    std::uint64_t max_unpacked_bytes = 1024u * 1024 * 1024;
    // An unpack never leaves the disk of the modules folder with less free
    // space than this: the database and its backups live on the same disk.
    std::uint64_t min_free_bytes = 512u * 1024 * 1024;
    // Empty: the system's certificate store. Else the only roots a package
    // server's certificate may chain to (the tests' own throw-away authority).
    std::string trusted_roots_pem;
};

// The limits and trust every install uses; tests lower the limits and name
// their own authority.
PackageLimits package_limits();
void set_package_limits(const PackageLimits& limits);

// ~/.mervane/modules (HOME, else the account's home), created when missing.
// Throws core::Failure "No home dir", or the file system's error.
std::filesystem::path modules_dir();

// The id names a folder and a file directly inside the modules folder: an
// empty id, "." and "..", a slash, backslash or colon, and any control
// character (a NUL would cut the path the system sees) are refused with
// AppError BadRequest. This is all an uninstall asks: a module installed by an
// older release under a laxer id must stay removable.
void check_module_id(std::string_view module_id);

// An id for a new install: check_module_id, and no id nobody could tell from
// another: blanks at either end, any white space but the plain space,
// invisible characters (zero-width, joiners, direction marks, fillers) and
// bytes that are not UTF-8 are refused with AppError BadRequest.
void check_new_module_id(std::string_view module_id);

// The address as the log may show it: a "user:password@" part and the query
// (signed links carry their token there) are cut, so no secret reaches the log.
std::string url_for_log(std::string_view url);

// The package source as an install accepts it: an https address and the
// package's SHA-256 digest as 64 hexadecimal digits (trimmed, any letter
// case). Returns the digest in lower case; else AppError BadRequest.
std::string check_package_source(std::string_view download_url, const std::optional<std::string>& checksum);

// Which step of the package step failed, as the shop reads it ("tải về",
// "kiểm tra mã băm", "giải nén", "đưa vào thư mục"), and what went wrong.
struct PackageFailure {
    std::string step;
    std::string text;
    std::string detail{};  // for the log only: the transfer library's own words
};

// The package step: download, checksum (lower-case hex), unpack into a
// staging folder, swap it into place. Nothing when it succeeded.
std::optional<PackageFailure> fetch_module_package(const std::string& download_url, const std::string& checksum,
                                                   const std::filesystem::path& modules_folder,
                                                   const std::filesystem::path& module_folder,
                                                   const std::string& module_id, const PackageLimits& limits);

// The whole install and uninstall (after the caller's owner and id checks).
// Two requests for one id run one after the other. A failed package step is
// AppError BadRequest naming the step; nothing is recorded then.
void install_module(db::Pool& pool, const std::string& module_id, const std::string& download_url,
                    const std::optional<std::string>& checksum);
void uninstall_module(db::Pool& pool, const std::string& module_id);

}  // namespace mervane::modules
