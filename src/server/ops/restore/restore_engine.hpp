#pragma once
// Replacing the whole database, with the product pictures and attachments,
// by a backup. A restored file gives its author the shop's rows and nothing
// more: nothing in it runs. The program makes a database for it alone, builds
// its schema with its own migrations, and streams into it only the data of
// the file's COPY blocks, each into a table and columns the migrations made;
// every other statement of the file is read past and never sent. Then the
// start's own steps bring the rows up to this release, the settings file is
// applied, the sessions go and the signing key is new. Only then does it
// take the program's database's name; until that moment the current
// database is untouched and serving, and a failed load or check leaves it as
// it was. A safety dump of the current data, taken while the file loads,
// lies on disk, read back as valid, before the restored database takes the
// program's database's name.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "ops/restore/derived_figures.hpp"
#include "ops/restore/restored_books.hpp"

namespace mervane::db {
class Pool;
}

namespace mervane::restore {

inline constexpr std::string_view kBadZipMessage =
    "File .zip bị hỏng, không đọc được. Dữ liệu hiện tại được giữ nguyên.";
inline constexpr std::string_view kNoDumpMessage =
    "File .zip không có dữ liệu sao lưu (thiếu database.sql). Dữ liệu hiện tại được giữ nguyên.";
inline constexpr std::string_view kLoadFailedMessage =
    "File sao lưu bị lỗi nên KHÔNG khôi phục. Dữ liệu hiện tại được giữ nguyên.";
// Each followed by what it names and kDataKeptTail.
inline constexpr std::string_view kUnknownTableMessage =
    "File sao lưu có dữ liệu của bảng không có trong chương trình nên KHÔNG khôi phục: bảng ";
inline constexpr std::string_view kUnknownColumnMessage =
    "File sao lưu có dữ liệu của cột không có trong chương trình nên KHÔNG khôi phục: bảng ";
inline constexpr std::string_view kBadBlockMessage = "File sao lưu có khối dữ liệu hỏng nên KHÔNG khôi phục: bảng ";
inline constexpr std::string_view kNoUsersMessage =
    "File sao lưu không có người dùng nào nên KHÔNG khôi phục: không có dòng nào trong bảng ";
inline constexpr std::string_view kDataKeptTail = ". Dữ liệu hiện tại được giữ nguyên.";
inline constexpr std::string_view kSafetyDumpFailedMessage =
    "Không tạo được bản sao lưu an toàn trước khi khôi phục — đã dừng, dữ liệu hiện tại giữ nguyên.";
inline constexpr std::string_view kRestoreBusyMessage = "Đang khôi phục dữ liệu, vui lòng đợi";
inline constexpr std::string_view kDatabaseGoneMessage =
    "Mất kết nối cơ sở dữ liệu trong lúc khôi phục nên KHÔNG khôi phục. Dữ liệu hiện tại được giữ nguyên, vui lòng "
    "thử lại sau ít giây.";
inline constexpr int kDatabaseGoneRetrySeconds = 5;
inline constexpr std::string_view kWritesStillRunningMessage =
    "Còn thao tác lưu đang chạy nên chưa khôi phục. Dữ liệu hiện tại được giữ nguyên, vui lòng thử lại sau ít phút.";
inline constexpr std::string_view kMigrationFailedMessage =
    "File sao lưu không nâng cấp được lên phiên bản này nên KHÔNG khôi phục. Dữ liệu hiện tại được giữ nguyên.";
// What a restore did, said plainly: an admin who restores a file makes its
// users and their rights the shop's, whoever they are.
inline constexpr std::string_view kReplacedEverythingNote =
    "Đã thay toàn bộ dữ liệu bằng dữ liệu của tệp sao lưu, kể cả người dùng, mật khẩu và phân quyền.";
inline constexpr std::string_view kSignInAgainNote =
    "Mọi phiên đăng nhập đã kết thúc: đăng nhập lại bằng tài khoản có trong bản sao lưu.";
inline constexpr std::string_view kMediaCopyWarning = "Khôi phục: chép ảnh/tệp đính kèm lỗi (dữ liệu đã khôi phục)";
inline constexpr std::string_view kMigrationWarning = "Khôi phục: chạy migration sau khôi phục lỗi: ";

// A ZIP entry is decompressed onto the disk; a few hundred kilobytes can
// expand to terabytes. Past either figure the file counts as damaged.
struct RestoreLimits {
    std::uint64_t entry_bytes = 4ull << 30;  // one entry, decompressed
    std::uint64_t total_bytes = 8ull << 30;  // every entry read, decompressed
};

struct RestoreHooks {
    // Called once the restored database is the program's, with the new
    // signing key it holds: the running server signs and verifies with it
    // from then on, so no token made before the restore is accepted.
    std::function<void(const std::vector<unsigned char>&)> use_signing_key;
    // Called once the file's rows are in, before anything of the current
    // database changes, with the file's owner accounts: an AppError thrown
    // refuses the file, the current data kept.
    std::function<void(const std::vector<RestoredAccount>&)> accept_owners;
    // Whether an owner restores: anyone else restores only a file that grants
    // as the live data does (ops/restore/restore_rights.hpp). False unless
    // the caller knows an owner restores: a caller that forgets to say so
    // must not let a file grant what the live data does not.
    bool by_owner = false;
    // Called once the file's figures are derived from its documents, before
    // anything of the current database changes, with the orders whose totals
    // differ from their lines (kept as they are): an AppError thrown refuses
    // the file, the current data kept.
    std::function<void(const std::vector<DriftedOrder>&)> accept_drifted_orders;
};

// A restore an owner runs with nothing hooked (a benchmark, a test of the
// engine alone).
inline RestoreHooks owner_hooks() {
    RestoreHooks hooks;
    hooks.by_owner = true;
    return hooks;
}

// {"data": {"auto_backup_before_restore", "costly_password_users": [...],
// "drifted_orders": [...], "note", "owners": [...], "rebuilt": [texts],
// "replaced", "restored": true, "warnings": [...]}}
// (the file's owner accounts, and those whose stored password no sign-in
// may pay for, as accounts_json gives them) or throws core::AppError (BadRequest for a
// refused file, a failed load or a file the migrations cannot bring to this
// release, Conflict while another restore runs, Unavailable when writes
// under way did not end or the database went away before the swap,
// InternalError for file-system and other database failures). From its
// safety dump's snapshot until the swap is done (or it failed) every write
// request is held back (platform/http/write_pause.hpp). Only one restore runs in the process
// at a time. The superuser's password is read from `pg_password` of the
// data directory: only it makes and renames databases.
boost::json::value restore_backup_file(db::Pool& pool, std::string bytes, const RestoreLimits& limits = {},
                                       const RestoreHooks& hooks = {});
// The same from a file on the disk (a backup of the backups folder), read
// from there in pieces: however large the backup, no copy of it is held in
// memory. A file that cannot be read is an InternalError.
boost::json::value restore_backup_path(db::Pool& pool, const std::filesystem::path& file,
                                       const RestoreLimits& limits = {}, const RestoreHooks& hooks = {});

// At the start, before the server serves: the last steps of a restore cut
// short after its swap (the media files still waiting in backups/restore-tmp
// moved into place, the restore's mark taken off the database), then
// everything a restore left in backups/restore-tmp goes. When a file cannot
// be moved (a full disk, a file where its folder must go), its restore's
// media folder and the mark stay, so the next start tries again. Runs after
// the start put the program's database back (platform/pg/restore_leftovers).
// Never throws; what it did is logged.
void finish_cut_restore(db::Pool& pool, const std::filesystem::path& data_dir) noexcept;

}  // namespace mervane::restore
