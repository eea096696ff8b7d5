#pragma once
// Request and answer records of the routes under /api/employees. Answer
// records declare their members in ascending order of name, because that is
// the order the interface and the audit summaries read them in.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/record.hpp"

namespace mervane::handlers::employees_api {

// One account as every employee route reads and answers it.
struct EmployeeRow {
    std::optional<std::string> code;
    std::int64_t created_at = 0;
    std::optional<std::string> email;
    std::string full_name;
    std::string id;
    bool is_active = true;
    double kpi_target = 0;
    bool must_change_password = false;
    std::string role;
    std::optional<std::string> username;
};
MERVANE_RECORD(EmployeeRow,
               (code, created_at, email, full_name, id, is_active, kpi_target, must_change_password, role, username))

struct EmployeeListQuery {
    std::optional<std::int64_t> page;
    std::optional<std::int64_t> limit;
    std::optional<std::string> search;
    std::optional<bool> is_active;
    std::optional<bool> all;
    std::optional<std::string> sort_by;
    std::optional<std::string> sort_dir;
};
MERVANE_RECORD(EmployeeListQuery, (page, limit, search, is_active, all, sort_by, sort_dir))

struct CreateEmployeeBody {
    std::optional<std::string> username;
    std::string password;  // exactly as typed, never trimmed
    std::string full_name;
    std::optional<std::string> email;
    std::optional<std::string> role;  // refused by the handler when missing or blank
    std::optional<double> kpi_target;
};
MERVANE_RECORD(CreateEmployeeBody, (username, password, full_name, email, role, kpi_target))

// Absent or null keeps the stored value.
struct UpdateEmployeeBody {
    std::optional<std::string> username;
    std::optional<std::string> password;  // "" counts as given
    std::optional<std::string> full_name;
    std::optional<std::string> email;
    std::optional<std::string> role;
    std::optional<double> kpi_target;
    std::optional<bool> is_active;
};
MERVANE_RECORD(UpdateEmployeeBody, (username, password, full_name, email, role, kpi_target, is_active))

struct ResetPasswordBody {
    std::optional<std::string> new_password;
};
MERVANE_RECORD(ResetPasswordBody, (new_password))

struct EmployeeAnswer {
    EmployeeRow data;
};
MERVANE_RECORD(EmployeeAnswer, (data))

struct EmployeePage {
    std::vector<EmployeeRow> data;
    std::int64_t limit = 0;
    std::int64_t page = 0;
    std::int64_t total = 0;
};
MERVANE_RECORD(EmployeePage, (data, limit, page, total))

// An owner account, as the employee page names them above its list.
struct OwnerAccount {
    std::optional<std::string> email;
    std::string full_name;
    std::string id;
    bool is_active = true;
    std::optional<std::string> username;
};
MERVANE_RECORD(OwnerAccount, (email, full_name, id, is_active, username))

struct OwnerAccountsAnswer {
    std::vector<OwnerAccount> data;
};
MERVANE_RECORD(OwnerAccountsAnswer, (data))

// What a caller without the employee right sees: enough to pick the employee
// in charge on other forms, nothing to reach the account with.
struct LimitedEmployee {
    std::optional<std::string> code;
    std::string full_name;
    std::string id;
    bool is_active = true;
    bool limited = true;
    std::string role;
};
MERVANE_RECORD(LimitedEmployee, (code, full_name, id, is_active, limited, role))

struct LimitedEmployeePage {
    std::vector<LimitedEmployee> data;
    std::int64_t limit = 0;
    bool limited = true;
    std::int64_t page = 0;
    std::int64_t total = 0;
};
MERVANE_RECORD(LimitedEmployeePage, (data, limit, limited, page, total))

struct ResetPasswordData {
    bool generated = false;
    std::string message;
    bool must_change_password = true;
    std::string new_password;
};
MERVANE_RECORD(ResetPasswordData, (generated, message, must_change_password, new_password))

struct ResetPasswordAnswer {
    ResetPasswordData data;
};
MERVANE_RECORD(ResetPasswordAnswer, (data))

struct DocRefAnswer {
    std::string doc_type;
    std::string id;
    std::string no;
};
MERVANE_RECORD(DocRefAnswer, (doc_type, id, no))

struct LinkDetail {
    std::vector<std::string> columns;
    std::int64_t count = 0;
    std::string label;
    std::string table;
};
MERVANE_RECORD(LinkDetail, (columns, count, label, table))

struct DeletedData {
    bool deactivated = false;
    bool deleted = true;
    std::string id;
    std::string message;
};
MERVANE_RECORD(DeletedData, (deactivated, deleted, id, message))

struct DeletedAnswer {
    DeletedData data;
    std::string message;
};
MERVANE_RECORD(DeletedAnswer, (data, message))

struct DeactivatedData {
    bool deactivated = true;
    bool deleted = false;
    std::string id;
    std::vector<LinkDetail> link_details;
    std::vector<std::string> links;
    std::string links_summary;
    std::string message;
    std::vector<DocRefAnswer> refs;
    std::int64_t refs_more = 0;
};
MERVANE_RECORD(DeactivatedData,
               (deactivated, deleted, id, link_details, links, links_summary, message, refs, refs_more))

struct DeactivatedAnswer {
    DeactivatedData data;
    std::string message;
    std::vector<DocRefAnswer> refs;
    std::int64_t refs_more = 0;
};
MERVANE_RECORD(DeactivatedAnswer, (data, message, refs, refs_more))

}  // namespace mervane::handlers::employees_api
