#include "people/employees/queries.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "platform/core/list_query.hpp"
#include "platform/db/result.hpp"
#include "platform/db/session.hpp"

namespace mervane::handlers::employees_api::queries {

namespace {

constexpr std::string_view kColumns =
    "id, code, username, email, full_name, role, is_active, kpi_target, created_at, must_change_password";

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
constexpr std::array<SortKey, 3> kLimitedSort = {
    {{"full_name", "full_name"}, {"role", "role"}, {"is_active", "is_active"}}};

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

std::string where_clause(const ListFilter& f) {
    std::string w(f.full ? kFullSearch : kLimitedSearch);
    w += core::active_filter_sql(f.all, f.is_active, "is_active");
    w += " AND role != 'owner'";
    return w;
}

}  // namespace

std::optional<EmployeeRow> find_employee(db::Session& s, const std::string& id) {
    return read_opt(s.query_opt("SELECT " + std::string(kColumns) + " FROM local_users WHERE id = $1", id));
}

std::optional<EmployeeRow> find_employee_for_update(db::Session& s, const std::string& id) {
    return read_opt(s.query_opt("SELECT " + std::string(kColumns) + " FROM local_users WHERE id = $1 FOR UPDATE", id));
}

std::int64_t count_employees(db::Session& s, const ListFilter& f) {
    return s.query_one("SELECT COUNT(*) FROM local_users WHERE " + where_clause(f), f.pattern).get<std::int64_t>(0);
}

std::vector<EmployeeRow> list_employees(db::Session& s, const ListFilter& f, std::int64_t limit, std::int64_t offset) {
    std::string order = f.full ? core::build_order_by(f.sort_by, f.sort_dir, kFullSort, "ORDER BY code")
                               : core::build_order_by(f.sort_by, f.sort_dir, kLimitedSort, "ORDER BY code");
    std::vector<EmployeeRow> rows;
    for (auto r : s.query("SELECT " + std::string(kColumns) + " FROM local_users\n    WHERE " + where_clause(f) + " " +
                              order + " LIMIT $2 OFFSET $3",
                          f.pattern, limit, offset))
        rows.push_back(read_row(r));
    return rows;
}

std::string next_employee_code(db::Session& s) {
    // NUMERIC, not INTEGER: a code with more digits than an integer holds must
    // not make numbering fail (and restart at a number already taken).
    auto next = s.query_one("SELECT (COALESCE(MAX(CAST(SUBSTRING(code FROM 3) AS NUMERIC)), 0) + 1)::TEXT"
                            " FROM local_users WHERE code ~ '^NV[0-9]+$'")
                    .get<std::string>(0);
    if (next.size() < 4) next.insert(0, 4 - next.size(), '0');
    return "NV" + next;
}

void insert_employee(db::Session& s, const EmployeeRow& e, const std::string& password_hash) {
    s.exec("INSERT INTO local_users (id, code, username, email, password_hash, full_name, role, is_active, kpi_target,"
           " created_at, must_change_password) VALUES ($1, $2, $3, $4, $5, $6, $7, TRUE, $8, $9, TRUE)",
           e.id, e.code, e.username, e.email, password_hash, e.full_name, e.role, e.kpi_target, e.created_at);
}

void update_employee(db::Session& s, const EmployeeRow& e, const std::optional<std::string>& password_hash,
                     bool must_change_password) {
    if (!password_hash)
        s.exec("UPDATE local_users SET full_name=$1, role=$2, is_active=$3, kpi_target=$4, email=$5, username=$6"
               " WHERE id=$7",
               e.full_name, e.role, e.is_active, e.kpi_target, e.email, e.username, e.id);
    else
        s.exec("UPDATE local_users SET full_name=$1, role=$2, is_active=$3, kpi_target=$4, email=$5, username=$6,"
               " password_hash=$7, must_change_password=$8 WHERE id=$9",
               e.full_name, e.role, e.is_active, e.kpi_target, e.email, e.username, *password_hash,
               must_change_password, e.id);
}

std::int64_t delete_sessions(db::Session& s, const std::string& user_id) {
    return s.exec("DELETE FROM local_sessions WHERE user_id = $1", user_id);
}

}  // namespace mervane::handlers::employees_api::queries
