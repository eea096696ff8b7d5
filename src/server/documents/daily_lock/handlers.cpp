// The daily lock's state for the interface and the unlock requests: a clerk
// asks for one document, a holder of "Khoá sổ" opens a window of minutes for
// it or refuses. The lock itself (daily_lock/) honours open windows.
#include "documents/daily_lock/handlers.hpp"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <cstdio>

#include "auth/current_user.hpp"
#include "auth/tokens.hpp"
#include "documents/daily_lock/daily_lock.hpp"
#include "documents/daily_lock/dto.hpp"
#include "documents/daily_lock/queries.hpp"
#include "people/permissions/permission_checks.hpp"
#include "platform/core/app_error.hpp"
#include "platform/core/ulid.hpp"
#include "platform/db/error.hpp"
#include "platform/http/json_io.hpp"

namespace mervane::handlers::daily_lock_api {

namespace rules = mervane::daily_lock;
using core::AppError;

namespace {

constexpr std::string_view kPeriodLockFeature = "admin.period_lock";
constexpr std::string_view kNotPending = "Yêu cầu mở khoá không tồn tại hoặc đã được xử lý";
constexpr std::string_view kAccountGone = "Tài khoản đã bị vô hiệu hoá";

void require_period_lock_right(const state::AppState& st, std::string_view user_id, std::string_view verb) {
    if (permissions::has_feature(*st.pool, user_id, kPeriodLockFeature)) return;
    std::string m = "Bạn chưa được cấp quyền \"Khoá sổ\" nên không ";
    m.append(verb).append(" yêu cầu mở khoá được.");
    throw AppError::forbidden(std::move(m));
}

// The window asked for in the approval body: a JSON object whose member
// grace_minutes is a positive 64-bit integer. Anything else (no body, not
// JSON, 0, -5, 2.5, "30") leaves the choice to the setting.
std::optional<std::int64_t> asked_grace_minutes(const http::Request& req) {
    if (req.body_state != http::BodyState::Complete || req.body.empty()) return std::nullopt;
    auto ct = req.header("content-type");
    if (!ct || !http::is_json_content_type(*ct)) return std::nullopt;
    boost::system::error_code ec;
    auto v = boost::json::parse(req.body, ec);
    if (ec || !v.is_object()) return std::nullopt;
    const auto* g = v.as_object().if_contains("grace_minutes");
    if (!g || !g->is_int64() || g->as_int64() <= 0) return std::nullopt;
    return g->as_int64();
}

// An id holding NUL can name no row (and the server refuses the byte itself).
bool usable_id(std::string_view id) { return id.find('\0') == std::string_view::npos; }

boost::json::value data_of(boost::json::object data) {
    boost::json::object o;
    o["data"] = std::move(data);
    return o;
}

}  // namespace

// GET /api/daily-lock/status
http::Response daily_lock_status(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    const auto s = rules::read_lock_settings(*st.pool);
    const auto now = rules::business_time_of_day(auth::unix_now());
    const auto cut = rules::cut_off_or_default(s.lock_time);
    // Times of day only: it tells whether documents dated today are closed.
    const bool after = s.enabled && now.hour * 60 + now.minute >= cut.hour * 60 + cut.minute;
    char clock[16];  // room for any int the compiler cannot rule out
    std::snprintf(clock, sizeof clock, "%02d:%02d", now.hour, now.minute);
    boost::json::object d;
    d["enabled"] = s.enabled;
    d["lock_time"] = s.lock_time;
    d["grace_minutes"] = s.grace_minutes;
    d["after_lock_now"] = after;
    d["current_time"] = clock;
    return http::json_value_response(data_of(std::move(d)));
}

// GET /api/daily-lock/requests: holders of "Khoá sổ" see everybody's.
http::Response list_unlock_requests(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const bool is_admin = permissions::has_feature(*st.pool, user.id(), kPeriodLockFeature);
    auto rows = queries::list_requests(*st.pool, is_admin ? std::nullopt : std::optional<std::string_view>(user.id()));
    boost::json::object o;
    o["data"] = std::move(rows);
    o["is_admin"] = is_admin;
    return http::json_value_response(o);
}

// POST /api/daily-lock/requests
http::Response create_unlock_request(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    auto body = http::json_body<UnlockRequestBody>(req);
    const std::string id = core::new_ulid();
    try {
        queries::insert_request(*st.pool, id, user.id(), body, auth::unix_now());
    } catch (const db::Error& e) {
        // The account was deleted between sign-in check and insert.
        if (e.is_foreign_key_violation()) throw AppError::unauthorized(std::string(kAccountGone));
        throw;
    }
    boost::json::object d;
    d["id"] = id;
    return http::json_value_response(data_of(std::move(d)));
}

// POST /api/daily-lock/requests/:id/approve
http::Response approve_unlock_request(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    require_period_lock_right(st, user.id(), "duyệt");
    const std::int64_t setting = rules::read_lock_settings(*st.pool).grace_minutes;
    // A non-positive setting is used as it is: the window is then closed from the start.
    const std::int64_t minutes = asked_grace_minutes(req).value_or(setting);
    const std::int64_t now = auth::unix_now();
    std::int64_t window = 0, unlock_until = 0;
    if (__builtin_mul_overflow(minutes, std::int64_t{60}, &window) ||
        __builtin_add_overflow(now, window, &unlock_until) || !rules::within_calendar(unlock_until))
        throw AppError::bad_request("Thời gian mở khoá quá dài");
    if (!usable_id(id)) throw AppError::bad_request(std::string(kNotPending));
    std::int64_t changed = 0;
    try {
        changed = queries::approve_pending(*st.pool, id, user.id(), now, unlock_until);
    } catch (const db::Error& e) {
        if (e.is_foreign_key_violation()) throw AppError::unauthorized(std::string(kAccountGone));
        throw;
    }
    if (changed == 0) throw AppError::bad_request(std::string(kNotPending));
    boost::json::object d;
    d["approved"] = true;
    d["unlock_until"] = unlock_until;
    return http::json_value_response(data_of(std::move(d)));
}

// POST /api/daily-lock/requests/:id/deny
http::Response deny_unlock_request(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    const std::string id(req.param("id"));
    require_period_lock_right(st, user.id(), "từ chối");
    if (!usable_id(id)) throw AppError::bad_request(std::string(kNotPending));
    std::int64_t changed = 0;
    try {
        changed = queries::deny_pending(*st.pool, id, user.id(), auth::unix_now());
    } catch (const db::Error& e) {
        if (e.is_foreign_key_violation()) throw AppError::unauthorized(std::string(kAccountGone));
        throw;
    }
    if (changed == 0) throw AppError::bad_request(std::string(kNotPending));
    boost::json::object d;
    d["denied"] = true;
    return http::json_value_response(data_of(std::move(d)));
}

}  // namespace mervane::handlers::daily_lock_api
