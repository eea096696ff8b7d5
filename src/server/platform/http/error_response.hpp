#pragma once
// The single place where errors become HTTP answers.
#include <exception>
#include <stdexcept>
#include <string>

#include "platform/core/app_error.hpp"
#include "platform/http/message.hpp"

namespace mervane::http {

// A refusal of the request decoders (body, query, path): plain text, before or
// instead of the handler's own answer.
class Rejection : public std::runtime_error {
public:
    Rejection(int status, const std::string& text) : std::runtime_error(text), status_(status) {}
    int status() const noexcept { return status_; }

private:
    int status_;
};

Response app_error_response(const core::AppError& error);
Response rejection_response(const Rejection& rejection);
// {"error": text, "message": text} with the given status.
Response error_body_response(int status, std::string_view text);

// True for failure objects that a handler passes upward unhandled (database,
// I/O, the program's own failures): they become an internal error. Any other
// exception is a programming fault and goes to the panic answer.
bool is_failure_object(const std::exception& e) noexcept;

// Runs a handler and turns its AppError, refusal or failure into the answer;
// other exceptions propagate to the panic layer.
template <class F> Response answer_of(F&& run) {
    try {
        return run();
    } catch (const core::AppError& e) {
        return app_error_response(e);
    } catch (const Rejection& r) {
        return rejection_response(r);
    } catch (const std::exception& e) {
        if (!is_failure_object(e)) throw;
        return app_error_response(core::AppError::internal_current());
    }
}

// Answer of a declared route whose resource is not built yet.
Response not_implemented_response(std::string_view handler_name);

}  // namespace mervane::http
