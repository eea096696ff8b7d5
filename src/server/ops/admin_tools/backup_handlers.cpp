// Manual backups, the listing of the backups folder, the export download and
// the extra backup folder setting.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "ops/admin_tools/dto.hpp"
#include "ops/admin_tools/handlers.hpp"
#include "ops/backup/background_writer.hpp"
#include "ops/backup/backup_archive.hpp"
#include "ops/backup/backup_config.hpp"
#include "ops/backup/backup_files.hpp"
#include "ops/backup/backups_under_way.hpp"
#include "ops/restore/pg_tools.hpp"
#include "people/permissions/permission_checks.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/failure.hpp"
#include "platform/core/ulid.hpp"
#include "platform/core/unicode_space.hpp"
#include "platform/db/database_down.hpp"
#include "platform/db/pool.hpp"
#include "platform/http/json_io.hpp"
#include "platform/pg/data_dir.hpp"
#include "platform/pg/folder_access.hpp"

namespace mervane::handlers::admin_tools_api {

namespace fs = std::filesystem;
using core::AppError;

namespace {

constexpr std::string_view kBackupRightRefusal =
    "Bạn chưa được cấp quyền \"Sao lưu / Khôi phục dữ liệu\". Liên hệ chủ cửa hàng để được cấp.";
// Compressed bytes waiting for the archive thread while pg_dump goes on.
constexpr std::size_t kBackupQueueBytes = 32u << 20;

void require_backup_right(const state::AppState& st, const std::string& user_id) {
    permissions::require_feature(*st.pool, user_id, "admin.backup", kBackupRightRefusal);
}

std::string backup_kind(std::string_view name) {
    if (backup::parse_auto_backup_date(name)) return "auto";
    if (name.size() >= 20 && name.substr(0, 20) == "auto_before_restore_") return "before_restore";
    if (name.size() >= 13 && name.substr(0, 13) == "mervane-daily") return "legacy_auto";
    return "manual";
}

BackupConfigRecord backup_config_record(const backup::BackupConfig& c) {
    return {c.extra_dir,           c.last_extra_ok_at, c.last_extra_error,
            c.last_extra_error_at, c.last_auto_at,     c.last_auto_error};
}

// Whole mebibytes: what the backup needs rounded up, what the disk has
// rounded down, so that the two never read the other way round.
std::string backup_mebibytes(std::uintmax_t bytes, bool up) {
    return std::to_string((bytes + (up ? (1u << 20) - 1 : 0)) >> 20) + " MB";
}

std::string backup_disk_full_text(std::uintmax_t free_bytes, std::uintmax_t written) {
    return "Ổ đĩa đầy nên không sao lưu được: bản sao lưu cần hơn " + backup_mebibytes(written, true) +
           " nhưng ổ đĩa chỉ còn trống " + backup_mebibytes(free_bytes, false) +
           ". Hãy giải phóng dung lượng ổ đĩa rồi sao lưu lại; các bản sao lưu cũ vẫn được giữ nguyên.";
}

http::Response backup_config_answer(const backup::BackupConfig& c) {
    return http::json_response(BackupConfigAnswer{BackupConfigData{backup_config_record(c), 14}});
}

}  // namespace

// POST /api/tools/backup. The archive is written under a temporary name,
// read back and only then moved to mervane_<stamp>.zip (or mervane_<stamp>_1.zip…
// when another backup of the same second took that name): a failed or
// cut-off write never leaves a broken backup in the listing, and each answer
// names its own file.
http::Response create_backup(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    require_backup_right(st, user.id());
    fs::path data_dir, backups;
    try {
        data_dir = pg::resolve_data_dir();
        backups = data_dir / "backups";
        pg::make_private_dir(backups);
    } catch (...) {
        throw AppError::internal_current();
    }
    const std::string stamp = backup::backup_timestamp();
    fs::path final_path;
    const fs::path tmp_path = backups / ("mervane_" + stamp + ".zip." + core::new_ulid() + ".tmp");
    // Until the archive has its name or its temporary file is gone: a stop
    // of the program waits for it.
    std::optional<backup::BackupUnderWay> under_way(std::in_place, tmp_path);
    try {
        {
            backup::BackupArchiveFile archive(tmp_path);
            // Of the dump only its length and SHA-256 stay for the read-back.
            backup::DumpHasher dump;
            {
                // Beyond the queue the dump waits in a spill file: its
                // snapshot ends as soon as the database has sent it.
                backup::BackgroundWriter writer([&](std::string_view piece) { archive.write_dump(piece); },
                                                kBackupQueueBytes, backups);
                restore::stream_database_dump(*st.pool, [&](std::string_view piece) {
                    dump.add(piece);
                    writer.push(piece);
                });
                writer.finish();
            }
            archive.finish(data_dir);
            backup::check_archive_dump(tmp_path, dump.digest());
        }
        final_path = backup::move_to_free_name(tmp_path, backups, "mervane_" + stamp, ".zip");
    } catch (...) {
        std::error_code ec;
        const auto written = fs::file_size(tmp_path, ec);
        fs::remove(tmp_path, ec);
        // A full disk is the shop's to mend, not a fault of the program: say
        // so, with what the backup took before the space ran out.
        if (db::says_disk_full(core::chain_text(std::current_exception()))) {
            const auto space = fs::space(backups, ec);
            throw AppError::conflict(backup_disk_full_text(ec ? 0 : space.available, written));
        }
        if (auto e = std::current_exception()) {
            try {
                std::rethrow_exception(e);
            } catch (const AppError&) {
                throw;
            } catch (...) {
                throw AppError::internal_current();
            }
        }
    }
    under_way.reset();
    std::error_code ec;
    const auto size = fs::file_size(final_path, ec);
    std::optional<std::string> extra_error;
    try {
        extra_error = backup::copy_backup_to_extra_dir(final_path);
    } catch (const std::exception& e) {
        extra_error = e.what();
    }
    return http::json_response(CreatedBackupAnswer{CreatedBackup{
        final_path.string(), ec ? 0 : static_cast<std::uint64_t>(size), auth::unix_now(), std::move(extra_error)}});
}

// GET /api/tools/backups: regular files ending in .sql or .zip directly in
// the folder, newest first.
http::Response list_backups(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    require_backup_right(st, user.id());
    fs::path backups;
    try {
        backups = pg::resolve_data_dir() / "backups";
    } catch (...) {
        throw AppError::internal_current();
    }
    BackupListAnswer answer;
    std::error_code ec;
    fs::directory_iterator it(backups, ec);
    if (!ec) {
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            // lstat: a link is never followed out of the folder.
            struct stat info {};
            if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
            const std::string name = it->path().filename().string();
            if (name.size() < 4) continue;
            const auto ext = std::string_view(name).substr(name.size() - 4);
            if (ext != ".sql" && ext != ".zip") continue;
            answer.data.push_back(
                BackupListEntry{backup_kind(name), name, it->path().string(), static_cast<std::uint64_t>(info.st_size),
                                info.st_mtim.tv_sec < 0 ? 0 : static_cast<std::int64_t>(info.st_mtim.tv_sec)});
        }
    }
    std::stable_sort(answer.data.begin(), answer.data.end(),
                     [](const BackupListEntry& a, const BackupListEntry& b) { return a.created_at > b.created_at; });
    return http::json_response(answer);
}

