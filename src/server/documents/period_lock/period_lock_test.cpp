/*
 * Runs the period and opening-stock locks against a real test database and compares each result as
 * a short text, empty for a pass and status plus message for a refusal. The fixture seeds one
 * product and one warehouse for the suite and clears locks, movements and settings before each
 * test. The tests cover month edges at UTC+7, when the opening-stock freeze applies, and the order
 * of the period and daily checks.
 */
#include "documents/period_lock/period_lock.hpp"

#include <gtest/gtest.h>

#include <climits>

#include "platform/core/app_error.hpp"
#include "platform/db/pool.hpp"
#include "platform/shop_settings/shop_settings.hpp"
#include "tests/support/pg_fixture.hpp"

namespace mervane::period_lock {
namespace {

constexpr std::int64_t kJan2025LastSecond = 1'738'342'799;  // 2025-01-31 23:59:59 at UTC+7
constexpr const char* kFrozen =
    "Đã khoá sổ tháng đầu tiên — tồn đầu kỳ đã chốt, không sửa/xoá được. Muốn chỉnh tồn hãy dùng Kho › Kiểm kê / Điều "
    "chỉnh kho.";

// The outcome of a date in a closed month.
std::string locked(const char* month_year) {
    return std::string("400 Kỳ ") + month_year +
           " đã khoá sổ — không tạo/sửa/xoá được chứng từ có ngày trong kỳ này. Vào Hệ thống › Khoá sổ để mở khoá kỳ "
           "(người có quyền \"Khoá sổ\": Admin/Chủ, Kế toán trưởng, Phó phòng hoặc vai trò được chủ cấp).";
}

// "" when the call passed, else "<status> <message>".
template <class F> std::string outcome(F&& f) {
    // Only AppError is turned into text; another exception, such as a database error, escapes and
    // fails the test instead of passing for a refusal.
    try {
        f();
        return "";
    } catch (const core::AppError& e) {
        return std::to_string(e.status()) + " " + e.message();
    }
}

class PeriodLock : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pool_ = test::fresh_database("period_lock");
        auto c = pool_->acquire();
        c.exec("INSERT INTO products (id, code, name, created_at, updated_at) VALUES ('p1', 'HH1', 'Gạo', 0, 0)");
        c.exec("INSERT INTO warehouses (id, code, name, created_at, updated_at) VALUES ('w1', 'K1', 'Kho', 0, 0)");
    }
    static void TearDownTestSuite() { pool_.reset(); }
    void SetUp() override {
        // The product and warehouse from SetUpTestSuite stay, because the movements inserted by
        // add_movement name them.
        pool_->acquire().exec_script(
            "DELETE FROM period_locks; DELETE FROM inventory_movements; DELETE FROM app_config");
    }
    static void close_month(int year, int month) {
        // The id is built from the month, so 2025 and 1 give "L2025-1" and different months never
        // share an id.
        pool_->acquire().exec(
            "INSERT INTO period_locks (id, period_year, period_month, locked_at) VALUES ($1, $2, $3, 0)",
            "L" + std::to_string(year) + "-" + std::to_string(month), year, month);
    }
    // A movement whose effective date is its created_at (a ref type without a document table).
    static void add_movement(const char* ref_type, std::int64_t date) {
        // The counter runs on across tests and cases, so ids (m1, m2, ...) do not repeat within
        // the process.
        static int n = 0;
        pool_->acquire().exec("INSERT INTO inventory_movements (id, product_id, warehouse_id, movement_type, quantity, "
                              "ref_type, created_at)"
                              " VALUES ($1, 'p1', 'w1', 'in', 1, $2, $3)",
                              "m" + std::to_string(++n), ref_type, date);
    }
    static inline std::shared_ptr<db::Pool> pool_;
};

