/*
 * Runs three checks in order on pgdata, each reading the disk afresh so that it sees what the one
 * before left. A password restored by the first makes the second pass over the cluster, and a
 * pgdata moved by the second is already empty for the third. Moves are renames inside the data
 * directory, and an empty pgdata takes the old one's place.
 */
#include "platform/pg/cluster_recovery.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>

#include "platform/core/failure.hpp"
#include "platform/pg/cluster.hpp"
#include "platform/pg/pg_log.hpp"
#include "platform/pg/pg_password.hpp"

namespace mervane::pg {
namespace fs = std::filesystem;
namespace {

// A file whose presence cannot be told (permissions, I/O) counts as present:
// doubt never moves a cluster away.
bool surely_absent(const fs::path& p) {
    // errno is read only after stat has failed. ENOTDIR or EACCES therefore count as present,
    // while a dangling symlink gives ENOENT and counts as absent.
    struct stat st {};
    return ::stat(p.c_str(), &st) != 0 && errno == ENOENT;
}

long long unix_seconds() {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    // A clock set before 1970 gives 0, which keeps a minus sign out of the folder name.
    return s.count() < 0 ? 0 : s.count();
}

void move_aside(const fs::path& pgdata, const fs::path& target, const char* failure_text,
                const std::optional<RunAs>& run_as) {
    try {
        // When the rename fails, the throw comes before a new pgdata is made, so the old folder
        // stays where it was.
        fs::rename(pgdata, target);
    } catch (...) {
        core::rethrow_with_context(failure_text);
    }
    create_cluster_dir(pgdata, run_as);
}

}  // namespace

void recover_cluster_folder(const fs::path& data_dir, const std::optional<RunAs>& run_as) {
    auto pgdata = data_dir / "pgdata";
    create_cluster_dir(pgdata, run_as);
    auto password = pg_password_path(data_dir);
    auto version = pgdata / "PG_VERSION";

    if (!surely_absent(version) && surely_absent(password)) {
        std::string copy;
        try {
            copy = read_trimmed(pg_password_bak_path(data_dir));
        } catch (...) {
            copy.clear();  // no usable copy: the legacy rule below decides
        }
        if (!copy.empty()) {
            logger()->warn("Thiếu pg_password nhưng có pg_password.bak — khôi phục mật khẩu, KHÔNG dời cluster");
            try {
                // A failed write must end the recovery here: going on would find the password
                // still absent and move a cluster whose password is known.
                write_secret_file(password, copy);
            } catch (...) {
                core::rethrow_with_context("Không khôi phục được pg_password từ bản sao");
            }
        }
    }

    // Both files are looked up again, because the step above may just have written the password.
    if (!surely_absent(version) && surely_absent(password)) {
        auto target = data_dir / ("pgdata.legacy.bak." + std::to_string(unix_seconds()));
        logger()->warn("Legacy pgdata detected without password file — moving to {} (KHÔNG xoá)", target.string());
        move_aside(pgdata, target, "Không di chuyển được pgdata cũ để bảo toàn dữ liệu", run_as);
    }

    if (surely_absent(version)) {
        std::error_code ec;
        fs::directory_iterator it(pgdata, ec);
        // A folder that cannot be listed sets ec and is left alone; an iterator equal to the end
        // means pgdata is empty.
        if (!ec && it != fs::directory_iterator()) {
            auto target = data_dir / ("pgdata.broken.bak." + std::to_string(unix_seconds()));
            logger()->warn("pgdata không phải cluster hợp lệ nhưng còn rác — chuyển sang {} để initdb sạch",
                           target.string());
            move_aside(pgdata, target, "Không dọn được pgdata hỏng", run_as);
        }
    }
}

}  // namespace mervane::pg
