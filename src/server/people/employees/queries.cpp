/*
 * Runs the SQL on local_users and local_sessions behind the employee routes and turns account rows
 * into EmployeeRow values. Except for the owner list, which takes its own connection from the
 * pool, the functions work on the caller's session, so the caller decides which statements share a
 * transaction. Fixed statements are constants, while those assembled at run time go through
 * NamedStatement::shaped. Writes that return a count report the rows touched, which lets a handler
 * tell an unknown id from success.
 */
#include "people/employees/queries.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "platform/core/list_query.hpp"
#include "platform/db/named_statement.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::employees_api::queries {

namespace {

// The pattern admits only codes of "NV" plus digits, and SUBSTRING from position 3 drops the "NV".
// With NV0012 and NV7 the maximum is 12 and the answer is 13; with no such code COALESCE supplies
// 0 and the answer is 1.
constexpr db::NamedStatement kEmployeesNextEmployeeCode{
    "employees.next_employee_code", "SELECT (COALESCE(MAX(CAST(SUBSTRING(code FROM 3) AS NUMERIC)), 0) + 1)::TEXT"
                                    " FROM local_users WHERE code ~ '^NV[0-9]+$'"};
// Active and must-change-password are literal TRUE here, so the values of those two fields in the
// row passed in have no effect.
constexpr db::NamedStatement kEmployeesInsertEmployee{
    "employees.insert_employee",
    "INSERT INTO local_users (id, code, username, email, password_hash, full_name, role, is_active, kpi_target,"
    " created_at, must_change_password) VALUES ($1, $2, $3, $4, $5, $6, $7, TRUE, $8, $9, TRUE)"};
constexpr db::NamedStatement kEmployeesUpdateEmployee{
    "employees.update_employee",
    "UPDATE local_users SET full_name=$1, role=$2, is_active=$3, kpi_target=$4, email=$5, username=$6"
    " WHERE id=$7"};
// Used only when there is a new hash. The shorter statement above leaves the password and its flag
// as stored.
constexpr db::NamedStatement kEmployeesUpdateEmployee2{
    "employees.update_employee_2",
    "UPDATE local_users SET full_name=$1, role=$2, is_active=$3, kpi_target=$4, email=$5, username=$6,"
    " password_hash=$7, must_change_password=$8 WHERE id=$9"};
constexpr db::NamedStatement kEmployeesDeleteSessions{"employees.delete_sessions",
                                                      "DELETE FROM local_sessions WHERE user_id = $1"};

}  // namespace

namespace {

// read_row picks these columns by position, so a change of order or a new column must be made in
// both places.
constexpr std::string_view kColumns =
    "id, code, username, email, full_name, role, is_active, kpi_target, created_at, must_change_password";

// The outer parentheses matter: where_clause appends AND conditions, which would otherwise bind to
// the last OR branch alone and let other matches past the filters.
constexpr std::string_view kFullSearch =
    "(unaccent(full_name) ILIKE unaccent($1) OR unaccent(COALESCE(email,'')) ILIKE unaccent($1)"
    " OR COALESCE(username,'') ILIKE $1 OR COALESCE(code,'') ILIKE $1)";
constexpr std::string_view kLimitedSearch = "(unaccent(full_name) ILIKE unaccent($1) OR COALESCE(code,'') ILIKE $1)";

using SortKey = std::pair<std::string_view, std::string_view>;
constexpr std::array<SortKey, 6> kFullSort = {{{"full_name", "full_name"},
                                               {"username", "username"},
                                               {"email", "email"},
                                               {"role", "role"},
                                               {"kpi_target", "kpi_target"},
                                               {"is_active", "is_active"}}};
// Leaves out username, email and kpi_target, so a caller without the full right cannot learn about
// them from the order of the rows.
constexpr std::array<SortKey, 3> kLimitedSort = {
    {{"full_name", "full_name"}, {"role", "role"}, {"is_active", "is_active"}}};

// A NULL kpi_target is read as 0.0, while a NULL code, username or email stays an empty optional.
EmployeeRow read_row(const db::Row& r) {
    EmployeeRow e;
    e.id = r.get<std::string>(0);
    e.code = r.get<std::optional<std::string>>(1);
    e.username = r.get<std::optional<std::string>>(2);
    e.email = r.get<std::optional<std::string>>(3);
    e.full_name = r.get<std::string>(4);
    e.role = r.get<std::string>(5);
    e.is_active = r.get<bool>(6);
    e.kpi_target = r.get<std::optional<double>>(7).value_or(0.0);
    e.created_at = r.get<std::int64_t>(8);
    e.must_change_password = r.get<bool>(9);
    return e;
}

std::optional<EmployeeRow> read_opt(std::optional<db::Row> r) {
    if (!r) return std::nullopt;
    return read_row(*r);
}

// Shared by the count and the page, so both select by the same conditions. The search pattern must
// be bound as $1.
std::string where_clause(const ListFilter& f) {
    std::string w(f.full ? kFullSearch : kLimitedSearch);
    w += core::active_filter_sql(f.all, f.is_active, "is_active");
    w += " AND role != 'owner'";
    return w;
}

}  // namespace

std::optional<EmployeeRow> find_employee(db::Session& s, const std::string& id) {
    return read_opt(
        s.query_opt(db::NamedStatement::shaped("employees.find_employee",
                                               "SELECT " + std::string(kColumns) + " FROM local_users WHERE id = $1"),
                    id));
}

