#pragma once
// The database could not be reached, or the connection to it was lost before
// anything was committed: what a server being started again looks like from
// here. Trying again once it is back is safe. A commit whose outcome is not
// known is never one of these.
#include <exception>
#include <string>

#include "platform/db/error.hpp"

namespace mervane::db {

class UnavailableError : public Error {
public:
    using Error::Error;
};

// Codes the server sends as it goes away or before it takes connections:
// connection exceptions (class 08), administrator and crash shutdown, and
// "the database system is starting up / in recovery".
bool is_unavailable_sqlstate(std::string_view sqlstate) noexcept;

// Whether a failure, however deeply wrapped in context, is the database
// being unavailable, or a statement stopped by its time-out (57014).
bool is_database_unavailable(std::exception_ptr failure);
bool is_statement_timeout(std::exception_ptr failure);

}  // namespace mervane::db
