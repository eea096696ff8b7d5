/*
 * Keeps the backup settings as a small JSON file and copies finished backups to a second folder,
 * recording there how each copy went. Reading is lenient and falls back to defaults, while writing
 * goes through a temporary file and throws on failure. The plain read and write functions take no
 * lock themselves; their callers hold backup_config_lock(). copy_backup_to_extra_dir holds it just
 * while it loads the settings and again while it records the outcome, so a slow drive does not
 * block other users of the settings.
 */
#include "ops/backup/backup_config.hpp"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <fstream>
#include <iterator>
#include <system_error>

#include "ops/backup/backup_files.hpp"
#include "ops/backup/backup_log.hpp"
#include "platform/core/failure.hpp"
#include "platform/core/json_text.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/pg/data_dir.hpp"

namespace mervane::backup {
namespace fs = std::filesystem;
namespace json = boost::json;
namespace {

std::int64_t now_unix() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Written by hand rather than serialized by Boost.JSON, which gives one compact line; the file is
// indented with one member per line. The flag for the last member drops the comma that JSON
// forbids there.
void write_member(std::string& out, std::string_view name, const std::optional<std::string>& v, bool last) {
    out += "  ";
    core::append_json_string(out, name);
    out += ": ";
    if (v)
        core::append_json_string(out, *v);
    else
        out += "null";
    out += last ? "\n" : ",\n";
}

void write_member(std::string& out, std::string_view name, const std::optional<std::int64_t>& v, bool last) {
    out += "  ";
    core::append_json_string(out, name);
    out += ": ";
    out += v ? std::to_string(*v) : "null";
    out += last ? "\n" : ",\n";
}

// false when the member has the wrong type.
bool read_member(const json::object& o, std::string_view name, std::optional<std::string>& into) {
    auto it = o.find(name);
    // An absent member and an explicit null mean the same: the target stays empty and the member
    // counts as accepted.
    if (it == o.end() || it->value().is_null()) return true;
    if (!it->value().is_string()) return false;
    into = std::string(it->value().get_string());
    return true;
}

// Accepts whole numbers that fit a signed 64-bit value. 1.5 is parsed as a double and refused, and
// 9223372036854775808, one above the maximum, arrives as unsigned and is refused too instead of
// wrapping to a negative time.
bool read_member(const json::object& o, std::string_view name, std::optional<std::int64_t>& into) {
    auto it = o.find(name);
    if (it == o.end() || it->value().is_null()) return true;
    const auto& v = it->value();
    if (v.is_int64())
        into = v.get_int64();
    else if (v.is_uint64() && v.get_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
        into = static_cast<std::int64_t>(v.get_uint64());
    else
        return false;
    return true;
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::system_error(errno, std::generic_category(), "không mở được " + path.string());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed before the second test, because small contents sit in the stream's buffer and a full
    // disk may show up only when they are flushed.
    out.close();
    if (!out) throw std::system_error(errno, std::generic_category(), "không ghi được " + path.string());
}

}  // namespace

// A local static is set up on first use, safely across threads. The mutex is not recursive: code
// that already holds it, such as a change passed to update_backup_config, must call
// read_backup_config and not load_backup_config.
std::mutex& backup_config_lock() {
    static std::mutex lock;
    return lock;
}

fs::path backup_config_path() { return pg::resolve_data_dir() / "backup-config.json"; }

std::string backup_config_text(const BackupConfig& c) {
    std::string out = "{\n";
    write_member(out, "extra_dir", c.extra_dir, false);
    write_member(out, "last_extra_ok_at", c.last_extra_ok_at, false);
    write_member(out, "last_extra_error", c.last_extra_error, false);
    write_member(out, "last_extra_error_at", c.last_extra_error_at, false);
    write_member(out, "last_auto_at", c.last_auto_at, false);
    write_member(out, "last_auto_error", c.last_auto_error, true);
    out += "}";
    return out;
}

// All or nothing: one member of the wrong type refuses the whole text, even when the others are
// fine. Members with unknown names are ignored, and anything but white space after the closing
// brace is a parse error.
std::optional<BackupConfig> parse_backup_config(std::string_view text) {
    json::error_code ec;
    json::value v = json::parse(text, ec);
    if (ec || !v.is_object()) return std::nullopt;
    const auto& o = v.get_object();
    BackupConfig c;
    bool ok = read_member(o, "extra_dir", c.extra_dir) && read_member(o, "last_extra_ok_at", c.last_extra_ok_at) &&
              read_member(o, "last_extra_error", c.last_extra_error) &&
              read_member(o, "last_extra_error_at", c.last_extra_error_at) &&
              read_member(o, "last_auto_at", c.last_auto_at) && read_member(o, "last_auto_error", c.last_auto_error);
    if (!ok) return std::nullopt;
    return c;
}

BackupConfig read_backup_config() {
    try {
        std::ifstream in(backup_config_path(), std::ios::binary);
        if (!in) return {};
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Reaching the end of the file sets eofbit, not badbit, so this catches real read errors
        // only.
        if (in.bad()) return {};
        return parse_backup_config(text).value_or(BackupConfig{});
    } catch (...) {
        // Also covers a data directory that cannot be resolved: readers get defaults, never an
        // exception.
        return {};
    }
}

BackupConfig load_backup_config() {
    std::lock_guard<std::mutex> hold(backup_config_lock());
    return read_backup_config();
}

void write_backup_config(const BackupConfig& config) {
    fs::path path = backup_config_path();
    fs::path tmp = path;
    // replace_extension swaps ".json" for ".json.tmp", giving backup-config.json.tmp in the same
    // folder, so the rename below stays within one file system and replaces the old file in one
    // step.
    tmp.replace_extension("json.tmp");
    write_file(tmp, backup_config_text(config));
    // Whole on the disk before it replaces the settings: a power cut leaves
    // the old file or the new one, never an empty one.
    if (auto ec = sync_file(tmp)) throw fs::filesystem_error("Không ghi được file cấu hình sao lưu", tmp, ec);
    fs::rename(tmp, path);
    // Makes the rename itself durable. A failure here is logged and not thrown, since the new
    // settings are already in place.
    sync_folder(path.parent_path());
}

json::object backup_config_json(const BackupConfig& c) {
    json::object o;
    auto put = [&](std::string_view name, const auto& v) {
        if (v)
            o[name] = *v;
        else
            o[name] = nullptr;
    };
    // The object keeps insertion order, so these calls fix the order of members in the answer; it
    // matches the file's.
    put("extra_dir", c.extra_dir);
    put("last_extra_ok_at", c.last_extra_ok_at);
    put("last_extra_error", c.last_extra_error);
    put("last_extra_error_at", c.last_extra_error_at);
    put("last_auto_at", c.last_auto_at);
    put("last_auto_error", c.last_auto_error);
    return o;
}

std::optional<std::string> check_dir_writable(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return "Thư mục không tồn tại hoặc chưa kết nối (USB chưa cắm?): " + folder.string();
    // Writes a real file, because a read-only mount or a full drive does not show in the folder's
    // existence. The probe is removed again, and a failure to remove it does not count as a
    // refusal.
    fs::path probe = folder / ".mervane-write-test";
    try {
        write_file(probe, "ok");
    } catch (const std::system_error& e) {
        return "Không ghi được vào " + folder.string() + ": " + e.code().message();
    }
    fs::remove(probe, ec);
    return std::nullopt;
}

// Each step runs only if the ones before it succeeded, with the first problem kept in failure; the
// end of the function then logs and records either outcome. The time is taken before the copying,
// so the recorded moment is the start of the attempt.
std::optional<std::string> copy_backup_to_extra_dir(const fs::path& backup_file) {
    BackupConfig config = load_backup_config();
    // A folder of nothing but white space counts as not set: no copy, no record, no error.
    if (!config.extra_dir || core::is_blank(*config.extra_dir)) return std::nullopt;
    fs::path folder(std::string(core::trim_unicode_space(*config.extra_dir)));
    const std::int64_t now = now_unix();

    std::optional<std::string> failure = check_dir_writable(folder);
    fs::path destination;
    if (!failure) {
        fs::path name = backup_file.filename();
        if (name.empty())
            failure = "Tên file sao lưu không hợp lệ";
        else {
            destination = folder / name;
            fs::path tmp = folder / (name.string() + ".tmp");
            std::error_code ec;
            // Overwriting lets a new attempt reuse a ".tmp" that an interrupted copy left behind.
            fs::copy_file(backup_file, tmp, fs::copy_options::overwrite_existing, ec);
            // The copy on the drive before it takes the backup's name: a drive
            // pulled out or a power cut must not leave a cut-off file there
            // that counts among the kept backups.
            if (!ec) ec = sync_file(tmp);
            if (ec) {
                // The text is built before the cleanup, because fs::remove reuses ec and would
                // replace the cause of the failure.
                failure = "Chép sang " + folder.string() + " thất bại: " + ec.message();
                fs::remove(tmp, ec);
            } else {
                fs::rename(tmp, destination, ec);
                if (ec)
                    failure = "Đổi tên trong " + folder.string() + " thất bại: " + ec.message();
                else
                    sync_folder(folder);
            }
        }
    }

    if (!failure) {
        // Old copies are thinned out only after the new one has its final name, so a failed copy
        // costs none of the existing ones.
        rotate_auto_backups(folder);
        logger()->info("Đã chép bản sao lưu sang thư mục thêm → {}", destination.string());
        update_backup_config([&](BackupConfig& c) {
            c.last_extra_ok_at = now;
            c.last_extra_error.reset();
            c.last_extra_error_at.reset();
        });
        return std::nullopt;
    }
    logger()->warn("Chép sang thư mục sao lưu thêm thất bại (bỏ qua): {}", *failure);
    // last_extra_ok_at is left alone, so the settings still tell when a copy last succeeded.
    update_backup_config([&](BackupConfig& c) {
        c.last_extra_error = *failure;
        c.last_extra_error_at = now;
    });
    return failure;
}

}  // namespace mervane::backup
