#pragma once
// SQL of the employee routes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "people/employees/dto.hpp"
#include "platform/db/result.hpp"

namespace mervane::db {
class Pool;
class Session;
}  // namespace mervane::db

namespace mervane::handlers::employees_api::queries {

// Serialises employee creations, so two at the same moment never compute the
// same "NV" code.
inline constexpr std::int64_t kEmployeeCodeLock = 7432002;

std::optional<EmployeeRow> find_employee(db::Session& s, const std::string& id);
// The same with the row locked until the caller's transaction ends.
std::optional<EmployeeRow> find_employee_for_update(db::Session& s, const std::string& id);

// One page of the list. `full`: the caller holds the employee right (wider
// search and sort keys). The pattern is bound, never spliced.
struct ListFilter {
    bool full = false;
    std::string pattern;
    std::optional<bool> all;
    std::optional<bool> is_active;
    std::optional<std::string> sort_by;
    std::optional<std::string> sort_dir;
};
std::int64_t count_employees(db::Session& s, const ListFilter& f);
std::vector<EmployeeRow> list_employees(db::Session& s, const ListFilter& f, std::int64_t limit, std::int64_t offset);

// "NV" and one more than the highest number of the codes "NV<digits>",
// at least four digits: NV0001 for the first employee, NV10000 after NV9999.
std::string next_employee_code(db::Session& s);

void insert_employee(db::Session& s, const EmployeeRow& row, const std::string& password_hash);

// The columns an update may change; with a hash also the password and its flag.
void update_employee(db::Session& s, const EmployeeRow& row, const std::optional<std::string>& password_hash,
                     bool must_change_password);

std::int64_t delete_sessions(db::Session& s, const std::string& user_id);

// id, username, email, full_name, is_active of the owners, oldest first.
db::Result owner_accounts(db::Pool& pool);
// The user's role; nothing for an unknown user.
std::optional<db::Row> account_role(db::Session& s, const std::string& id);
// A new password the user must change at the next sign-in; the rows changed.
std::int64_t reset_password(db::Session& s, const std::string& id, const std::string& password_hash);
// The rows removed.
std::int64_t delete_employee(db::Session& s, const std::string& id);
// The rows changed.
std::int64_t deactivate_employee(db::Session& s, const std::string& id);

}  // namespace mervane::handlers::employees_api::queries