// GET /api/tools/export: a fresh archive straight to the browser; nothing is
// kept on this PC.
http::Response export_data(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    require_backup_right(st, user.id());
    const std::string stamp = backup::backup_timestamp();
    const std::string dump = restore::dump_database(*st.pool, {"--clean", "--if-exists"});
    std::string archive;
    try {
        archive = backup::build_backup_archive(dump, pg::resolve_data_dir());
    } catch (...) {
        throw AppError::internal_current();
    }
    http::Response r;
    r.status = 200;
    r.set_header("Content-Type", "application/zip");
    r.set_header("Content-Disposition", "attachment; filename=\"mervane-backup-" + stamp + ".zip\"");
    r.body = std::move(archive);
    return r;
}

// GET /api/tools/backup-config
http::Response get_backup_config(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    require_backup_right(st, user.id());
    return backup_config_answer(backup::load_backup_config());
}

// PUT /api/tools/backup-config
http::Response update_backup_config(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto body = http::json_body<BackupConfigReq>(req);
    require_backup_right(st, user.id());
    std::optional<std::string> folder;
    if (body.extra_dir) {
        std::string text = core::trimmed(*body.extra_dir);
        if (!text.empty()) {
            if (!fs::path(text).is_absolute())
                throw AppError::bad_request("Cần đường dẫn đầy đủ (tuyệt đối) tới thư mục");
            std::optional<std::string> problem;
            try {
                problem = backup::check_dir_writable(text);
            } catch (...) {
                throw AppError::internal_current();
            }
            if (problem) throw AppError::bad_request(*problem);
            folder = std::move(text);
        }
    }
    backup::BackupConfig saved;
    try {
        std::lock_guard<std::mutex> hold(backup::backup_config_lock());
        saved = backup::read_backup_config();
        if (saved.extra_dir != folder) {
            saved.last_extra_ok_at.reset();
            saved.last_extra_error.reset();
            saved.last_extra_error_at.reset();
        }
        saved.extra_dir = folder;
        backup::write_backup_config(saved);
    } catch (...) {
        throw AppError::internal_current();
    }
    return backup_config_answer(saved);
}

}  // namespace mervane::handlers::admin_tools_api
