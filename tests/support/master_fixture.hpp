#pragma once
// A shop with an owner and a sales clerk, for the master-file route tests:
// requests go through the whole router as one of them. The clerk holds only
// the features a test grants, so a test can show what a caller without the
// finance right sees.
#include <initializer_list>
#include <string>

#include "tests/support/api_fixture.hpp"

namespace mervane::test {

struct MasterShop {
    explicit MasterShop(const std::string& db_name) : api(db_name) {
        static const std::string hash = mervane::auth::hash_password("matkhau1");
        for (auto [id, role] : {std::pair{"owner1", "owner"}, std::pair{"clerk1", "sales"}})
            api.pool->acquire().exec(
                "INSERT INTO local_users (id, username, password_hash, full_name, role, is_active, created_at)"
                " VALUES ($1, $1, $2, $3, $4, TRUE, 100)",
                std::string(id), hash, "Người " + std::string(id), std::string(role));
    }
    // Every action of these features for the clerk's role.
    void grant_clerk(std::initializer_list<const char*> features) {
        for (const char* f : features)
            api.pool->acquire().exec(
                "INSERT INTO role_permissions (role, feature, allowed, can_add, can_edit, can_delete, updated_at)"
                " VALUES ('sales', $1, TRUE, TRUE, TRUE, TRUE, 0) ON CONFLICT (role, feature) DO UPDATE"
                " SET allowed = TRUE, can_add = TRUE, can_edit = TRUE, can_delete = TRUE",
                std::string(f));
    }
    void setting(const std::string& key, const std::string& value) {
        api.pool->acquire().exec(
            "INSERT INTO app_config (key, value, updated_at) VALUES ($1, $2, 0) ON CONFLICT (key) DO UPDATE SET value = $2",
            key, value);
    }
    void exec(const std::string& sql) { api.pool->acquire().exec_script(sql); }
    std::string text(const std::string& sql) {
        auto r = api.pool->acquire().query_one(sql);
        return r.get<std::optional<std::string>>(0).value_or("<null>");
    }

    http::Response as(const std::string& user, std::string method, const std::string& target, std::string body = {}) {
        return api.with_bearer(std::move(method), target, api.token_for(user, user, user == "owner1" ? "owner" : "sales"),
                               std::move(body));
    }
    http::Response owner(std::string method, const std::string& target, std::string body = {}) {
        return as("owner1", std::move(method), target, std::move(body));
    }

    ApiFixture api;
};

}  // namespace mervane::test