TEST_F(PeriodLock, RefusesDatesInClosedMonthsAtUtcPlus7) {
    close_month(2025, 1);
    close_month(2025, 3);
    close_month(2025, 12);
    close_month(1970, 1);
    struct Case {
        std::int64_t date;
        std::string expected;
    };
    // The offset decides the month. The third date lies 28 hours before the end of January, still
    // inside it. The date -1 is 1969-12-31 23:59:59 UTC but 06:59:59 on 1970-01-01 local time, so
    // the lock on 01/1970 refuses it. The two INT64 limits have no calendar month and get the
    // invalid-date message instead.
    const Case cases[] = {
        {kJan2025LastSecond, locked("01/2025")},  // 2025-01-31 16:59:59 UTC
        {kJan2025LastSecond + 1, ""},             // 2025-02-01 00:00 local
        {kJan2025LastSecond - 25'200 * 4, locked("01/2025")},
        {1'741'046'400, locked("03/2025")},  // 2025-03-04 UTC
        {1'765'000'000, locked("12/2025")},  // 2025-12-06 UTC
        {-1, locked("01/1970")},
        {-62'135'596'800, ""},  // 0001-01-01 UTC: a valid, open month
        {INT64_MAX, "400 Ngày chứng từ không hợp lệ"},
        {INT64_MIN, "400 Ngày chứng từ không hợp lệ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        EXPECT_EQ(outcome([&] { check_period_lock(*pool_, c.date); }), c.expected);
    }
}

TEST_F(PeriodLock, OpeningStockFreezesOnceAClosedMonthReachesRealTrading) {
    struct Case {
        const char* what;
        std::optional<const char*> setting;
        bool close_january;
        std::optional<std::int64_t> first_trade;  // date of the first movement that is not opening stock
        std::string expected;
    };
    // The closed month ends at kJan2025LastSecond, so a first trade on that very second still
    // freezes opening stock and one a second later does not.
    const Case cases[] = {
        {"setting absent: freeze applies", std::nullopt, true, kJan2025LastSecond, std::string("409 ") + kFrozen},
        {"setting on", "true", true, kJan2025LastSecond - 100, std::string("409 ") + kFrozen},
        {"setting off", "0", true, kJan2025LastSecond, ""},
        {"no closed month", std::nullopt, false, kJan2025LastSecond, ""},
        {"only opening stock moved", std::nullopt, true, std::nullopt, ""},
        {"closed month ends before trading starts", std::nullopt, true, kJan2025LastSecond + 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one test body, so the tables are cleared again here; otherwise the lock,
        // movements and setting of one case would decide the next.
        SetUp();
        if (c.setting)
            pool_->acquire().exec(
                "INSERT INTO app_config (key, value, updated_at) VALUES ('khoa_ton_dau_ky_sau_khoa_so', $1, 0)",
                *c.setting);
        if (c.close_january) close_month(2025, 1);
        // This movement is dated long before January 2025 ends. If it counted as trading, the
        // cases "only opening stock moved" and "closed month ends before trading starts" would be
        // refused.
        add_movement("opening", 5);
        if (c.first_trade) add_movement("manual", *c.first_trade);
        int daily_calls = 0;
        EXPECT_EQ(outcome([&] {
                      check_opening_stock_lock(*pool_, shop_settings::ShopSettings::read(*pool_), std::nullopt,
                                               std::nullopt, [&](std::int64_t) { ++daily_calls; });
                  }),
                  c.expected);
        // Both dates are absent, so the daily lock has nothing to check, even when the freeze lets
        // the call through.
        EXPECT_EQ(daily_calls, 0);
    }
}

TEST_F(PeriodLock, OpeningStockDatesPassPeriodLockThenDailyLockInOrder) {
    // The freeze is switched off because the closed March 2025 ends after the movement dated 10,
    // which would otherwise give a 409 before either date was looked at.
    pool_->acquire().exec(
        "INSERT INTO app_config (key, value, updated_at) VALUES ('khoa_ton_dau_ky_sau_khoa_so', '0', 0)");
    close_month(2025, 3);
    add_movement("manual", 10);
    std::vector<std::int64_t> seen;
    auto daily = [&](std::int64_t d) {
        seen.push_back(d);
        if (d == 200) throw core::AppError::forbidden("khoá ngày");
    };
    // Dates 100 and 300 fall in January 1970, which is open here, so both reach the daily lock.
    EXPECT_EQ(
        outcome([&] { check_opening_stock_lock(*pool_, shop_settings::ShopSettings::read(*pool_), 100, 300, daily); }),
        "");
    EXPECT_EQ(seen, (std::vector<std::int64_t>{100, 300}));

    seen.clear();
    EXPECT_EQ(
        outcome([&] { check_opening_stock_lock(*pool_, shop_settings::ShopSettings::read(*pool_), 200, 300, daily); }),
        "403 khoá ngày");
    // The daily lock records 200 before it throws, and the throw stops the loop, so 300 is not
    // reached.
    EXPECT_EQ(seen, (std::vector<std::int64_t>{200}));

    seen.clear();
    EXPECT_EQ(outcome([&] {
                  check_opening_stock_lock(*pool_, shop_settings::ShopSettings::read(*pool_), 100, 1'741'046'400,
                                           daily);
              }),
              locked("03/2025"));
    // The second date lies in closed March 2025. The period lock throws before the daily lock is
    // called for it, so only 100 was seen.
    EXPECT_EQ(seen, (std::vector<std::int64_t>{100}));
}

}  // namespace
}  // namespace mervane::period_lock
