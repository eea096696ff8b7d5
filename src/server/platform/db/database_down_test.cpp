// What a request is told while the database server is down between tries.
#include "platform/db/database_down.hpp"

#include <gtest/gtest.h>

namespace mervane::db {
namespace {

using namespace std::chrono_literals;

// Covers both causes and the three kinds of remaining time: whole seconds stay as they are, a
// started second counts in full, and an overdue try still gives 1.
TEST(DatabaseDown, TheAnswerNamesTheCauseAndTheNextTry) {
    const auto now = std::chrono::steady_clock::now();
    struct Case {
        bool disk_full;
        std::chrono::milliseconds left;
        const char* text;
        int retry_after;
    } cases[] = {
        {true, 7000ms,
         "Cơ sở dữ liệu đã dừng vì ổ đĩa đầy. Hãy giải phóng dung lượng ổ đĩa; chương trình tự khởi động lại sau 7 "
         "giây.",
         7},
        {false, 59001ms, "Cơ sở dữ liệu đã dừng và chưa khởi động lại được; chương trình tự thử lại sau 60 giây.", 60},
        // Due now or past: the try is a moment away.
        {false, -300ms, "Cơ sở dữ liệu đã dừng và chưa khởi động lại được; chương trình tự thử lại sau 1 giây.", 1},
    };
    for (const auto& c : cases) {
        // The same `now` builds next_try and is passed in, so the seconds are exact however slowly
        // the test runs; the default argument would read the clock again.
        const auto a = database_down_answer({c.disk_full, now + c.left}, now);
        EXPECT_EQ(a.text, c.text);
        EXPECT_EQ(a.retry_after_seconds, c.retry_after) << c.text;
    }
}

// The phrase is found after other words and in either letter case. Another cause of death does not
// match, nor does an empty text, in which the search has nothing to find.
TEST(DatabaseDown, AFullDiskIsReadFromTheServersWords) {
    EXPECT_TRUE(says_disk_full("FATAL:  could not write lock file \"postmaster.pid\": No space left on device"));
    EXPECT_TRUE(says_disk_full("PANIC:  could not write to file \"pg_wal/xlogtemp.12\": NO SPACE LEFT ON DEVICE"));
    EXPECT_FALSE(says_disk_full("postgres was ended by signal 9 (Killed)"));
    EXPECT_FALSE(says_disk_full(""));
}

}  // namespace
}  // namespace mervane::db
