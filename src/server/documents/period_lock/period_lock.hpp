#pragma once
// Guards every document write runs before it writes: a closed accounting month
// (a period_locks row) refuses documents dated in it, and opening stock freezes
// once a closed month reaches the start of real trading. Both read through the
// pool, outside the caller's transaction, so they see committed data only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/core/calendar_month.hpp"

namespace mervane::shop_settings {
class ShopSettings;
}
namespace mervane::db {
class Pool;
class Session;
}  // namespace mervane::db

namespace mervane::period_lock {

// The refusal text for a closed month: "Kỳ 03/2025 đã khoá sổ — …".
std::string period_locked_message(core::YearMonth month);

// Throws AppError BadRequest "Ngày chứng từ không hợp lệ" for a date with no
// calendar month, BadRequest period_locked_message when the date's UTC+7 month
// is closed; db::Error on a failed read.
void check_period_lock(db::Pool& pool, std::int64_t doc_date);

// The same check on the caller's own transaction. A stock writer repeats it
// right after taking its stock locks: a month close holds the ledger key
// exclusive, so a document that queued behind a close sees the closed month
// here and is refused instead of writing into it.
void check_period_lock(db::Session& session, std::int64_t doc_date);

// The daily edit lock of one date for the opening-stock record being written
// (kind "opening_stock", the record's id, the acting user); throws its refusal.
using DailyLockCheck = std::function<void(std::int64_t doc_date)>;

// Conflict "Đã khoá sổ tháng đầu tiên — …" when the setting
// khoa_ton_dau_ky_sau_khoa_so is on (default) and some closed month ends at
// or after the first movement that is not opening stock; then, for each date
// given, in order, check_period_lock followed by the daily edit lock. The
// switch is taken from the settings the write read for its request.
void check_opening_stock_lock(db::Pool& pool, const shop_settings::ShopSettings& shop,
                              std::optional<std::int64_t> first_date, std::optional<std::int64_t> second_date,
                              const DailyLockCheck& daily_lock);

// The same rules on the caller's own transaction, for a write that changes an
// opening row while it holds the row's stock key (a lot correction): a month
// closed while it queued refuses it here.
void check_opening_stock_lock(db::Session& session, const shop_settings::ShopSettings& shop,
                              std::optional<std::int64_t> first_date, std::optional<std::int64_t> second_date,
                              const DailyLockCheck& daily_lock);

}  // namespace mervane::period_lock
