#pragma once
// Writes held back while the database is being replaced. A restore's safety
// dump is a snapshot of the database: a write committed after it and before
// the restored database takes the program's name would be in neither, lost
// although it was answered as saved. So from just before the snapshot until
// the swap is done (or the restore failed) every write is refused before it
// does any work, with a text that says why and when to try again; reads go
// on. A pause also waits for the writes already under way, so that each of
// them is in the snapshot.
//
// One for the whole process: only one restore runs in it at a time.
#include <chrono>
#include <memory>
#include <string_view>

namespace mervane::http {

inline constexpr std::string_view kRestoreUnderWayText =
    "Đang khôi phục dữ liệu, chưa thể lưu. Vui lòng thử lại sau ít phút.";
// Seconds a client waits before it sends a refused write again.
inline constexpr int kRestoreRetryAfterSeconds = 10;

// Held by one write while it runs; empty when writes are paused (then the
// write must not start).
std::shared_ptr<void> enter_write();

// Writes running now (entered and not yet left).
std::size_t writes_under_way();

class WritePause {
public:
    // From here every enter_write() is refused.
    WritePause();
    // Writes are let in again.
    ~WritePause();
    WritePause(const WritePause&) = delete;
    WritePause& operator=(const WritePause&) = delete;

    // Waits until no write that entered before the pause still runs; false
    // when some still did after `wait`.
    bool drain(std::chrono::milliseconds wait);
};

}  // namespace mervane::http
