#pragma once
// The audit_logs row of every restore that reached the engine: who restored
// from what, and where the safety dump lies or why the restore failed.
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

namespace mervane::db {
class Pool;
}

namespace mervane::restore {

struct UserNames {
    std::optional<std::string> username;
    std::optional<std::string> full_name;
};

// Read before the restore: the restored users may not hold the caller any
// more. Never fails (both absent on a missing row or a database error).
UserNames lookup_user_names(db::Pool& pool, std::string_view user_id) noexcept;

// One row; a failed insert is only logged. `outcome` is the engine's answer,
// or `failure` its error (an AppError; any other exception counts as an
// internal error).
void record_restore_audit(db::Pool& pool, std::string_view user_id, std::string_view method, std::string_view path,
                          std::string_view label, const UserNames& names, const boost::json::value* outcome,
                          const std::exception_ptr& failure) noexcept;

}  // namespace mervane::restore
