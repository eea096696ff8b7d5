/*
 * Builds each kind of AppError through named factories, since the constructor is private, and
 * renders it as an HTTP status or as diagnostic text. A factory sets the kind and message, then
 * fills in just the extra fields that kind uses: code, references, retry delay or held failure.
 * status() and debug_string() switch on the kind, and for an internal error both walk the held
 * failure's chain of causes. what() keeps the diagnostic text from its first successful call.
 */
#include "platform/core/app_error.hpp"

#include <cstdio>

#include "platform/core/failure.hpp"

namespace mervane::core {
namespace {

// Quoted like a debug string: quotes, backslashes and control characters escaped.
std::string debug_quoted(std::string_view s) {
    std::string out = "\"";
    // Read as unsigned char, so UTF-8 bytes from 0x80 up are not negative and do not fall under c
    // < 0x20; "à" passes through as its two bytes.
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

const char* kind_name(AppError::Kind k) {
    switch (k) {
        case AppError::Kind::BadRequest: return "BadRequest";
        case AppError::Kind::Unauthorized: return "Unauthorized";
        case AppError::Kind::Forbidden: return "Forbidden";
        case AppError::Kind::NotFound: return "NotFound";
        case AppError::Kind::Conflict: return "Conflict";
        case AppError::Kind::NeedsConfirm: return "NeedsConfirm";
        case AppError::Kind::Blocked: return "Blocked";
        case AppError::Kind::InternalError: return "InternalError";
        case AppError::Kind::Unavailable: return "Unavailable";
    }
    return "?";
}

}  // namespace

DocRef new_doc_ref(std::string_view doc_type, std::string id, std::string no) {
    return DocRef{std::string(doc_type), std::move(id), std::move(no)};
}

AppError AppError::bad_request(std::string m) { return AppError(Kind::BadRequest, std::move(m)); }
AppError AppError::unauthorized(std::string m) { return AppError(Kind::Unauthorized, std::move(m)); }
AppError AppError::unauthorized(std::string m, std::string_view code) {
    AppError e(Kind::Unauthorized, std::move(m));
    e.code_ = std::string(code);
    return e;
}
AppError AppError::forbidden(std::string m) { return AppError(Kind::Forbidden, std::move(m)); }
AppError AppError::not_found(std::string m) { return AppError(Kind::NotFound, std::move(m)); }
AppError AppError::conflict(std::string m) { return AppError(Kind::Conflict, std::move(m)); }

AppError AppError::needs_confirm(std::string_view code, std::string message) {
    AppError e(Kind::NeedsConfirm, std::move(message));
    e.code_ = std::string(code);
    return e;
}

AppError AppError::blocked(std::string message, std::vector<DocRef> refs) {
    AppError e(Kind::Blocked, std::move(message));
    e.code_ = "blocked_by_docs";
    e.refs_ = std::move(refs);
    return e;
}

AppError AppError::unavailable(std::string message, int retry_after_seconds) {
    AppError e(Kind::Unavailable, std::move(message));
    e.retry_after_ = retry_after_seconds;
    return e;
}

AppError AppError::internal(std::exception_ptr failure) {
    // The message stays empty: the failure's texts come out through debug_string(), not message().
    AppError e(Kind::InternalError, {});
    e.failure_ = std::move(failure);
    return e;
}

// Outside a catch handler std::current_exception() is null; the error then has status 500 and
// renders as "InternalError()".
AppError AppError::internal_current() { return internal(std::current_exception()); }

int AppError::status() const {
    switch (kind_) {
        case Kind::BadRequest: return 400;
        case Kind::Unauthorized: return 401;
        case Kind::Forbidden: return 403;
        case Kind::NotFound: return 404;
        case Kind::Conflict:
        case Kind::NeedsConfirm:
        case Kind::Blocked: return 409;
        // Looks at the whole chain, so a deadlock wrapped in context still gives 409. A null
        // failure has no links and gives 500.
        case Kind::InternalError: return is_deadlock_error(failure_) ? 409 : 500;
        case Kind::Unavailable: return 503;
    }
    return 500;
}

std::string debug_string(const DocRef& r) {
    return "DocRef { doc_type: " + debug_quoted(r.doc_type) + ", id: " + debug_quoted(r.id) +
           ", no: " + debug_quoted(r.no) + " }";
}

std::string AppError::debug_string() const {
    switch (kind_) {
        case Kind::NeedsConfirm:
            return "NeedsConfirm { code: " + debug_quoted(code_) + ", message: " + debug_quoted(message_) + " }";
        case Kind::Blocked: {
            std::string refs;
            for (auto& r : refs_) {
                if (!refs.empty()) refs += ", ";
                // Qualified because the member debug_string() hides the namespace function of that
                // name.
                refs += core::debug_string(r);
            }
            return "Blocked { message: " + debug_quoted(message_) + ", refs: [" + refs + "] }";
        }
        case Kind::InternalError: return std::string("InternalError(") + full_report(failure_) + ")";
        default: return std::string(kind_name(kind_)) + "(" + debug_quoted(message_) + ")";
    }
}

const char* AppError::what() const noexcept {
    // Rendering allocates and may throw, and an exception leaving a noexcept function ends the
    // program; hence the fixed fallback text.
    try {
        // debug_string() never gives an empty text, so empty means not rendered yet. The returned
        // pointer leads into what_ and is valid no longer than this object.
        if (what_.empty()) what_ = debug_string();
        return what_.c_str();
    } catch (...) {
        return "AppError";
    }
}

}  // namespace mervane::core
