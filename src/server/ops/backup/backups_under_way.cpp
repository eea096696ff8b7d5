/*
 * Keeps a process-wide list of temporary files being written, guarded by one mutex. A guard adds
 * its path when built and erases it when destroyed, then wakes the waiters.
 */
#include "ops/backup/backups_under_way.hpp"

#include <condition_variable>
#include <mutex>
#include <system_error>

namespace mervane::backup {
namespace {

namespace fs = std::filesystem;

struct UnderWay {
    std::mutex mutex;
    std::condition_variable ended;
    std::list<fs::path> paths;
};

UnderWay& under_way() {
    static UnderWay u;
    return u;
}

}  // namespace

BackupUnderWay::BackupUnderWay(fs::path tmp_path) {
    auto& u = under_way();
    std::lock_guard lock(u.mutex);
    // List iterators survive other inserts and erases, so each guard can later erase exactly its
    // own entry.
    slot_ = u.paths.insert(u.paths.end(), std::move(tmp_path));
}

BackupUnderWay::~BackupUnderWay() {
    auto& u = under_way();
    {
        std::lock_guard lock(u.mutex);
        u.paths.erase(slot_);
    }
    u.ended.notify_all();
}

bool wait_for_backups(std::chrono::milliseconds limit) {
    auto& u = under_way();
    std::unique_lock lock(u.mutex);
    return u.ended.wait_for(lock, limit, [&] { return u.paths.empty(); });
}

std::size_t remove_unfinished_backups() {
    auto& u = under_way();
    std::lock_guard lock(u.mutex);
    for (const auto& p : u.paths) {
        std::error_code ec;
        fs::remove(p, ec);
    }
    // Counts registered paths, including those whose removal failed; entries stay until their
    // guards end.
    return u.paths.size();
}

}  // namespace mervane::backup
