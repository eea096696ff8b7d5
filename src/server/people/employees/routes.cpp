#include "people/employees/routes.hpp"

#include "people/employees/handlers.hpp"

namespace mervane::handlers::employees_api {

std::vector<app::Route> routes() {
    return app::scope::outside_all(
        "employees",
        {
            {"GET", "/api/employees", "list_employees", list_employees, app::need::open_read},
            {"POST", "/api/employees", "create_employee", create_employee, app::need::add("master.employees")},
            {"GET", "/api/employees/owners", "list_owner_accounts", list_owner_accounts, app::need::open_read},
            {"GET", "/api/employees/:id", "get_employee", get_employee, app::need::open_read},
            {"PUT", "/api/employees/:id", "update_employee", update_employee, app::need::edit("master.employees")},
            {"DELETE", "/api/employees/:id", "delete_employee", delete_employee, app::need::remove("master.employees")},
            {"POST", "/api/employees/:id/reset-password", "reset_employee_password", reset_employee_password,
             app::need::add("master.employees")},
        });
}

}  // namespace mervane::handlers::employees_api
