// The routes only this PC may call, and the window's sign-in, called by a
// page of another site in a browser on this PC: refused with the route's
// text and never invited by the preflight, while the window, the program's
// own pages and callers that are no web page are served.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "people/sign_in/handlers.hpp"
#include "platform/http/listener.hpp"
#include "tests/support/api_fixture.hpp"
#include "tests/support/http_client.hpp"

namespace mervane::handlers::auth_api {
namespace {

using test::error_body;

constexpr std::string_view kHost = "127.0.0.1:44000";

struct OwnRoute {
    const char* path;
    std::string body;
    std::string_view refusal;
};

const OwnRoute kOwnRoutes[] = {
    {"/api/auth/register", R"({"username":"chu.tiem","password":"matkhau1","full_name":"Chủ tiệm"})",
     kRegisterFromOwnPages},
    {"/api/auth/login", R"({"username":"nv.ban","password":"matkhau1"})", kSignInFromOwnPages},
    {"/api/auth/login-cloud", R"({"license_token":"x"})", kCloudSignInHereOnly},
    {"/api/auth/setup-from-cloud", R"({"license_token":"x"})", kCloudSetUpHereOnly},
    {"/api/auth/recover-owner", R"({"license_token":"x","new_password":"matkhau2"})", kRecoverHereOnly},
};

std::vector<http::Header> headers_with(std::string_view origin, std::string_view host = kHost) {
    std::vector<http::Header> h{{"content-type", "application/json"}, {"host", std::string(host)}};
    if (!origin.empty()) h.push_back({"origin", std::string(origin)});
    return h;
}

bool invites(const http::Response& r) {
    return r.header("access-control-allow-origin") || r.header("access-control-allow-methods") ||
           r.header("access-control-allow-headers");
}

TEST(OwnPagesOnly, AForeignPageOnThisPcIsRefusedWithTheRoutesText) {
    test::ApiFixture api("own_pages_foreign");
    for (const auto& route : kOwnRoutes) {
        for (std::string_view origin : {"https://evil.example", "http://localhost:3000", "http://127.0.0.1:44001",
                                        "null", "app://other", "http://evil.example:44000"}) {
            SCOPED_TRACE(std::string(route.path) + " from " + std::string(origin));
            auto r = api.send("POST", route.path, route.body, headers_with(origin));
            EXPECT_EQ(r.status, 403) << r.body;
            EXPECT_EQ(r.body, error_body(route.refusal));
            EXPECT_FALSE(r.header("access-control-allow-origin"));
            // The preflight does not invite the page either.
            auto pre = api.send("OPTIONS", route.path, "",
                                {{"host", std::string(kHost)},
                                 {"origin", std::string(origin)},
                                 {"access-control-request-method", "POST"},
                                 {"access-control-request-headers", "content-type"}});
            EXPECT_EQ(pre.status, 403);
            EXPECT_FALSE(invites(pre));
        }
    }
    // Nothing was made or signed in.
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM local_users"), 0);
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM local_sessions"), 0);
}

TEST(OwnPagesOnly, TheWindowTheProgramsOwnPagesAndNoPageAreServed) {
    test::ApiFixture api("own_pages_own");
    api.add_user("u1", "nv.ban", std::nullopt, "matkhau1");
    struct Caller {
        std::string origin;
        std::string host;
    };
    const Caller callers[] = {
        {"", std::string(kHost)},
        {"app://localhost", std::string(kHost)},
        {"APP://LOCALHOST", std::string(kHost)},
        {"http://localhost:44000", std::string(kHost)},
        {"http://127.0.0.1:44000", "localhost:44000"},
        {"http://[::1]:44000", std::string(kHost)},
        // The Host the request was sent to: the PC's own name for itself.
        {"http://cua-hang:44000", "cua-hang:44000"},
        {"http://Cua-Hang", "cua-hang:80"},
    };
    for (const auto& c : callers) {
        SCOPED_TRACE(c.origin + " to " + c.host);
        EXPECT_EQ(api.send("POST", "/api/auth/login", kOwnRoutes[1].body, headers_with(c.origin, c.host)).status, 200);
        for (const auto& route : kOwnRoutes) {
            auto r = api.send("POST", route.path, route.body, headers_with(c.origin, c.host));
            EXPECT_NE(r.body, error_body(route.refusal)) << route.path;
            // Past the page check, registration meets its own rule: an account exists.
            if (route.refusal == kRegisterFromOwnPages) {
                EXPECT_EQ(r.body, error_body("Hệ thống đã khởi tạo. Liên hệ quản trị viên để được cấp tài khoản."));
            }
            auto pre = api.send("OPTIONS", route.path, "", headers_with(c.origin, c.host));
            EXPECT_EQ(pre.status, 200) << route.path;
            EXPECT_EQ(pre.header("access-control-allow-origin"), "*") << route.path;
        }
    }
}

// Open CORS stays for the API: any other route invites any page, and a
// sign-in from the shop's network is answered whatever page sent it.
TEST(OwnPagesOnly, TheRestOfTheApiStaysOpenToAnyPage) {
    test::ApiFixture api("own_pages_open");
    api.add_user("u1", "nv.ban", std::nullopt, "matkhau1");
    for (const char* path : {"/api/health", "/api/auth/status", "/api/customers", "/api/auth/refresh"}) {
        SCOPED_TRACE(path);
        auto pre = api.send("OPTIONS", path, "", headers_with("https://evil.example"));
        EXPECT_EQ(pre.status, 200);
        EXPECT_EQ(pre.header("access-control-allow-methods"), "*");
    }
    auto status = api.send("GET", "/api/auth/status", "", headers_with("https://evil.example"));
    EXPECT_EQ(status.status, 200);
    EXPECT_EQ(status.header("access-control-allow-origin"), "*");

    auto lan =
        api.send("POST", "/api/auth/login", kOwnRoutes[1].body, headers_with("https://evil.example"), "192.168.1.20");
    EXPECT_EQ(lan.status, 200) << lan.body;
    auto lan_pre = api.send("OPTIONS", "/api/auth/login", "", headers_with("https://evil.example"), "192.168.1.20");
    EXPECT_EQ(lan_pre.header("access-control-allow-origin"), "*");
}

// The same through the program's listener, with the peer address it takes
// from the socket: a page of another site is refused the first owner's
// registration, and the window then makes it.
TEST(OwnPagesOnly, ThroughTheListenerAForeignPageCannotMakeTheFirstOwner) {
    test::ApiFixture api("own_pages_socket");
    http::ListenerOptions options;
    options.address = "127.0.0.1";
    options.port = 0;
    options.threads = 1;
    http::Listener listener(*api.svc, options);
    listener.start();
    const std::string body = kOwnRoutes[0].body;
    auto post = [&](std::string_view origin) {
        std::string bytes = "POST /api/auth/register HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
        if (!origin.empty()) bytes += "Origin: " + std::string(origin) + "\r\n";
        bytes += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        auto answers = test::raw_exchange(listener.port(), bytes);
        return answers.empty() ? test::RawResponse{} : answers.front();
    };

    auto refused = post("https://evil.example");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body, error_body(kRegisterFromOwnPages));
    EXPECT_EQ(refused.header("access-control-allow-origin"), "");
    auto preflight =
        test::raw_exchange(listener.port(), "OPTIONS /api/auth/register HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                            "Origin: https://evil.example\r\nAccess-Control-Request-Method: POST\r\n"
                                            "Connection: close\r\n\r\n");
    ASSERT_EQ(preflight.size(), 1u);
    EXPECT_EQ(preflight[0].status, 403);
    EXPECT_EQ(preflight[0].header("access-control-allow-origin"), "");
    EXPECT_EQ(preflight[0].header("access-control-allow-methods"), "");
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM local_users"), 0);

    EXPECT_EQ(post("app://localhost").status, 200);
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM local_users WHERE role = 'owner'"), 1);
    listener.stop();
}

}  // namespace
}  // namespace mervane::handlers::auth_api
