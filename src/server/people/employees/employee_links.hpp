#pragma once
// What still refers to an employee account, found through the database
// catalogue rather than a fixed list of tables, so that a table added later is
// never forgotten when deciding between deleting and deactivating.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/app_error.hpp"

namespace mervane::db {
class Session;
}

namespace mervane::handlers::employees_api {

// One table whose rows refer to the employee.
struct EmployeeLink {
    std::string table;
    std::vector<std::string> columns;  // user-reference columns, in catalogue order, each once
    std::string label;                 // Vietnamese name of the table's records
    std::int64_t count = 0;            // rows in which any of the columns holds the id; always > 0
};

// Declared foreign keys to local_users that do not cascade, plus text columns
// with a user-reference name, grouped by table (sessions and the audit trail
// left out), counted for the id. Cascading references go with the account.
std::vector<EmployeeLink> find_employee_links(db::Session& s, const std::string& employee_id);

// "3 đơn bán, 2 phiếu thu": document tables only when there is one, else all
// links; equal labels merged in order of first appearance. "" for no links.
std::string links_summary(const std::vector<EmployeeLink>& links);

// The message of a deactivation in place of a deletion.
std::string deactivation_message(const std::string& summary);

}  // namespace mervane::handlers::employees_api
