/*
 * Refuses writes dated in a closed month, and changes to opening stock once a closed month covers
 * real trading. A date becomes its UTC+7 year and month, those are looked up in period_locks, and
 * a hit is thrown as an AppError, so a normal return means the write may go on. The opening-stock
 * check applies the freeze rule first, then the month check and the caller's daily lock for each
 * given date. Pool overloads borrow connections, while session overloads read inside the caller's
 * transaction.
 */
#include "documents/period_lock/period_lock.hpp"

#include <fmt/format.h>

#include "platform/core/app_error.hpp"
#include "platform/db/inventory_ledger.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/shop_settings/shop_settings.hpp"

namespace mervane::period_lock {

namespace {

// The presence of a row is what closes a month; the selected locked_at value is not read.
constexpr db::NamedStatement kPeriodLockCheckPeriodLock{
    "period_lock.check_period_lock",
    "SELECT locked_at FROM period_locks WHERE period_year = $1 AND period_month = $2 LIMIT 1"};
constexpr db::NamedStatement kPeriodLockListPeriodLocks{"period_lock.list_period_locks",
                                                        "SELECT period_year, period_month FROM period_locks"};
// MIN over no rows still yields one row holding null, which suits query_one with an optional.
// COALESCE keeps movements whose ref_type is null, since NULL NOT LIKE is null and would drop them
// from the minimum.
constexpr db::NamedStatement kPeriodLockFirstMovementInLocked{"period_lock.first_movement_in_locked",
                                                              "SELECT MIN(m.doc_date) FROM inventory_movements m WHERE "
                                                              "COALESCE(m.ref_type, '') NOT LIKE 'opening%'"};

}  // namespace

using core::AppError;

std::string period_locked_message(core::YearMonth month) {
    return fmt::format(
        "Kỳ {:02}/{} đã khoá sổ — không tạo/sửa/xoá được chứng từ có ngày trong kỳ này. Vào Hệ thống › Khoá sổ để mở "
        "khoá kỳ (người có quyền \"Khoá sổ\": Admin/Chủ, Kế toán trưởng, Phó phòng hoặc vai trò được chủ cấp).",
        month.month, month.year);
}

void check_period_lock(db::Session& session, std::int64_t doc_date) {
    auto month = core::calendar_month(doc_date, core::kBusinessUtcOffsetSeconds);
    if (!month) throw AppError::bad_request("Ngày chứng từ không hợp lệ");
    auto row = session.query_opt(kPeriodLockCheckPeriodLock, month->year, month->month);
    if (row) throw AppError::bad_request(period_locked_message(*month));
}

void check_period_lock(db::Pool& pool, std::int64_t doc_date) {
    auto conn = pool.acquire();
    check_period_lock(conn, doc_date);
}

namespace {

// Opening stock is frozen once a closed month reaches the first real trading.
void refuse_frozen_opening_stock(db::Session& session, const shop_settings::ShopSettings& shop) {
    if (!shop.on(shop_settings::Flag::khoa_ton_dau_ky_sau_khoa_so)) return;
    auto closed = session.query(kPeriodLockListPeriodLocks);
    if (closed.empty()) return;
    auto first_trade = session.query_one(kPeriodLockFirstMovementInLocked).get<std::optional<std::int64_t>>(0);
    if (!first_trade) return;
    for (const auto& r : closed) {
        // One such month is enough, whatever order the rows come in. With January 2025 closed, a
        // first trade at its last second, 1738342799, freezes opening stock, while one at
        // 1738342800 does not.
        if (db::period_end_epoch(r.get<std::int32_t>(0), r.get<std::int32_t>(1)) >= *first_trade)
            throw AppError::conflict(
                "Đã khoá sổ tháng đầu tiên — tồn đầu kỳ đã chốt, không sửa/xoá được. Muốn chỉnh tồn hãy "
                "dùng Kho › Kiểm kê / Điều chỉnh kho.");
    }
}

}  // namespace

void check_opening_stock_lock(db::Pool& pool, const shop_settings::ShopSettings& shop,
                              std::optional<std::int64_t> first_date, std::optional<std::int64_t> second_date,
                              const DailyLockCheck& daily_lock) {
    {
        // The block ends conn's lifetime before the loop, where check_period_lock acquires a
        // connection of its own, so this call does not hold one while asking for another.
        auto conn = pool.acquire();
        refuse_frozen_opening_stock(conn, shop);
    }
    for (const auto& date : {first_date, second_date}) {
        if (!date) continue;
        check_period_lock(pool, *date);
        if (daily_lock) daily_lock(*date);
    }
}

void check_opening_stock_lock(db::Session& session, const shop_settings::ShopSettings& shop,
                              std::optional<std::int64_t> first_date, std::optional<std::int64_t> second_date,
                              const DailyLockCheck& daily_lock) {
    refuse_frozen_opening_stock(session, shop);
    for (const auto& date : {first_date, second_date}) {
        if (!date) continue;
        check_period_lock(session, *date);
        if (daily_lock) daily_lock(*date);
    }
}

}  // namespace mervane::period_lock
