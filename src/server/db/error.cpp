/*
 * Builds the database error: message in the base class, SQLSTATE and constraint kept beside it.
 */
#include "db/error.hpp"

namespace mervane::db {

Error::Error(std::string message, std::string sqlstate, std::string constraint)
    : std::runtime_error(std::move(message)), sqlstate_(std::move(sqlstate)), constraint_(std::move(constraint)) {}

}  // namespace mervane::db
