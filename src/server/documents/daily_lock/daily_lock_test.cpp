/*
 * Tests the daily lock in two layers: tables of inputs for the pure date and parsing functions,
 * and a fixture that runs check_daily_lock against a real database. The fixture's database is
 * created once and shared, so a test sets the settings it relies on, and those that insert unlock
 * requests clear that table first. Time is fixed through auth::set_fixed_now, which makes the
 * seconds around a cut-off or a window's end exact. Instants are written as offsets from kMar10, a
 * local midnight, so kMar10 + 17 * kHour is 17:00 local time.
 */
#include "documents/daily_lock/daily_lock.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "auth/tokens.hpp"
#include "platform/core/app_error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/shop_settings/shop_settings.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::daily_lock {
namespace {

// 10 March 2025 00:00 at UTC+7 (9 March 17:00 UTC).
constexpr std::int64_t kMar10 = 1'741'539'600;
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kMin = 60;
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();

// Each row checks the close and the printed day for the same date, since both depend on the same
// shift to local time.
TEST(DailyLockWindow, BusinessDayAndCutOffAroundMidnight) {
    struct Case {
        const char* what;
        std::int64_t date;
        CutOff cut;
        std::int64_t now;
        bool closed;
        const char* day;  // business_date_text(date)
    };
    // The rows come in pairs one second apart where a boundary matters. For the date kMar10 - 1
    // the day is 9 March, whose 17:00 is kMar10 - 7 * kHour, so that now is already closed. The
    // last two rows use the 64-bit limits, where adding the offset in 64 bits could overflow;
    // their day lies outside the calendar, hence the empty text.
    const Case cases[] = {
        {"last second before 17:00", kMar10 + 9 * kHour, {17, 0}, kMar10 + 17 * kHour - 1, false, "10/03/2025"},
        {"17:00:00 exactly", kMar10 + 9 * kHour, {17, 0}, kMar10 + 17 * kHour, true, "10/03/2025"},
        {"23:30 local is 16:30 UTC, same day",
         kMar10 + 23 * kHour + 30 * kMin,
         {17, 0},
         kMar10 + 17 * kHour - 1,
         false,
         "10/03/2025"},
        {"00:10 local is the day before in UTC", kMar10 + 10 * kMin, {17, 0}, kMar10 + 17 * kHour, true, "10/03/2025"},
        {"one second before local midnight", kMar10 - 1, {17, 0}, kMar10 - 7 * kHour, true, "09/03/2025"},
        {"tomorrow's document is open today", kMar10 + kHour, {17, 0}, kMar10 - 10 * kMin, false, "10/03/2025"},
        {"an earlier day is closed early in the morning",
         kMar10 - 20 * kHour,
         {23, 59},
         kMar10 + 1,
         true,
         "09/03/2025"},
        {"00:00 closes the day at its start", kMar10 + 12 * kHour, {0, 0}, kMar10, true, "10/03/2025"},
        {"00:00: the second before is open", kMar10 + 12 * kHour, {0, 0}, kMar10 - 1, false, "10/03/2025"},
        {"23:59 leaves the last minute closed", kMar10, {23, 59}, kMar10 + 23 * kHour + 59 * kMin, true, "10/03/2025"},
        {"23:59: a second earlier is open", kMar10, {23, 59}, kMar10 + 23 * kHour + 59 * kMin - 1, false, "10/03/2025"},
        {"before 1970 falls on its own day", -25'201, {17, 0}, 0, true, "31/12/1969"},
        {"first local second of 1970", -25'200, {17, 0}, -25'200 + 17 * kHour - 1, false, "01/01/1970"},
        {"zero-padded day and month", kMar10 - 5 * 86'400, {17, 0}, kMar10, true, "05/03/2025"},
        {"far future date is open now", kI64Max, {0, 0}, kMar10, false, ""},
        {"far past date is closed now", kI64Min, {23, 59}, kMar10, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(day_closed(c.date, c.cut, c.now), c.closed);
        EXPECT_EQ(business_date_text(c.date), c.day);
    }
}

TEST(DailyLockWindow, CutOffTextParsesStrictly) {
    struct Case {
        const char* text;
        std::optional<CutOff> parsed;
    };
    // Values just past the limits, 24 and 60, fail, as do a third digit, a sign, a space and a
    // second colon. "7:5" shows that one digit is enough on either side.
    const Case cases[] = {
        {"17:00", CutOff{17, 0}}, {"7:5", CutOff{7, 5}},   {"00:00", CutOff{0, 0}},    {"23:59", CutOff{23, 59}},
        {"24:00", std::nullopt},  {"17:60", std::nullopt}, {"17:30:00", std::nullopt}, {" 17:00", std::nullopt},
        {"17:00 ", std::nullopt}, {"17", std::nullopt},    {"017:00", std::nullopt},   {"+1:00", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_cut_off(c.text), c.parsed);
    }
    // Seconds make the whole text unreadable, so the result is the default 17:00 and not 17:30.
    EXPECT_EQ(cut_off_or_default("17:30:00"), (CutOff{17, 0}));
}

// Covers both ways to reach the default of 60, a missing row and unreadable text, and shows that a
// negative number is kept.
TEST(DailyLockWindow, GraceMinutesSetting) {
    struct Case {
        std::optional<std::string_view> stored;
        std::int64_t minutes;
    };
    // The four long numbers sit on either side of the 64-bit limits: the largest and smallest
    // values parse, and one step beyond falls back to 60.
    const Case cases[] = {
        {"90", 90},
        {"+90", 90},
        {"-10", -10},
        {"abc", 60},
        {"", 60},
        {"1.5", 60},
        {" 90", 60},
        {"+", 60},
        {std::nullopt, 60},
        {"9223372036854775807", kI64Max},
        {"9223372036854775808", 60},
        {"-9223372036854775808", kI64Min},
        {"-9223372036854775809", 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stored.value_or("<missing>")));
        EXPECT_EQ(grace_minutes_from(c.stored), c.minutes);
    }
}

// The check against a real database: settings, roles, existing documents and
// approved windows, with the clock fixed.
class DailyLockCheck : public ::testing::Test {
protected:
    // Runs once for the suite, so users and the netting document stay in place for the tests that
    // follow.
    static void SetUpTestSuite() {
        pool_ = test::fresh_database("daily_lock_check");
        auto c = pool_->acquire();
        // "u-Admin" has the role "Admin" to show that the exemption depends on exact case.
        const char* users[][2] = {{"u-owner", "owner"},
                                  {"u-admin", "admin"},
                                  {"u-Admin", "Admin"},
                                  {"u-clerk", "sales"},
                                  {"u-other", "sales"}};
        for (auto& u : users)
            c.exec("INSERT INTO local_users (id, username, password_hash, full_name, role, is_active, created_at)"
                   " VALUES ($1, $1, 'x', $1, $2, TRUE, 0)",
                   u[0], u[1]);
        // N1 is the one document inserted here, so checks on "N1" lead to the edit refusal and
        // checks on "NEW" to the create refusal.
        c.exec("INSERT INTO debt_nettings (id, netting_no, netting_date, entity_id, receivable_amount, payable_amount,"
               " netted_amount, created_at) VALUES ('N1', 'BT-202503-0001', $1, 'c', 0, 0, 0, 0)",
               kMar10);
    }
    static void TearDownTestSuite() { pool_.reset(); }
    // Runs even after a failed assertion, so a fixed clock does not carry over into the next test.
    void TearDown() override { auth::set_fixed_now(std::nullopt); }

    // UPDATE changes existing rows only, so the fresh database must already hold both keys. The
    // values go in as raw text, which lets a test store "1" or "17:30:00".
    static void settings(const std::string& on, const std::string& cut_off) {
        auto c = pool_->acquire();
        c.exec("UPDATE app_config SET value = $1 WHERE key = 'ap_dung_khoa_theo_ngay'", on);
        c.exec("UPDATE app_config SET value = $1 WHERE key = 'gio_khoa_so_theo_ngay'", cut_off);
    }
    // "" when the write may go ahead, else "<status> <message>".
    static std::string outcome(std::string_view user, std::string_view kind, std::string_view id, std::int64_t date) {
        // Uses the pool form that reads the settings itself, so a preceding settings() call takes
        // effect. Only AppError becomes text; a database error escapes and fails the test.
        try {
            check_daily_lock(*pool_, user, kind, id, date);
            return "";
        } catch (const core::AppError& e) {
            return std::to_string(e.status()) + " " + e.message();
        }
    }
    static inline std::shared_ptr<db::Pool> pool_;
};

// Holds for dates on 10 March with a stored cut-off of "17:00", as both appear in the message.
const std::string kEdit10 =
    "400 Ngày 10/03/2025 đã khoá sổ lúc 17:00 — phiếu này không sửa/xoá được. Vào Hệ thống › Khoá ca / ngày → Yêu cầu "
    "mở khoá cho phiếu này, đợi admin duyệt.";
const std::string kCreate10 =
    "400 Ngày 10/03/2025 đã khoá sổ lúc 17:00 — không tạo được chứng từ mới cho ngày này. Liên hệ admin.";

// Walks through the outcomes of the check without an unlock request: switch, role, existing or new
// document, unknown kind and cut-off.
TEST_F(DailyLockCheck, RefusesOrdinaryUsersOnClosedDays) {
    struct Case {
        const char* on;
        const char* cut_off;
        const char* user;
        const char* kind;
        const char* id;
        std::string expected;
    };
    // "1" and "TRUE" let writes through although the clock is past the cut-off, because the lock
    // needs the exact text "true". "nobody" has no user row and is refused like a clerk. With
    // "17:30:00" the day closes at the default 17:00, so 17:05 is refused, yet the message shows
    // the stored text.
    const Case cases[] = {
        {"1", "17:00", "u-clerk", "netting", "N1", ""},
        {"TRUE", "17:00", "u-clerk", "netting", "N1", ""},
        {"false", "17:00", "u-clerk", "netting", "N1", ""},
        {"true", "17:00", "u-owner", "netting", "N1", ""},
        {"true", "17:00", "u-admin", "netting", "NEW", ""},
        {"true", "17:00", "u-Admin", "netting", "N1", kEdit10},
        {"true", "17:00", "nobody", "netting", "N1", kEdit10},
        {"true", "17:00", "u-clerk", "netting", "N1", kEdit10},
        {"true", "17:00", "u-clerk", "netting", "NEW", kCreate10},
        {"true", "17:00", "u-clerk", "Netting", "N1", kEdit10},  // no table: counts as existing
        {"true", "17:00", "u-clerk", "opening_stock", "NEW", kEdit10},
        {"true", "17:30:00", "u-clerk", "netting", "NEW",
         "400 Ngày 10/03/2025 đã khoá sổ lúc 17:30:00 — không tạo được chứng từ mới cho ngày này. Liên hệ admin."},
        {"true", "23:00", "u-clerk", "netting", "N1", ""},
    };
    // Five minutes past 17:00 but before 23:00, so the same instant serves both the closed rows
    // and the last, open one.
    auth::set_fixed_now(kMar10 + 17 * kHour + 5 * kMin);  // 17:05 on 10 March
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.on) + " " + c.cut_off + " " + c.user + " " + c.kind + " " + c.id);
        settings(c.on, c.cut_off);
        EXPECT_EQ(outcome(c.user, c.kind, c.id, kMar10 + 9 * kHour), c.expected);
    }
}

