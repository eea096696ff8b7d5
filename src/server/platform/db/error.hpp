#pragma once
// The database layer's one exception. It carries the server's SQLSTATE so that
// callers recognise unique, foreign-key and deadlock failures by code, never by
// the wording of the message (which follows the server's lc_messages).
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/core/failure.hpp"

namespace mervane::db {

class Error : public std::runtime_error, public core::SqlStateSource {
public:
    // sqlstate is empty for failures that did not come from the server
    // (connection lost, pool timeout, a row that does not fit the asked type).
    explicit Error(const std::string& message, std::string sqlstate = {}, std::string constraint = {});

    std::string_view sqlstate() const noexcept override { return sqlstate_; }
    // The constraint the server named (unique, foreign key, check), or empty.
    const std::string& constraint() const noexcept { return constraint_; }

    bool is_unique_violation() const noexcept { return sqlstate_ == "23505"; }
    bool is_foreign_key_violation() const noexcept { return sqlstate_ == "23503"; }
    bool is_deadlock() const noexcept { return sqlstate_ == "40P01"; }

private:
    std::string sqlstate_;
    std::string constraint_;
};

}  // namespace mervane::db
