/*
 * Carries a failed statement's SQLSTATE and constraint name beside its message, and classifies
 * failures by that code. Both exception checks pass a test for a single exception to
 * core::any_link, which applies it to the failure.
 */
#include "platform/db/error.hpp"

#include <utility>

#include "platform/core/failure.hpp"
#include "platform/db/unavailable.hpp"

namespace mervane::db {

Error::Error(const std::string& message, std::string sqlstate, std::string constraint)
    : std::runtime_error(message), sqlstate_(std::move(sqlstate)), constraint_(std::move(constraint)) {}

// Class 08 holds the connection exceptions; the 57P codes are admin shutdown, crash shutdown and
// cannot connect now.
bool is_unavailable_sqlstate(std::string_view s) noexcept {
    return s.starts_with("08") || s == "57P01" || s == "57P02" || s == "57P03";
}

bool is_database_unavailable(std::exception_ptr failure) {
    return core::any_link(std::move(failure), [](const std::exception& e) {
        if (dynamic_cast<const UnavailableError*>(&e)) return true;
        auto* db = dynamic_cast<const Error*>(&e);
        return db && is_unavailable_sqlstate(db->sqlstate());
    });
}

bool is_statement_timeout(std::exception_ptr failure) {
    return core::any_link(std::move(failure), [](const std::exception& e) {
        auto* db = dynamic_cast<const Error*>(&e);
        // 57014 is query_canceled, the code PostgreSQL gives when statement_timeout ends a
        // statement.
        return db && db->sqlstate() == "57014";
    });
}

}  // namespace mervane::db
