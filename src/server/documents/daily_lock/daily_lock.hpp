#pragma once
// The daily edit lock: once a business day's cut-off time has passed, ordinary
// users can no longer create, edit or delete documents dated that day. Owner
// and admin are exempt; an approved unlock request opens a window for one
// user, one document. Business days are calendar days at UTC+7.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/business_time.hpp"

namespace mervane::shop_settings {
class ShopSettings;
}
namespace mervane::db {
class Pool;
class Tx;
}  // namespace mervane::db

namespace mervane::daily_lock {

inline constexpr std::string_view kDefaultCutOff = "17:00";
inline constexpr std::int64_t kDefaultGraceMinutes = 60;

struct CutOff {
    int hour = 17;
    int minute = 0;
    bool operator==(const CutOff&) const = default;
};

// "H:M" on a 24-hour clock, each one or two digits, nothing before or after;
// nothing for any other text (seconds included: "17:30:00" does not parse).
std::optional<CutOff> parse_cut_off(std::string_view text) noexcept;
// The parsed cut-off, 17:00 when the text does not parse.
CutOff cut_off_or_default(std::string_view text) noexcept;

// Whether documents dated `date` are closed at `now`: now is at or after the
// cut-off of the date's business day. Exact for every 64-bit input.
bool day_closed(std::int64_t date, CutOff cut_off, std::int64_t now) noexcept;

// The business day of `date` written "%d/%m/%Y"; empty when that day lies
// outside the calendar the program can write (about 262,000 years either side).
std::string business_date_text(std::int64_t date);

// Whether an instant falls on a day of that calendar.
bool within_calendar(std::int64_t instant) noexcept;

// The business time of day at `now`, seconds dropped.
CutOff business_time_of_day(std::int64_t now) noexcept;

// A signed 64-bit decimal ("+" or "-" allowed, digits only); nothing otherwise.
std::optional<std::int64_t> parse_signed_decimal(std::string_view text) noexcept;
// The editing window of an approval from the stored setting text: 60 when the
// row is missing or the text does not read as a signed 64-bit decimal.
std::int64_t grace_minutes_from(std::optional<std::string_view> stored) noexcept;

// The lock's three settings in one read. Throws the database failure.
struct LockSettings {
    bool enabled = false;                                 // only the stored text "true"
    std::string lock_time = std::string(kDefaultCutOff);  // as stored, unparsed
    std::int64_t grace_minutes = kDefaultGraceMinutes;
};
LockSettings read_lock_settings(db::Pool& pool);
LockSettings lock_settings_of(const shop_settings::ShopSettings& shop);

// The table of a document kind ("sale" -> "sale_orders"), exact and
// case-sensitive; nothing for every other kind ("opening_stock" included).
std::optional<std::string_view> daily_lock_voucher_table(std::string_view voucher_type) noexcept;

// Run by every document write before its own first write, with the stored
// date and (for an edit that moves the document) again with the new date.
// Returns when the write may go ahead; otherwise throws AppError: BadRequest
// with the edit or the create refusal, or db::Error. The pool form reads
// outside any transaction of the caller (a document the caller has inserted
// but not committed counts as new) and records a grant's first use at once;
// the transaction form repeats the check on the write's own transaction,
// where the first use is recorded only if the write commits. Both take the
// settings the write read once for its request; the transaction form still
// asks its own transaction for the role and the grant, and the clock for the
// day's close, so a write that waited across the cut-off is refused there.
void check_daily_lock(db::Pool& pool, const shop_settings::ShopSettings& shop, std::string_view user_id,
                      std::string_view voucher_type, std::string_view voucher_id, std::int64_t date);
void check_daily_lock(db::Tx& tx, const shop_settings::ShopSettings& shop, std::string_view user_id,
                      std::string_view voucher_type, std::string_view voucher_id, std::int64_t date);
// The pool form reading the settings itself, for a write that reads no other.
void check_daily_lock(db::Pool& pool, std::string_view user_id, std::string_view voucher_type,
                      std::string_view voucher_id, std::int64_t date);

}  // namespace mervane::daily_lock
