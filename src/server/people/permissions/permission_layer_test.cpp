/*
 * Checks the permission layer from two sides. A sweep over the route table puts naming stubs
 * behind the real layer and compares, route by route, the answer without a token, with the needed
 * right missing and with only that right held. The account tests send requests through the
 * fixture's full service, where the real handlers answer, and cover token faults, deactivated
 * accounts, temporary passwords and rights changed between requests. Both go through send_with,
 * which hands a request straight to the service. Rights are set up by writing role_permissions
 * rows, so the order of those statements and the requests matters.
 */
#include "people/permissions/permission_layer.hpp"

#include <gtest/gtest.h>

#include "people/permissions/attachment_rule.hpp"
#include "people/permissions/feature_catalog.hpp"
#include "people/permissions/feature_rights.hpp"
#include "people/permissions/route_rights.hpp"
#include "people/route_table/route_table.hpp"
#include "tests/support/api_fixture.hpp"
#include "tests/support/routed_request.hpp"

namespace mervane::permissions {
namespace {

using test::ApiFixture;
using test::error_body;

// The body is spelled out byte for byte, key order included, rather than taken from
// password_change_required(), so a change in that function's output shows up as a failure. Both
// text fields carry the same sentence.
constexpr const char* kGate =
    R"({"code":"must_change_password","error":"Bạn cần đổi mật khẩu tạm trước khi tiếp tục sử dụng.",)"
    R"("message":"Bạn cần đổi mật khẩu tạm trước khi tiếp tục sử dụng."})";

http::Response send_with(const http::Service& svc, std::string method, std::string path,
                         std::vector<http::Header> headers) {
    // The target takes a copy before path is moved into req.path; the other order would leave it
    // with a moved-from string. The body limit is asked for last because it depends on the method
    // and path already stored.
    http::Request req;
    req.method = std::move(method);
    req.target = path;
    req.path = std::move(path);
    req.headers = std::move(headers);
    req.remote_addr = "127.0.0.1";
    req.body_limit = svc.body_limit_for(req.method, req.path);
    return svc.handle(req);
}

std::vector<http::Header> bearer(const std::string& token) { return {{"authorization", "Bearer " + token}}; }

// A route pattern with every ":name" segment filled in.
std::string concrete(std::string_view pattern) {
    // "/api/customers/:id/rename-code" becomes "/api/customers/p1/rename-code": the inner loop
    // stops at the slash, which the next round copies. No record needs to exist under p1, since
    // only stubs are reached.
    std::string out;
    std::size_t i = 0;
    while (i < pattern.size()) {
        if (pattern[i] == ':') {
            out += "p1";
            while (i < pattern.size() && pattern[i] != '/') ++i;
        } else {
            out += pattern[i++];
        }
    }
    return out;
}

// Every handler of the route table, bound to a stand-in that names itself,
// behind the real permission layer: reaching a handler is then unmistakable.
TEST(PermissionLayer, GuardsEveryRouteOfTheTable) {
    ApiFixture api("permission_sweep");
    state::AppState state{api.pool, api.key};
    route_table::HandlerRegistry stubs;
    for (const auto& row : app::route_table())
        for (auto name : {row.get, row.post, row.put, row.del})
            if (!name.empty())
                stubs.emplace(std::string(name), [n = std::string(name)](const state::AppState&, http::Request&) {
                    // The closure owns its copy of the name, so the stub does not depend on the
                    // loop variable that built it.
                    return http::json_text_response(200, "reached " + n);
                });
    http::LayerSlots slots;
    slots.permission = permission_layer(state);
    auto svc = app::build_router(state, stubs, std::move(slots));

    // The role is neither owner nor admin, so it holds nothing without a role_permissions row. An
    // owner would pass each guarded route and the 403 half of the sweep could not be seen.
    api.add_user("sw", "sweeper", std::nullopt, "matkhau1", "sweeper");
    const auto token = api.token_for("sw", "sweeper", "sweeper");
    auto conn = api.pool->acquire();
    for (const auto& row : app::route_table()) {
        const std::pair<const char*, std::string_view> methods[] = {
            {"GET", row.get}, {"POST", row.post}, {"PUT", row.put}, {"DELETE", row.del}};
        for (auto [method, name] : methods) {
            if (name.empty()) continue;
            const std::string path = concrete(row.path);
            const std::string reached = "reached " + std::string(name);
            SCOPED_TRACE(std::string(method) + " " + path);
            // Clears the row left by the previous route, so attachment and unguarded routes are
            // tried with no right at all and the insert below starts from an empty role.
            conn.exec("DELETE FROM role_permissions WHERE role = 'sweeper'");
            const auto routed = test::routed_request(method, path);
            if (is_attachment_upload(routed)) {
                // Its right follows the record kind its query names (its own
                // test); naming none, it still asks for a signed-in caller.
                EXPECT_EQ(send_with(*svc, method, path, {}).body, error_body("Thiếu token đăng nhập"));
                EXPECT_EQ(send_with(*svc, method, path, bearer(token)).body, reached);
                continue;
            }
            // The expectation is read from the route's own declaration, so the sweep proves that
            // the layer enforces what is declared, not that the declared feature is the fitting
            // one.
            const auto right = route_right(routed);
            if (!right) {
                EXPECT_EQ(send_with(*svc, method, path, {}).body, reached);
                EXPECT_EQ(send_with(*svc, method, path, bearer(token)).body, reached);
                continue;
            }
            EXPECT_TRUE(find_feature(right->feature)) << right->feature;
            auto bare = send_with(*svc, method, path, {});
            EXPECT_EQ(bare.status, 401);
            EXPECT_EQ(bare.body, error_body("Thiếu token đăng nhập"));
            // Every other right on the feature: the route's own column is what counts.
            conn.exec(
                "INSERT INTO role_permissions (role, feature, allowed, can_add, can_edit, can_delete, updated_at)"
                " VALUES ('sweeper', $1, $2 <> 'allowed', $2 <> 'can_add', $2 <> 'can_edit', $2 <> 'can_delete', 0)",
                right->feature, right->column);
            // For a route needing can_add the row now has allowed, can_edit and can_delete true
            // and can_add false. A 403 here shows that no neighbouring column can stand in for the
            // needed one.
            auto refused = send_with(*svc, method, path, bearer(token));
            EXPECT_EQ(refused.status, 403);
            EXPECT_EQ(refused.body, error_body(missing_right_message("sweeper", right->verb, right->feature)));
            // The mirror image: for can_add, only can_add is true and even allowed is false. The
            // same token now gets through, so the right comes from the table and not from the
            // token.
            conn.exec("UPDATE role_permissions SET allowed = $1 = 'allowed', can_add = $1 = 'can_add',"
                      " can_edit = $1 = 'can_edit', can_delete = $1 = 'can_delete' WHERE role = 'sweeper'",
                      right->column);
            EXPECT_EQ(send_with(*svc, method, path, bearer(token)).body, reached);
        }
    }
}

// The tests share one fixture and its database, so a test that changes a row must put it back for
// the others, whatever order they run in.
class PermissionLayerAccounts : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        api_ = std::make_unique<ApiFixture>("permission_layer");
        // Being an owner, this account could not be refused for a missing right; only its
        // deactivation can explain a 401.
        api_->add_user("u-off", "tat", std::nullopt, "matkhau1", "owner", false);
        api_->add_user("u-owner", "chu", std::nullopt, "matkhau1", "owner");
        api_->add_user("u-temp", "tam", std::nullopt, "matkhau1", "owner");
        api_->add_user("u-temp-off", "tamtat", std::nullopt, "matkhau1", "sales", false);
        api_->add_user("u-cashier", "thu", std::nullopt, "matkhau1", "cashier");
        auto c = api_->pool->acquire();
        c.exec("UPDATE local_users SET must_change_password = TRUE WHERE id IN ('u-temp', 'u-temp-off')");
        // Only allowed is granted. The refused POST in the receipts test relies on the other
        // columns not granting anything by default.
        c.exec("INSERT INTO role_permissions (role, feature, allowed, updated_at) VALUES ('cashier', 'fin.receipts', "
               "TRUE, 0)");
    }
    // Releases the fixture when the suite ends instead of leaving it to static destruction at
    // process exit.
    static void TearDownTestSuite() { api_.reset(); }
    // Each token claims the role "owner", whatever the account's row says. The cashier's 403
    // therefore shows that the role is read from the database. An id without a row, such as
    // "u-gone", still gets a well-formed token.
    static std::string token(const char* id) { return api_->token_for(id, id, "owner"); }
    static http::Response call(const char* method, const char* path, std::vector<http::Header> headers) {
        return send_with(*api_->svc, method, path, std::move(headers));
    }
    static inline std::unique_ptr<ApiFixture> api_;
};