// The row lock lasts only as long as the transaction, so the session must already be in one that
// also covers the later update.
std::optional<EmployeeRow> find_employee_for_update(db::Session& s, const std::string& id) {
    return read_opt(s.query_opt(
        db::NamedStatement::shaped("employees.find_employee_for_update",
                                   "SELECT " + std::string(kColumns) + " FROM local_users WHERE id = $1 FOR UPDATE"),
        id));
}

std::int64_t count_employees(db::Session& s, const ListFilter& f) {
    return s
        .query_one(db::NamedStatement::shaped("employees.count_employees",
                                              "SELECT COUNT(*) FROM local_users WHERE " + where_clause(f)),
                   f.pattern)
        .get<std::int64_t>(0);
}

// Column names cannot be bound as parameters, so the order is built as text from the fixed key
// tables; pattern, limit and offset are bound.
std::vector<EmployeeRow> list_employees(db::Session& s, const ListFilter& f, std::int64_t limit, std::int64_t offset) {
    std::string order = f.full ? core::build_order_by(f.sort_by, f.sort_dir, kFullSort, "ORDER BY code")
                               : core::build_order_by(f.sort_by, f.sort_dir, kLimitedSort, "ORDER BY code");
    std::vector<EmployeeRow> rows;
    for (auto r :
         s.query(db::NamedStatement::shaped("employees.list_employees",
                                            "SELECT " + std::string(kColumns) + " FROM local_users\n    WHERE " +
                                                where_clause(f) + " " + order + " LIMIT $2 OFFSET $3"),
                 f.pattern, limit, offset))
        rows.push_back(read_row(r));
    return rows;
}

// The caller must take kEmployeeCodeLock first and insert in the same transaction, because the
// number is not reserved: until the new row is stored, another call would read the same maximum.
std::string next_employee_code(db::Session& s) {
    // NUMERIC, not INTEGER: a code with more digits than an integer holds must
    // not make numbering fail (and restart at a number already taken).
    auto next = s.query_one(kEmployeesNextEmployeeCode).get<std::string>(0);
    // "7" gets three zeros and becomes "0007"; "10000" stays as it is. The size test also keeps
    // the unsigned subtraction from wrapping.
    if (next.size() < 4) next.insert(0, 4 - next.size(), '0');
    return "NV" + next;
}

void insert_employee(db::Session& s, const EmployeeRow& e, const std::string& password_hash) {
    s.exec(kEmployeesInsertEmployee, e.id, e.code, e.username, e.email, password_hash, e.full_name, e.role,
           e.kpi_target, e.created_at);
}

// must_change_password counts only together with a hash; without one it is ignored.
void update_employee(db::Session& s, const EmployeeRow& e, const std::optional<std::string>& password_hash,
                     bool must_change_password) {
    if (!password_hash)
        s.exec(kEmployeesUpdateEmployee, e.full_name, e.role, e.is_active, e.kpi_target, e.email, e.username, e.id);
    else
        s.exec(kEmployeesUpdateEmployee2, e.full_name, e.role, e.is_active, e.kpi_target, e.email, e.username,
               *password_hash, must_change_password, e.id);
}

std::int64_t delete_sessions(db::Session& s, const std::string& user_id) {
    return s.exec(kEmployeesDeleteSessions, user_id);
}

namespace {

constexpr db::NamedStatement kEmployeesOwnerAccounts{"employees.owner_accounts",
                                                     "SELECT id, username, email, full_name, is_active FROM local_users"
                                                     " WHERE role = 'owner' ORDER BY created_at, id"};
constexpr db::NamedStatement kEmployeesAccountRole{"employees.account_role",
                                                   "SELECT role FROM local_users WHERE id = $1"};
constexpr db::NamedStatement kEmployeesResetPassword{
    "employees.reset_password",
    "UPDATE local_users SET password_hash = $1, must_change_password = TRUE, password_unset = FALSE"
    " WHERE id = $2"};
constexpr db::NamedStatement kEmployeesDelete{"employees.delete", "DELETE FROM local_users WHERE id = $1"};
// The condition does not look at is_active, so an account already inactive still counts as one
// row; 0 means that the id is unknown.
constexpr db::NamedStatement kEmployeesDeactivate{"employees.deactivate",
                                                  "UPDATE local_users SET is_active = FALSE WHERE id = $1"};

}  // namespace

// Borrows its own session, so it does not see uncommitted changes of a transaction the caller has
// open.
db::Result owner_accounts(db::Pool& pool) { return pool.acquire().query(kEmployeesOwnerAccounts); }

std::optional<db::Row> account_role(db::Session& s, const std::string& id) {
    return s.query_opt(kEmployeesAccountRole, id);
}

std::int64_t reset_password(db::Session& s, const std::string& id, const std::string& password_hash) {
    return s.exec(kEmployeesResetPassword, password_hash, id);
}

// A row that still refers to the account through a foreign key can make this throw instead of
// returning 0; the delete handler catches that and deactivates the account.
std::int64_t delete_employee(db::Session& s, const std::string& id) { return s.exec(kEmployeesDelete, id); }

std::int64_t deactivate_employee(db::Session& s, const std::string& id) { return s.exec(kEmployeesDeactivate, id); }

}  // namespace mervane::handlers::employees_api::queries
