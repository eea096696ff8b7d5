#pragma once
// Replacing the whole database, with the product pictures and attachments,
// by a backup. Nothing changes until the file has passed every check and a
// safety dump of the current data lies on disk, read back as valid; the
// schema reset, the load and the post-load checks are one transaction; a
// load found to have left the database changed after all is undone by
// loading the safety dump back.
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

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
// Followed by what the file tried and kForbiddenStatementTail.
inline constexpr std::string_view kForbiddenStatementMessage =
    "File sao lưu chứa lệnh không được phép nên KHÔNG khôi phục: ";
inline constexpr std::string_view kForbiddenStatementTail = ". Dữ liệu hiện tại được giữ nguyên.";
inline constexpr std::string_view kSafetyDumpFailedMessage =
    "Không tạo được bản sao lưu an toàn trước khi khôi phục — đã dừng, dữ liệu hiện tại giữ nguyên.";
inline constexpr std::string_view kRestoreBusyMessage = "Đang khôi phục dữ liệu, vui lòng đợi";
inline constexpr std::string_view kSignInAgainNote = "Nên đăng nhập lại để tải dữ liệu mới.";
inline constexpr std::string_view kMediaCopyWarning = "Khôi phục: chép ảnh/tệp đính kèm lỗi (dữ liệu đã khôi phục)";
inline constexpr std::string_view kMigrationWarning = "Khôi phục: chạy migration sau khôi phục lỗi: ";

// A ZIP entry is decompressed onto the disk; a few hundred kilobytes can
// expand to terabytes. Past either figure the file counts as damaged.
struct RestoreLimits {
    std::uint64_t entry_bytes = 4ull << 30;  // one entry, decompressed
    std::uint64_t total_bytes = 8ull << 30;  // every entry read, decompressed
};

// {"data": {"auto_backup_before_restore", "note", "restored": true,
// "warnings": [...]}} or throws core::AppError (BadRequest for a refused file
// or a failed load, Conflict while another restore runs, InternalError for
// file-system and database failures and for a failed reload of the safety
// dump). Only one restore runs in the process at a time.
boost::json::value restore_backup_file(db::Pool& pool, std::string bytes, const RestoreLimits& limits = {});

}  // namespace mervane::restore