TEST_F(PermissionLayerAccounts, TokenAndAccountOnAGuardedRoute) {
    // Past the layer the handler reads its body: without one it answers 415.
    const std::string past_the_layer = "Expected request with `Content-Type: application/json`";
    struct Case {
        const char* what;
        std::vector<http::Header> headers;
        int status;
        std::string body;
    };
    // A header that cannot be read as "Bearer " plus visible ASCII counts as a missing token; once
    // the scheme is read, a bad remainder counts as an invalid one. The refresh token belongs to
    // an active owner and uses the same key, so only its kind can fail it.
    const Case cases[] = {
        {"no header", {}, 401, error_body("Thiếu token đăng nhập")},
        {"scheme in lower case",
         {{"authorization", "bearer " + token("u-owner")}},
         401,
         error_body("Thiếu token đăng nhập")},
        {"too short", {{"authorization", "Bear"}}, 401, error_body("Thiếu token đăng nhập")},
        {"a byte outside visible ASCII",
         {{"authorization", "Bearer " + token("u-owner") + "\x80"}},
         401,
         error_body("Thiếu token đăng nhập")},
        {"nothing after the scheme",
         {{"authorization", "Bearer "}},
         401,
         error_body("Token không hợp lệ hoặc đã hết hạn")},
        {"not a token", bearer("abc.def.ghi"), 401, error_body("Token không hợp lệ hoặc đã hết hạn")},
        {"a refresh token", bearer(auth::create_refresh_token(*api_->key, "u-owner", "chu", "owner")), 401,
         error_body("Token không hợp lệ hoặc đã hết hạn")},
        {"an account that is gone", bearer(token("u-gone")), 401, error_body("Tài khoản không tồn tại")},
        {"a deactivated owner", bearer(token("u-off")), 401, error_body("Tài khoản đã bị vô hiệu hoá")},
        // Deactivation wins over the temporary password.
        {"deactivated with a temporary password", bearer(token("u-temp-off")), 401,
         error_body("Tài khoản đã bị vô hiệu hoá")},
        {"an owner", bearer(token("u-owner")), 415, past_the_layer},
        {"a role without the right", bearer(token("u-cashier")), 403,
         error_body("Vai trò 'cashier' không có quyền thêm 'Khách hàng'. Liên hệ admin để được cấp.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A POST here needs the add right on customers, hence "thêm" in the cashier's refusal.
        // Bodies are compared as well because several causes share status 401.
        auto r = call("POST", "/api/customers/k1/rename-code", c.headers);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
    }
}

TEST_F(PermissionLayerAccounts, TemporaryPasswordHoldsToThePasswordChangePaths) {
    struct Case {
        const char* method;
        const char* path;
        const char* user;
        // True expects the 403 with kGate; false only promises that the answer is not kGate, as
        // each handler replies in its own way.
        bool held;
    };
    // Near misses mark the edges: "/api/auth/me" is open but the same path with a trailing slash
    // is held, and "/apix" lies outside "/api/". Login is held too when such a token comes with
    // it.
    const Case cases[] = {
        // An owner too, on unguarded routes too.
        {"GET", "/api/customers", "u-temp", true},
        {"POST", "/api/auth/login", "u-temp", true},
        {"GET", "/api/auth/me/", "u-temp", true},
        {"GET", "/api/permissions", "u-temp", true},
        {"GET", "/api/auth/me", "u-temp", false},
        {"POST", "/api/auth/logout", "u-temp", false},
        {"POST", "/api/auth/refresh", "u-temp", false},
        {"POST", "/api/auth/change-password", "u-temp", false},
        {"GET", "/api/health", "u-temp", false},
        {"GET", "/", "u-temp", false},
        {"GET", "/apix", "u-temp", false},
        // A deactivated account is not held; an unguarded route lets it through to its handler.
        {"GET", "/api/customers", "u-temp-off", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.user);
        auto r = call(c.method, c.path, bearer(token(c.user)));
        if (c.held) {
            EXPECT_EQ(r.status, 403);
            EXPECT_EQ(r.body, kGate);
        } else {
            EXPECT_NE(r.body, kGate);
        }
    }
}

TEST_F(PermissionLayerAccounts, UnguardedRoutesLeaveTheTokenToTheHandler) {
    // These texts differ from the layer's own "Thiếu token đăng nhập", which is how the test tells
    // that the handler refused and not the layer.
    auto list = call("GET", "/api/permissions", {});
    EXPECT_EQ(list.status, 401);
    EXPECT_EQ(list.body, error_body("Chưa đăng nhập hoặc thiếu mã đăng nhập"));
    // The customer list checks the token itself, with the handler's own text.
    EXPECT_EQ(call("GET", "/api/customers", {{"authorization", "Bearer x"}}).body,
              error_body("Phiên đăng nhập không hợp lệ hoặc đã hết hạn"));
}

TEST_F(PermissionLayerAccounts, AChangedRightCountsAtTheNextRequest) {
    auto cashier = bearer(token("u-cashier"));
    // Let through, the receipt list itself answers.
    EXPECT_EQ(call("GET", "/api/receipts", cashier).status, 200);
    // Viewing reads allowed, adding reads can_add, so the role that just listed receipts may not
    // create one.
    auto post = call("POST", "/api/receipts", cashier);
    EXPECT_EQ(post.status, 403);
    EXPECT_EQ(post.body, error_body("Vai trò 'cashier' không có quyền thêm 'Phiếu thu'. Liên hệ admin để được cấp."));
    api_->pool->acquire().exec("UPDATE role_permissions SET allowed = FALSE WHERE role = 'cashier'");
    EXPECT_EQ(call("GET", "/api/receipts", cashier).body,
              error_body("Vai trò 'cashier' không có quyền xem 'Phiếu thu'. Liên hệ admin để được cấp."));
    // Shows that a restored right also counts at once, and returns the shared row to its
    // suite-wide state.
    api_->pool->acquire().exec("UPDATE role_permissions SET allowed = TRUE WHERE role = 'cashier'");
    EXPECT_EQ(call("GET", "/api/receipts", cashier).status, 200);
}

}  // namespace
}  // namespace mervane::permissions
