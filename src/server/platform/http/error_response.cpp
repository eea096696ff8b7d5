/*
 * Turns application errors, decoder refusals and low-level failures into HTTP responses. answer_of
 * catches what a handler throws: an AppError goes to app_error_response, a Rejection to
 * rejection_response, and an exception accepted by is_failure_object is first wrapped as an
 * internal AppError. Internal errors are then sorted by their cause into a retryable 409 or 503,
 * or a plain 500. Their cause is written to the log, while the client gets a general text.
 */
#include "platform/http/error_response.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include "platform/core/failure.hpp"
#include "platform/core/json_text.hpp"
#include "platform/db/database_down.hpp"
#include "platform/db/unavailable.hpp"
#include "platform/logging/log.hpp"

namespace mervane::http {
namespace {

const auto& error_log() {
    static auto lg = logging::logger("mervane_desktop::server::error");
    return lg;
}

constexpr std::string_view kDeadlockText = "Có thao tác khác đang lưu cùng lúc, vui lòng thử lại";
constexpr std::string_view kInternalText = "Lỗi máy chủ nội bộ, vui lòng thử lại hoặc báo kỹ thuật";
constexpr std::string_view kDatabaseRestartingText = "Cơ sở dữ liệu đang khởi động lại, vui lòng thử lại sau ít giây";
constexpr std::string_view kStatementTimeoutText =
    "Thao tác chạy quá lâu nên đã được dừng. Vui lòng thu hẹp điều kiện (khoảng ngày, bộ lọc) hoặc thử lại sau";

// The members of a refusal that names its code, in byte order of their
// names (code, error, message), without the closing brace.
std::string coded_body(const core::AppError& e) {
    // The closing brace is left to the caller, so that Blocked can still append its refs; each
    // caller must add it.
    std::string body = "{\"code\":";
    core::append_json_string(body, e.code());
    body += ",\"error\":";
    core::append_json_string(body, e.message());
    body += ",\"message\":";
    core::append_json_string(body, e.message());
    return body;
}

}  // namespace

// Both members carry the same text, escaped by append_json_string, so quotes or line breaks in it
// cannot break the JSON.
Response error_body_response(int status, std::string_view text) {
    std::string body = "{\"error\":";
    core::append_json_string(body, text);
    body += ",\"message\":";
    core::append_json_string(body, text);
    body += '}';
    return json_text_response(status, std::move(body));
}

Response app_error_response(const core::AppError& e) {
    using K = core::AppError::Kind;
    switch (e.kind()) {
        case K::NeedsConfirm:
        case K::Blocked: {
            // Then refs, last in byte order.
            std::string body = coded_body(e);
            // Only Blocked carries refs, and it writes the member even when the list is empty, as
            // "refs":[]; NeedsConfirm goes straight to the closing brace.
            if (e.kind() == K::Blocked) {
                body += ",\"refs\":[";
                bool first = true;
                for (auto& r : e.refs()) {
                    if (!first) body += ',';
                    first = false;
                    body += "{\"doc_type\":";
                    core::append_json_string(body, r.doc_type);
                    body += ",\"id\":";
                    core::append_json_string(body, r.id);
                    body += ",\"no\":";
                    core::append_json_string(body, r.no);
                    body += '}';
                }
                body += ']';
            }
            body += '}';
            return json_text_response(409, std::move(body));
        }
        case K::InternalError: {
            // Recognised causes are tried before the general 500 below. A deadlock is logged as a
            // warning and answered with 409, because the same request may succeed when sent again.
            if (core::is_deadlock_error(e.failure())) {
                error_log()->warn("Deadlock (40P01) — trả 409 thử lại: {}", core::full_report(e.failure()));
                return error_body_response(409, kDeadlockText);
            }
            // On one line, every link down to the database's own message: the
            // step that failed alone says nothing about why.
            auto chain = core::chain_text(e.failure());
            // Nothing was saved (a commit whose outcome is unknown is not
            // among these): the client may simply send the request again.
            if (db::is_database_unavailable(e.failure())) {
                error_log()->warn("Database unavailable — trả 503 thử lại: {}", chain);
                // A server the watch waits to start again: why, and when it tries.
                if (const auto down = db::database_down()) {
                    // With a known outage, both the text and the waiting time come from its
                    // record; otherwise the fixed text and 2 seconds below are used.
                    auto answer = db::database_down_answer(*down);
                    auto r = error_body_response(503, answer.text);
                    r.set_header("retry-after", std::to_string(answer.retry_after_seconds));
                    return r;
                }
                auto r = error_body_response(503, kDatabaseRestartingText);
                r.set_header("retry-after", "2");
                return r;
            }
            if (db::is_statement_timeout(e.failure())) {
                error_log()->warn("Statement time-out — trả 503: {}", chain);
                return error_body_response(503, kStatementTimeoutText);
            }
            error_log()->error("Internal error: {}", chain);
            return error_body_response(500, kInternalText);
        }
        case K::Unavailable: {
            auto r = error_body_response(503, e.message());
            // The wait is at least one second: 0 or a negative value is sent as 1, and 30 stays
            // 30.
            r.set_header("retry-after", std::to_string(std::max(1, e.retry_after_seconds())));
            return r;
        }
        default:
            // The remaining kinds bring their own status. One with a code gets the three-member
            // body, closed here; one without gets just error and message.
            if (!e.code().empty()) return json_text_response(e.status(), coded_body(e) + '}');
            return error_body_response(e.status(), e.message());
    }
}

Response rejection_response(const Rejection& r) { return plain_text_response(r.status(), r.what()); }

// The casts look at the object's real type, so an exception that inherits SqlStateSource beside
// std::exception is found too. The nested_exception test accepts an error wrapped with context
// whatever its inner type, and system_error also covers std::filesystem errors.
bool is_failure_object(const std::exception& e) noexcept {
    return dynamic_cast<const core::Failure*>(&e) != nullptr ||
           dynamic_cast<const core::SqlStateSource*>(&e) != nullptr ||
           dynamic_cast<const std::system_error*>(&e) != nullptr ||
           dynamic_cast<const std::nested_exception*>(&e) != nullptr;
}

Response not_implemented_response(std::string_view handler_name) {
    return error_body_response(501, std::string("Chức năng chưa được xây dựng: ") + std::string(handler_name));
}

}  // namespace mervane::http
