/*
 * Keeps one process-wide record of a stopped database server behind a mutex and turns such a
 * record into the Vietnamese texts shown to users. Publishing replaces the whole record, and
 * reading hands out a copy, so a caller works on its own snapshot without holding the lock. The
 * text builders take the record as an argument and touch no shared state.
 */
#include "platform/db/database_down.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace mervane::db {
namespace {

struct DatabaseDownState {
    std::mutex mutex;
    std::optional<DatabaseDown> down;
};

// Built on the first call, which C++ makes thread-safe, so use does not depend on the
// initialization order of other files.
DatabaseDownState& database_down_state() {
    static DatabaseDownState state;
    return state;
}

}  // namespace

void publish_database_down(std::optional<DatabaseDown> down) {
    auto& s = database_down_state();
    std::lock_guard lk(s.mutex);
    s.down = down;
}

std::optional<DatabaseDown> database_down() {
    auto& s = database_down_state();
    std::lock_guard lk(s.mutex);
    return s.down;
}

bool says_disk_full(std::string_view text) {
    // strerror(ENOSPC) as PostgreSQL and the C library write it.
    static constexpr std::string_view kNoSpace = "no space left on device";
    // Only the character from `text` is lowered, so kNoSpace must stay in lower case. tolower is
    // undefined for negative char values, hence the cast.
    const auto it = std::search(text.begin(), text.end(), kNoSpace.begin(), kNoSpace.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
    });
    return it != text.end();
}

DatabaseDownAnswer database_down_answer(const DatabaseDown& down, std::chrono::steady_clock::time_point now) {
    // Rounded up, so nobody is sent back before the try: 59001 ms gives 60. A try 300 ms overdue
    // gives 0, which the max below lifts to 1.
    const auto left = std::chrono::ceil<std::chrono::seconds>(down.next_try - now).count();
    DatabaseDownAnswer a;
    a.retry_after_seconds = static_cast<int>(std::max<decltype(left)>(1, left));
    const std::string seconds = std::to_string(a.retry_after_seconds);
    a.text = down.disk_full ? "Cơ sở dữ liệu đã dừng vì ổ đĩa đầy. Hãy giải phóng dung lượng ổ đĩa; chương trình tự "
                              "khởi động lại sau " +
                                  seconds + " giây."
                            : "Cơ sở dữ liệu đã dừng và chưa khởi động lại được; chương trình tự thử lại sau " +
                                  seconds + " giây.";
    return a;
}

std::string database_down_status(const DatabaseDown& down) {
    return down.disk_full ? "Cơ sở dữ liệu đã dừng vì ổ đĩa đầy — hãy giải phóng dung lượng ổ đĩa, chương trình "
                            "đang tự thử khởi động lại"
                          : "Cơ sở dữ liệu đã dừng — chương trình đang tự thử khởi động lại";
}

}  // namespace mervane::db