// One matching grant stands among near misses, each differing from the refused attempt by
// document, kind or status.
TEST_F(DailyLockCheck, ApprovedWindowLetsOneUserEditOneDocumentUntilItEnds) {
    settings("true", "17:00");
    const std::int64_t now = kMar10 + 20 * kHour;
    auto c = pool_->acquire();
    c.exec("DELETE FROM daily_unlock_requests");
    // $1 ends the live grant one second after now, which puts its end within reach of the clock
    // step below. The others get an hour, so they cannot fail merely because they have expired.
    const char* rows =
        "INSERT INTO daily_unlock_requests (id, requested_by, target_date, status, approved_at, unlock_until,"
        " created_at, voucher_type, voucher_id) VALUES"
        " ('R-live', 'u-clerk', 0, 'approved', 1, $1, 0, 'netting', 'N1'),"
        " ('R-other-doc', 'u-other', 0, 'approved', 1, $2, 0, 'netting', 'N2'),"
        " ('R-other-kind', 'u-other', 0, 'approved', 1, $2, 0, 'receipt', 'N1'),"
        " ('R-pending', 'u-other', 0, 'pending', NULL, $2, 0, 'netting', 'N1'),"
        " ('R-denied', 'u-other', 0, 'denied', 1, $2, 0, 'netting', 'N1')";
    c.exec(rows, now + 1, now + 3600);
    // Reads on a connection separate from the check's transaction, so it sees the mark only once
    // the pool form has committed it.
    auto used_at = [&] {
        return c.query_one("SELECT used_at FROM daily_unlock_requests WHERE id = 'R-live'")
            .get<std::optional<std::int64_t>>(0);
    };

    auth::set_fixed_now(now);
    EXPECT_EQ(outcome("u-clerk", "netting", "N1", kMar10), "");
    EXPECT_EQ(used_at(), now);
    // Another user, document or kind, a pending or a denied request: no help.
    EXPECT_EQ(outcome("u-other", "netting", "N1", kMar10), kEdit10);
    // The prefix is enough here: this line is about the refusal, not about which of the two
    // wordings is used.
    EXPECT_EQ(outcome("u-clerk", "receipt", "N1", kMar10).substr(0, 4), "400 ");
    // N2 does have an approved window, but it belongs to u-other. No such document is stored, so
    // the create wording applies.
    EXPECT_EQ(outcome("u-clerk", "netting", "N2", kMar10), kCreate10);

    auth::set_fixed_now(now + 1);  // at unlock_until exactly the window is shut
    EXPECT_EQ(outcome("u-clerk", "netting", "N1", kMar10), kEdit10);
    // Still the first use: the refused attempt found no open grant and so marked nothing.
    EXPECT_EQ(used_at(), now);
}

