/*
 * Declares the employee endpoints as a table: method, path, name, handler and the right asked for.
 * Listing and reading are open_read, while the writing routes name the master.employees feature
 * with an add, edit or remove need.
 */
#include "people/employees/routes.hpp"

#include "people/employees/handlers.hpp"

namespace mervane::handlers::employees_api {

std::vector<route_table::Route> routes() {
    // Resetting a password asks for the add right, as creating an employee does, so a role with
    // edit alone does not meet this entry.
    return route_table::scope::outside_all(
        "employees",
        {
            {"GET", "/api/employees", "list_employees", list_employees, route_table::need::open_read},
            {"POST", "/api/employees", "create_employee", create_employee, route_table::need::add("master.employees")},
            {"GET", "/api/employees/owners", "list_owner_accounts", list_owner_accounts, route_table::need::open_read},
            {"GET", "/api/employees/:id", "get_employee", get_employee, route_table::need::open_read},
            {"PUT", "/api/employees/:id", "update_employee", update_employee,
             route_table::need::edit("master.employees")},
            {"DELETE", "/api/employees/:id", "delete_employee", delete_employee,
             route_table::need::remove("master.employees")},
            {"POST", "/api/employees/:id/reset-password", "reset_employee_password", reset_employee_password,
             route_table::need::add("master.employees")},
        });
}

}  // namespace mervane::handlers::employees_api
