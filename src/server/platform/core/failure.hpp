#pragma once
// Failures that are not product answers: database client errors, I/O errors and
// the program's own failure texts, optionally wrapped with context. Context is
// added with std::throw_with_nested, so a failure carries its chain of causes
// the standard way and any layer can walk it.
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mervane::core {

// A failure of the program's own, with a text for the log.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Implemented by database client errors that carry the server's SQLSTATE.
class SqlStateSource {
public:
    virtual ~SqlStateSource() = default;
    // Empty when the server sent no code (e.g. connection loss).
    virtual std::string_view sqlstate() const noexcept = 0;
};

// Messages of the chain, outermost first.
std::vector<std::string> failure_chain(std::exception_ptr failure);
// The message, then (when there are causes) a blank line, "Caused by:" and one
// indented line per cause.
std::string full_report(std::exception_ptr failure);
// The whole chain joined with ": " (stored status fields use this form).
std::string chain_text(const std::exception_ptr& failure);
// True when any link of the chain is a server error with SQLSTATE 40P01.
bool is_deadlock_error(std::exception_ptr failure);
// Whether any link of the chain, outermost first, satisfies `test`.
bool any_link(std::exception_ptr failure, const std::function<bool(const std::exception&)>& test);
// The first SQLSTATE found along the chain, if any.
std::optional<std::string> first_sqlstate(std::exception_ptr failure);

// Wraps the exception being handled with a context text:
//   try { ... } catch (...) { core::rethrow_with_context("Không ghi được tệp"); }
[[noreturn]] void rethrow_with_context(const std::string& context);

}  // namespace mervane::core
