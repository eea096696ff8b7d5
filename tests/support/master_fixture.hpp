#pragma once
// A shop with an owner and a sales clerk, for the master-file route tests:
// requests go through the whole router as one of them. The clerk holds only
// the features a test grants, so a test can show what a caller without the
// finance right sees.
#include <gtest/gtest.h>

#include <initializer_list>
#include <span>
#include <string>

#include "tests/support/api_fixture.hpp"

namespace mervane::test {

// One creation through a master route: the manual-codes setting it runs
// under, the body, and the status with the code given (200) or the error text.
// A 422 is the body decoder's refusal: only its status is checked.
struct CreateCase {
    const char* manual;
    std::string body;
    int status;
    std::string code_or_error;
};

// The codes of a list answer's rows, in order, joined by ",".
inline std::string listed_codes(const http::Response& r) {
    const auto v = parse(r);
    std::string out;
    for (const auto& row : v.at("data").as_array())
        out += (out.empty() ? "" : ",") + std::string(row.at("code").as_string());
    return out;
}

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
        api.pool->acquire().exec("INSERT INTO app_config (key, value, updated_at) VALUES ($1, $2, 0) ON CONFLICT (key) "
                                 "DO UPDATE SET value = $2",
                                 key, value);
    }
    void exec(const std::string& sql) { api.pool->acquire().exec_script(sql); }
    std::string text(const std::string& sql) {
        auto r = api.pool->acquire().query_one(sql);
        return r.get<std::optional<std::string>>(0).value_or("<null>");
    }

    http::Response as(const std::string& user, std::string method, const std::string& target, std::string body = {}) {
        return api.with_bearer(std::move(method), target,
                               api.token_for(user, user, user == "owner1" ? "owner" : "sales"), std::move(body));
    }
    http::Response owner(std::string method, const std::string& target, std::string body = {}) {
        return as("owner1", std::move(method), target, std::move(body));
    }

    // Posts each case to `path` in turn: the cases share the database, so a
    // later case sees what the earlier ones stored.
    void expect_creates(const std::string& path, std::span<const CreateCase> cases) {
        for (const auto& c : cases) {
            setting("allow_manual_master_codes", c.manual);
            auto r = owner("POST", path, c.body);
            EXPECT_EQ(r.status, c.status) << c.body << r.body;
            if (c.status == 200) {
                EXPECT_EQ(std::string(parse(r).at("data").at("code").as_string()), c.code_or_error) << c.body;
            } else if (c.status != 422) {
                EXPECT_EQ(r.body, error_body(c.code_or_error)) << c.body;
            }
        }
    }

    ApiFixture api;
};

}  // namespace mervane::test
