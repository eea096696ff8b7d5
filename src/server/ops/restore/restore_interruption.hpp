#pragma once
// What stopped a restore when it was not the file: the database server that
// went away or was started again under it, a statement stopped from outside
// (the orphan backends of a killed server are interrupted before they end),
// a full disk. Each step's own answer (a file that cannot be brought up to
// this release, a load that fails) is the file's fault only when none of
// these is the cause; the restore did not happen either way, and the same
// file may be sent again.
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/db/conn_settings.hpp"

namespace mervane::db {
class Session;
}

namespace mervane::restore {

// The database server a restore started on.
struct RestoreServer {
    db::ConnSettings live;  // the program's database
    std::string started;    // pg_postmaster_start_time() then, as text
    std::filesystem::path data_dir;
};

RestoreServer restore_server(db::Session& live, db::ConnSettings settings, std::filesystem::path data_dir);

// What the failure's own chain says, before the server is asked: a statement
// stopped (`cancelled`) is a cut only when the server is no longer the one
// the restore began on, else the statement's own time-out.
enum class RestoreCut { none, database_gone, disk_full, cancelled };
RestoreCut restore_cut_of(const std::exception_ptr& failure);

// Inside a catch of a restore step, with its failure: throws the answer when
// the cause is none of the file's (503 kDatabaseGoneMessage; for a full disk
// what a request says while the server is down for it, else
// kDiskFullMessage), and returns when it is the step's to answer. Besides the
// chain, the server is asked whether it is still the one the restore started
// on. A refusal of the file (any AppError but an internal error) returns.
void rethrow_if_interrupted(const RestoreServer& server, const std::exception_ptr& failure);

// Whether the failure is a refusal of the file a step or a hook made (any
// AppError but an internal error), to be answered as it is. An internal
// error, whatever step wrapped it, goes through rethrow_if_interrupted first.
bool is_file_refusal(const std::exception_ptr& failure);

// A statement of the restore ran past the time-out the server gives it on a
// shop this large: sending the same file again meets the same time-out.
inline constexpr std::string_view kRestoreTimedOutMessage =
    "Khôi phục chạy quá thời gian cho phép của một lệnh cơ sở dữ liệu nên đã dừng và KHÔNG khôi phục. Dữ liệu hiện "
    "tại được giữ nguyên; hãy báo kỹ thuật để khôi phục tệp lớn này.";

inline constexpr std::string_view kDiskFullMessage =
    "Ổ đĩa đầy nên KHÔNG khôi phục. Hãy giải phóng dung lượng ổ đĩa rồi khôi phục lại. Dữ liệu hiện tại được giữ "
    "nguyên.";

}  // namespace mervane::restore
