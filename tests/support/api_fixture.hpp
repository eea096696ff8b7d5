#pragma once
// A database of its own, a signing key and the whole router with its layers:
// what a test of any API route needs to send requests as a signed-in user.
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <openssl/rand.h>

#include <memory>
#include <string>
#include <vector>

#include "auth/password_hash.hpp"
#include "auth/tokens.hpp"
#include "people/audit/audit_layer.hpp"
#include "people/permissions/permission_layer.hpp"
#include "app/router.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "tests/support/http_client.hpp"
#include "tests/support/pg_fixture.hpp"
#include "tests/support/session_token.hpp"

namespace mervane::test {

struct ApiFixture {
    explicit ApiFixture(const std::string& db_name) : pool(test::fresh_database(db_name)) {
        auto k = std::make_shared<std::vector<unsigned char>>(32);
        RAND_bytes(k->data(), 32);
        key = k;
        http::LayerSlots layers;
        // One state for the layers and the routes, as the server has: a key
        // a restore replaces is replaced for all of them.
        state = state::AppState{pool, key};
        layers.permission = permissions::permission_layer(state);
        layers.audit = audit::audit_layer(state);
        svc = app::build_router(state, app::all_handlers(), std::move(layers));
    }

    // A request from any peer ("" = no peer), with any headers.
    http::Response send(std::string method, std::string path, std::string body, std::vector<http::Header> headers,
                        std::string peer = "127.0.0.1") const {
        http::Request req;
        req.method = std::move(method);
        req.target = path;
        // Path and query as the listener splits them: at the first '?'.
        if (auto q = path.find('?'); q != std::string::npos) {
            req.query = path.substr(q + 1);
            path.resize(q);
        }
        req.path = std::move(path);
        req.headers = std::move(headers);
        req.remote_addr = std::move(peer);
        req.body_limit = svc->body_limit_for(req.method, req.path);
        if (body.size() > req.body_limit)
            req.body_state = http::BodyState::TooLarge;
        else
            req.body = std::move(body);
        return svc->handle(req);
    }
    http::Response post(std::string path, std::string body, std::string peer = "127.0.0.1") const {
        return send("POST", std::move(path), std::move(body), {{"content-type", "application/json"}}, std::move(peer));
    }
    http::Response with_bearer(std::string method, std::string path, const std::string& token,
                               std::string body = {}) const {
        return send(std::move(method), std::move(path), std::move(body),
                    {{"content-type", "application/json"}, {"authorization", "Bearer " + token}});
    }

    // A request as `caller`, whose token claims the role "sales" whatever the
    // account's role: the routes must read the role from the account. A
    // target with "?" carries a query. The body goes in as given, even over
    // the route's limit.
    http::Response as_caller(const std::string& caller, std::string method, const std::string& target,
                             std::string body = {}) const {
        http::Request req;
        req.method = std::move(method);
        req.target = target;
        auto q = target.find('?');
        req.path = target.substr(0, q);
        if (q != std::string::npos) req.query = target.substr(q + 1);
        req.headers = {{"content-type", "application/json"},
                       {"authorization", "Bearer " + token_for(caller, caller, "sales")}};
        req.remote_addr = "127.0.0.1";
        req.body_limit = svc->body_limit_for(req.method, req.path);
        req.body = std::move(body);
        return svc->handle(req);
    }

    void add_user(const std::string& id, const std::string& username, const std::optional<std::string>& email,
                  const std::string& password, const std::string& role = "sales", bool active = true,
                  std::int64_t created_at = 100) {
        pool->acquire().exec(
            "INSERT INTO local_users (id, username, email, password_hash, full_name, role, is_active, created_at)"
            " VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
            id, username.empty() ? std::optional<std::string>() : std::optional(username), email,
            mervane::auth::hash_password(password), "Người " + id, role, active, created_at);
    }
    // An access token for a user added with add_user, with its session,
    // signed with the key the routes verify with now (a restore replaces it).
    std::string token_for(const std::string& id, const std::string& username, const std::string& role) const {
        return session_token(*pool, *state.jwt_key, id, username, role);
    }
    std::int64_t count(const std::string& sql) { return pool->acquire().query_one(sql).get<std::int64_t>(0); }

    std::shared_ptr<db::Pool> pool;
    std::shared_ptr<const std::vector<unsigned char>> key;
    state::AppState state;
    std::unique_ptr<http::Service> svc;
};

inline boost::json::value parse(const http::Response& r) { return boost::json::parse(r.body); }
inline std::string error_body(std::string_view m) {
    return "{\"error\":\"" + std::string(m) + "\",\"message\":\"" + std::string(m) + "\"}";
}
inline std::string str(const boost::json::value& v, std::string_view k) { return std::string(v.at(k).as_string()); }

}  // namespace mervane::test
