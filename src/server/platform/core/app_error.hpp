#pragma once
// The one error type of every API handler. Handlers and shared rules throw it;
// the router turns it into the status and JSON body in one place
// (platform/http/error_response.cpp).
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace mervane::core {

// A reference to one business document, listed in a Blocked refusal.
struct DocRef {
    std::string doc_type;
    std::string id;
    std::string no;
    bool operator==(const DocRef&) const = default;
};

DocRef new_doc_ref(std::string_view doc_type, std::string id, std::string no);

class AppError : public std::exception {
public:
    // Declaration order matters to nobody but the diagnostic names; statuses in status().
    enum class Kind {
        BadRequest,
        Unauthorized,
        Forbidden,
        NotFound,
        Conflict,
        NeedsConfirm,
        Blocked,
        InternalError,
        Unavailable
    };

    static AppError bad_request(std::string message);
    static AppError unauthorized(std::string message);
    // A refusal whose reason the client acts on (an account switched off is
    // no session to sign in to again): the answer names `code` beside the text.
    static AppError unauthorized(std::string message, std::string_view code);
    static AppError forbidden(std::string message);
    static AppError not_found(std::string message);
    static AppError conflict(std::string message);
    static AppError needs_confirm(std::string_view code, std::string message);
    static AppError blocked(std::string message, std::vector<DocRef> refs);
    // Turned away before anything was changed, for a while (a restore under
    // way, a database that is down): 503 with `retry-after`, so a client may
    // send the same request again after that many seconds.
    static AppError unavailable(std::string message, int retry_after_seconds);
    // Holds a failure (database, I/O, own text); its texts only reach the log.
    static AppError internal(std::exception_ptr failure);
    // The exception being handled, as an internal error.
    static AppError internal_current();

    Kind kind() const noexcept { return kind_; }
    const std::string& message() const noexcept { return message_; }
    const std::string& code() const noexcept { return code_; }
    const std::vector<DocRef>& refs() const noexcept { return refs_; }
    std::exception_ptr failure() const noexcept { return failure_; }
    int retry_after_seconds() const noexcept { return retry_after_; }

    // HTTP status: 400, 401, 403, 404, 409, 409, 409, 500 or 409 for a deadlock, and 503.
    int status() const;
    // Diagnostic rendering for logs and for code that turns an error into plain text.
    std::string debug_string() const;
    const char* what() const noexcept override;

private:
    AppError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    Kind kind_;
    std::string message_;
    std::string code_;
    std::vector<DocRef> refs_;
    std::exception_ptr failure_;
    int retry_after_ = 0;
    mutable std::string what_;
};

inline AppError needs_confirm(std::string_view code, std::string message) {
    return AppError::needs_confirm(code, std::move(message));
}

// Diagnostic rendering of a reference: DocRef { doc_type: "sale", id: "…", no: "…" }
std::string debug_string(const DocRef& ref);

}  // namespace mervane::core