// On the write's own transaction the check sees what the write sees, and a
// grant's first use is recorded only with a write that commits; a mark that
// fails leaves the write's transaction usable.
TEST_F(DailyLockCheck, OnTheWritesTransactionAGrantIsMarkedOnlyWhenTheWriteCommits) {
    // The lock must be on and the clock past 17:00, otherwise the check would return before it
    // looks for a grant and nothing would be marked.
    settings("true", "17:00");
    const std::int64_t now = kMar10 + 20 * kHour;
    auto c = pool_->acquire();
    c.exec("DELETE FROM daily_unlock_requests");
    c.exec(
        "INSERT INTO daily_unlock_requests (id, requested_by, target_date, status, approved_at, unlock_until,"
        " created_at, voucher_type, voucher_id) VALUES ('R-tx', 'u-clerk', 0, 'approved', 1, $1, 0, 'netting', 'N1')",
        now + 3600);
    auto used_at = [&] {
        return c.query_one("SELECT used_at FROM daily_unlock_requests WHERE id = 'R-tx'")
            .get<std::optional<std::int64_t>>(0);
    };
    auth::set_fixed_now(now);
    {
        auto tx = pool_->begin();
        check_daily_lock(tx, shop_settings::ShopSettings::read(tx), "u-clerk", "netting", "N1", kMar10);
    }  // rolled back: the window stays unused
    // The check passed and set the mark, but the transaction ended without a commit, which undid
    // it.
    EXPECT_EQ(used_at(), std::nullopt);

    // A trigger that raises makes the marking UPDATE fail inside the database, the case the
    // savepoint exists for.
    c.exec("CREATE FUNCTION refuse_mark() RETURNS trigger LANGUAGE plpgsql AS"
           " $$BEGIN RAISE EXCEPTION 'no marks'; END$$");
    c.exec("CREATE TRIGGER refuse_mark BEFORE UPDATE ON daily_unlock_requests FOR EACH ROW EXECUTE FUNCTION "
           "refuse_mark()");
    {
        auto tx = pool_->begin();
        check_daily_lock(tx, shop_settings::ShopSettings::read(tx), "u-clerk", "netting", "N1", kMar10);
        // This query would fail if the error had left the transaction aborted, so it proves that
        // the rollback to the savepoint worked.
        EXPECT_EQ(tx.query_one("SELECT COUNT(*) FROM debt_nettings WHERE id = 'N1'").get<std::int64_t>(0), 1);
        tx.commit();
    }
    // The write's transaction did commit, yet the failed mark left no trace and the grant still
    // counts as unused.
    EXPECT_EQ(used_at(), std::nullopt);
    // The trigger goes first because PostgreSQL refuses to drop a function that a trigger still
    // depends on.
    c.exec("DROP TRIGGER refuse_mark ON daily_unlock_requests");
    c.exec("DROP FUNCTION refuse_mark()");
    {
        auto tx = pool_->begin();
        check_daily_lock(tx, shop_settings::ShopSettings::read(tx), "u-clerk", "netting", "N1", kMar10);
        tx.commit();
    }
    // With the trigger gone, a committed transaction finally records the use, at the fixed clock's
    // time.
    EXPECT_EQ(used_at(), now);

    // Another document of the same user is refused on the transaction too.
    auto tx = pool_->begin();
    try {
        check_daily_lock(tx, shop_settings::ShopSettings::read(tx), "u-clerk", "netting", "NEW", kMar10);
        // Reached only if the check returns. Without it a missing refusal would pass unnoticed, as
        // the comparison sits in the catch block.
        FAIL() << "not refused";
    } catch (const core::AppError& e) {
        EXPECT_EQ(std::to_string(e.status()) + " " + e.message(), kCreate10);
    }
}

}  // namespace
}  // namespace mervane::daily_lock
