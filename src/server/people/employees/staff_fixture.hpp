#pragma once
// A shop's staff for the employee route tests: accounts by id and role, their
// tokens, and requests sent as one of them through the whole router.
#include <initializer_list>
#include <string>

#include "tests/support/api_fixture.hpp"

namespace mervane::handlers::employees_api::test {

using mervane::test::parse;

inline constexpr const char* kStaffPassword = "matkhau1";

struct Staff {
    explicit Staff(const std::string& db_name) : api(db_name) {}

    // One hash for every account: Argon2 per account would only slow the tests.
    void add(const std::string& id, const std::string& role, const std::optional<std::string>& code = std::nullopt,
             const std::optional<std::string>& email = std::nullopt, bool active = true) {
        static const std::string hash = auth::hash_password(kStaffPassword);
        api.pool->acquire().exec(
            "INSERT INTO local_users (id, code, username, email, password_hash, full_name, role, is_active, created_at)"
            " VALUES ($1, $2, $1, $3, $4, $5, $6, $7, 100)",
            id, code, email, hash, "Người " + id, role, active);
    }
    // The employees feature's every right for these roles, so that the rules
    // inside the handlers, not the route guard, are what answers.
    void grant_employee_rights(std::initializer_list<const char*> roles) {
        for (const char* role : roles)
            api.pool->acquire().exec(
                "INSERT INTO role_permissions (role, feature, allowed, can_add, can_edit, can_delete, updated_at)"
                " VALUES ($1, 'master.employees', TRUE, TRUE, TRUE, TRUE, 0) ON CONFLICT (role, feature) DO UPDATE"
                " SET allowed = TRUE, can_add = TRUE, can_edit = TRUE, can_delete = TRUE",
                role);
    }
    void add_session(const std::string& user_id) {
        api.pool->acquire().exec("INSERT INTO local_sessions (id, user_id, refresh_token_hash, expires_at, created_at)"
                                 " VALUES (gen_random_uuid()::text, $1, gen_random_uuid()::text, 4000000000, 100)",
                                 user_id);
    }
    std::int64_t sessions(const std::string& user_id) {
        return api.pool->acquire()
            .query_one("SELECT COUNT(*) FROM local_sessions WHERE user_id = $1", user_id)
            .get<std::int64_t>(0);
    }

    // The token's role claim is deliberately not the caller's role: the routes
    // must read the role from the account. A target with "?" carries a query.
    http::Response as(const std::string& caller, std::string method, const std::string& target,
                      std::string body = {}) const {
        return api.as_caller(caller, std::move(method), target, std::move(body));
    }

    mervane::test::ApiFixture api;
};

// The body of an AppError answer.
inline std::string error_body(std::string_view m) { return mervane::test::error_body(m); }

}  // namespace mervane::handlers::employees_api::test
