/*
 * Decides whether a write to a document of a given business day may go ahead, and holds the date
 * arithmetic and setting parsers behind that decision. The check_daily_lock forms return at once
 * when the flag is off; otherwise they meet in check_switched_on, which looks in turn at the
 * user's role, the strict switch, the day's close and an approved unlock request, and throws a
 * refusal when none of them lets the write pass. Settings come from the ShopSettings object handed
 * in, while role and grant are read on the transaction. The close and the date shown in a refusal
 * both go through business_day_index, so they agree on the day.
 */
#include "documents/daily_lock/daily_lock.hpp"

#include <array>
#include <cstdio>
#include <utility>

#include "auth/tokens.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/civil_days.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/shop_settings/shop_settings.hpp"

namespace mervane::daily_lock {
namespace {

// COALESCE keeps the earliest used_at, so using the same grant again leaves the recorded time
// unchanged.
constexpr db::NamedStatement kDailyLockMarkRequestUsed{
    "daily_lock.mark_request_used", "UPDATE daily_unlock_requests SET used_at = COALESCE(used_at, $1) WHERE id = $2"};
constexpr db::NamedStatement kDailyLockUserRole{"daily_lock.user_role", "SELECT role FROM local_users WHERE id = $1"};
// used_at is not part of the filter: a grant stays usable until unlock_until, however often it has
// served. The end is exclusive, and the latest approval wins when several are open.
constexpr db::NamedStatement kDailyLockOpenUnlockRequest{
    "daily_lock.open_unlock_request", "SELECT id, unlock_until FROM daily_unlock_requests"
                                      " WHERE requested_by = $1 AND voucher_type = $2 AND voucher_id = $3"
                                      " AND status = 'approved' AND unlock_until IS NOT NULL AND unlock_until > $4"
                                      " ORDER BY approved_at DESC LIMIT 1"};

using Wide = __int128;  // day arithmetic on any 64-bit date without overflow

constexpr std::int64_t kDay = 86'400;

// Rounds towards minus infinity, where C++ division rounds towards zero. With b = 86400, a = -1
// gives q = 0 and a remainder, so the result is -1: the second before the epoch belongs to the day
// before it.
constexpr Wide floor_div(Wide a, Wide b) {
    Wide q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days since 1970-01-01 back to a proleptic Gregorian date.
struct Civil {
    std::int64_t year;
    unsigned month, day;
};

// Counts in years that start on 1 March, so a leap day comes last and month lengths follow one
// formula. For 20152 the shifted z is 739620, era 5, doe 9135, yoe 25, doy 4 and mp 0, which gives
// 5 March 2025.
constexpr Civil civil_from_days(std::int64_t z) {
    z += 719'468;
    // The subtraction makes the division round down for negative z, which keeps doe within 0 to
    // 146096.
    const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
    const auto doe = static_cast<unsigned>(z - era * 146'097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year, so they belong to the next calendar year.
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

// The calendar the rest of the program (and its clients) can write dates in.
constexpr std::int64_t kFirstDay = core::days_from_civil(-262'144, 1, 1);
constexpr std::int64_t kLastDay = core::days_from_civil(262'143, 12, 31);
static_assert(civil_from_days(core::days_from_civil(2025, 3, 5)).day == 5);

// The offset is added before dividing, so the day changes at local midnight: 1741539600 gives
// 20157 and one second less gives 20156. Widening first keeps the addition from overflowing at the
// 64-bit limits.
constexpr Wide business_day_index(std::int64_t date) {
    return floor_div(Wide(date) + core::kBusinessUtcOffsetSeconds, kDay);
}

// Up to two decimal digits in [0, max].
std::optional<int> small_number(std::string_view digits, int max) noexcept {
    // The length limit also keeps v at 99 or below, so the loop cannot overflow.
    if (digits.empty() || digits.size() > 2) return std::nullopt;
    int v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v > max) return std::nullopt;
    return v;
}

// The date and cut-off are quoted exactly as passed in; the flag picks between the edit wording,
// which sends the user to an unlock request, and the create wording.
core::AppError refusal(bool existing, std::string_view date_text, std::string_view cut_off_text) {
    std::string m = "Ngày ";
    m.append(date_text).append(" đã khoá sổ lúc ").append(cut_off_text);
    m.append(existing ? " — phiếu này không sửa/xoá được. Vào Hệ thống › Khoá ca / ngày → Yêu cầu mở khoá cho phiếu "
                        "này, đợi admin duyệt."
                      : " — không tạo được chứng từ mới cho ngày này. Liên hệ admin.");
    return core::AppError::bad_request(std::move(m));
}

// A count that fails counts as an existing document: the edit refusal points
// the user at an unlock request, which is the safe advice.
bool document_exists(db::Session& s, std::string_view voucher_type, std::string_view voucher_id) noexcept {
    auto table = daily_lock_voucher_table(voucher_type);
    // A kind without a table, such as "opening_stock", cannot be counted and therefore gets the
    // edit wording as well.
    if (!table) return true;
    try {
        // A table name cannot be a bound parameter. It comes from the fixed list in
        // daily_lock_voucher_table, never from the voucher_type text itself; the id is bound.
        std::string sql = "SELECT COUNT(*) FROM ";
        sql.append(*table).append(" WHERE id = $1");
        return s.query_one(db::NamedStatement::shaped("daily_lock.document_exists", sql), voucher_id)
                   .get<std::int64_t>(0) > 0;
    } catch (...) {
        return true;
    }
}

// Only the first use of a grant is recorded, and a mark that fails never
// blocks the write: it runs under a savepoint, so its failure leaves the
// caller's transaction usable, and it commits or rolls back with the write.
void mark_first_use(db::Tx& tx, const std::string& grant_id, std::int64_t now) {
    // PostgreSQL rejects further statements in a transaction after one fails, until a rollback;
    // the savepoint limits that rollback to the mark.
    tx.exec("SAVEPOINT daily_lock_first_use");
    try {
        tx.exec(kDailyLockMarkRequestUsed, now, grant_id);
    } catch (...) {
        tx.exec("ROLLBACK TO SAVEPOINT daily_lock_first_use");
        return;
    }
    tx.exec("RELEASE SAVEPOINT daily_lock_first_use");
}

// Returning means the write may proceed. The order matters for the outcome: an exempt role passes
// before the cut-off is looked at, and a grant is looked up, and marked, only once the day is
// closed.
void check_switched_on(db::Tx& tx, const shop_settings::ShopSettings& shop, std::string_view user_id,
                       std::string_view voucher_type, std::string_view voucher_id, std::int64_t date) {
    std::string cut_off_text(kDefaultCutOff);
    auto role = tx.query_opt(kDailyLockUserRole, user_id);
    // A user id without a row has no exemption and is treated as an ordinary user. The role
    // comparison is case-sensitive, so "Admin" is not exempt.
    if (role) {
        auto r = role->get<std::string>(0);
        if (r == "admin" || r == "owner") return;
    }
    // The switch again, strictly: the flag rule also takes "1" and "TRUE",
    // which have never switched this lock on.
    auto settings = lock_settings_of(shop);
    cut_off_text = std::move(settings.lock_time);
    if (!settings.enabled) return;
    // The comparison uses the parsed cut-off while the refusal quotes the stored text, so
    // "17:30:00" closes the day at 17:00 but is shown as it was stored.
    if (!day_closed(date, cut_off_or_default(cut_off_text), auth::unix_now())) return;

    // One clock reading serves both the grant's end and its first-use mark, so a recorded first
    // use lies before unlock_until.
    const std::int64_t now = auth::unix_now();
    auto grant = tx.query_opt(kDailyLockOpenUnlockRequest, user_id, voucher_type, voucher_id, now);
    if (grant) {
        mark_first_use(tx, grant->get<std::string>(0), now);
        return;
    }
    // The count runs last because it only selects the wording; the write is refused either way.
    throw refusal(document_exists(tx, voucher_type, voucher_id), business_date_text(date), cut_off_text);
}

}  // namespace

std::optional<CutOff> parse_cut_off(std::string_view text) noexcept {
    // Splits at the first colon. In "17:30:00" the minute part becomes "30:00", which small_number
    // rejects for its length.
    auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto hour = small_number(text.substr(0, colon), 23);
    auto minute = small_number(text.substr(colon + 1), 59);
    if (!hour || !minute) return std::nullopt;
    return CutOff{*hour, *minute};
}

CutOff cut_off_or_default(std::string_view text) noexcept { return parse_cut_off(text).value_or(CutOff{17, 0}); }

bool day_closed(std::int64_t date, CutOff cut_off, std::int64_t now) noexcept {
    // Local midnight of the day as a UTC instant, plus the cut-off. For day 20157 and 17:00 that
    // is 1741564800 - 25200 + 61200 = 1741600800.
    const Wide closes =
        business_day_index(date) * kDay - core::kBusinessUtcOffsetSeconds + cut_off.hour * 3600 + cut_off.minute * 60;
    return Wide(now) >= closes;
}

std::string business_date_text(std::int64_t date) {
    const Wide day = business_day_index(date);
    // This check precedes the narrowing to 64 bits and bounds the year, so the text fits the
    // buffer.
    if (day < kFirstDay || day > kLastDay) return {};
    const Civil c = civil_from_days(static_cast<std::int64_t>(day));
    std::array<char, 32> buf{};
    // Years outside 0 to 9999 carry an explicit sign, for example "+12000", instead of zero
    // padding.
    if (c.year >= 0 && c.year <= 9999)
        std::snprintf(buf.data(), buf.size(), "%02u/%02u/%04lld", c.day, c.month, static_cast<long long>(c.year));
    else
        std::snprintf(buf.data(), buf.size(), "%02u/%02u/%+lld", c.day, c.month, static_cast<long long>(c.year));
    return buf.data();
}

// Counts UTC days without the business offset, unlike business_date_text.
bool within_calendar(std::int64_t instant) noexcept {
    const Wide day = floor_div(Wide(instant), kDay);
    return day >= kFirstDay && day <= kLastDay;
}

CutOff business_time_of_day(std::int64_t now) noexcept {
    // Flooring keeps this within 0 to 86399 even for negative instants, so the cast to int loses
    // nothing. At now = 0 it is 25200, which is 07:00.
    const Wide second_of_day = Wide(now) + core::kBusinessUtcOffsetSeconds - business_day_index(now) * kDay;
    const auto s = static_cast<int>(second_of_day);
    return {s / 3600, (s % 3600) / 60};
}

std::optional<std::int64_t> parse_signed_decimal(std::string_view text) noexcept {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Tested after the sign is removed, so a lone "+" or "-" is refused along with empty text.
    if (text.empty()) return std::nullopt;
    // Accumulate towards the negative side, which holds one value more.
    std::int64_t v = 0;
    // "42" runs through -4 to -42 and is negated at the end. This lets "-9223372036854775808"
    // parse without overflow.
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        if (__builtin_mul_overflow(v, 10, &v) || __builtin_sub_overflow(v, c - '0', &v)) return std::nullopt;
    }
    if (negative) return v;
    // The smallest value has no positive counterpart, so an unsigned "9223372036854775808" is
    // refused.
    if (v == INT64_MIN) return std::nullopt;
    return -v;
}

// Zero and negative numbers are returned as stored; the default replaces only missing or
// unreadable text.
std::int64_t grace_minutes_from(std::optional<std::string_view> stored) noexcept {
    if (!stored) return kDefaultGraceMinutes;
    return parse_signed_decimal(*stored).value_or(kDefaultGraceMinutes);
}

std::optional<std::string_view> daily_lock_voucher_table(std::string_view voucher_type) noexcept {
    // Static storage keeps the returned view valid after the call. document_exists puts these
    // names straight into SQL, so an entry must be the name of a table with an id column.
    static constexpr std::pair<std::string_view, std::string_view> kTables[] = {
        {"sale", "sale_orders"},
        {"purchase", "purchase_orders"},
        {"receipt", "receipts"},
        {"payment", "payments"},
        {"deposit", "deposits"},
        {"netting", "debt_nettings"},
        {"transfer", "stock_transfers"},
        {"disposal", "stock_disposals"},
        {"adjustment", "stock_adjustments"},
        {"sale_return", "sale_returns"},
        {"purchase_return", "purchase_returns"},
        {"internal_transfer", "internal_transfers"},
    };
    for (const auto& [kind, table] : kTables)
        if (kind == voucher_type) return table;
    return std::nullopt;
}

// A setting without a stored value keeps the default from LockSettings. The cut-off text is copied
// unchecked; parsing waits until it is compared.
LockSettings lock_settings_of(const shop_settings::ShopSettings& shop) {
    using shop_settings::Text;
    LockSettings s;
    s.enabled = shop.stored(shop_settings::Flag::ap_dung_khoa_theo_ngay) == "true";
    if (const auto& t = shop.stored(Text::gio_khoa_so_theo_ngay)) s.lock_time = *t;
    if (const auto& g = shop.stored(Text::thoi_gian_chinh_sua_khi_mo)) s.grace_minutes = grace_minutes_from(*g);
    return s;
}

LockSettings read_lock_settings(db::Pool& pool) {
    auto conn = pool.acquire();
    return lock_settings_of(shop_settings::ShopSettings::load(conn));
}

void check_daily_lock(db::Pool& pool, const shop_settings::ShopSettings& shop, std::string_view user_id,
                      std::string_view voucher_type, std::string_view voucher_id, std::int64_t date) {
    // With the lock off (the usual case) nothing is read and no transaction
    // is opened.
    if (!shop.on(shop_settings::Flag::ap_dung_khoa_theo_ngay)) return;
    db::Tx tx = pool.begin();
    check_switched_on(tx, shop, user_id, voucher_type, voucher_id, date);
    // The commit is what keeps a first-use mark. A refusal leaves by exception and does not get
    // here.
    tx.commit();
}

void check_daily_lock(db::Pool& pool, std::string_view user_id, std::string_view voucher_type,
                      std::string_view voucher_id, std::int64_t date) {
    check_daily_lock(pool, shop_settings::ShopSettings::read(pool), user_id, voucher_type, voucher_id, date);
}

// Runs on the caller's transaction and leaves the commit to the caller, so the mark shares the
// fate of the write.
void check_daily_lock(db::Tx& tx, const shop_settings::ShopSettings& shop, std::string_view user_id,
                      std::string_view voucher_type, std::string_view voucher_id, std::int64_t date) {
    if (!shop.on(shop_settings::Flag::ap_dung_khoa_theo_ngay)) return;
    check_switched_on(tx, shop, user_id, voucher_type, voucher_id, date);
}

}  // namespace mervane::daily_lock
