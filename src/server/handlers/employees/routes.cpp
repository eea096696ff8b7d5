/*
 * Registers the employee handlers under their function names, covering listing, reading, creating,
 * updating and deleting accounts, with the password reset as an entry of its own.
 */
#include "handlers/employees/routes.hpp"

#include "handlers/employees/handlers.hpp"

namespace mervane::handlers::employees_api {

void register_routes(app::HandlerRegistry& r) {
    r.emplace("list_employees", list_employees);
    r.emplace("get_employee", get_employee);
    r.emplace("create_employee", create_employee);
    r.emplace("reset_employee_password", reset_employee_password);
    r.emplace("update_employee", update_employee);
    r.emplace("delete_employee", delete_employee);
}

}  // namespace mervane::handlers::employees_api
