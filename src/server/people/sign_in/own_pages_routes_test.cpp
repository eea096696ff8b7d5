// The routes only this PC may call, and the window's sign-in, called by a
// page of another site in a browser on this PC: refused with the route's
// text and never invited by the preflight, while the window, the program's
// own pages and callers that are no web page are served.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "people/sign_in/handlers.hpp"
#include "platform/http/listener.hpp"
#include "platform/http/local_address.hpp"
#include "platform/http/own_names.hpp"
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

// A page of another site is invited nowhere: every preflight of it is
// refused and no answer carries an allow-origin for it, while a caller that is
// no web page still gets the open answer. A sign-in from the shop's network is
// still answered (the page cannot read it; its browser never sends it after
// the refused preflight).
TEST(OwnPagesOnly, AForeignPageIsInvitedOnNoRoute) {
    test::ApiFixture api("own_pages_open");
    api.add_user("u1", "nv.ban", std::nullopt, "matkhau1");
    for (const char* path : {"/api/health", "/api/auth/status", "/api/customers", "/api/auth/refresh", "/"}) {
        SCOPED_TRACE(path);
        auto pre = api.send("OPTIONS", path, "", headers_with("https://evil.example"));
        EXPECT_EQ(pre.status, 403);
        EXPECT_FALSE(invites(pre));
        auto own = api.send("OPTIONS", path, "", headers_with("http://127.0.0.1:44000"));
        EXPECT_EQ(own.status, 200);
        EXPECT_EQ(own.header("access-control-allow-methods"), "*");
    }
    auto status = api.send("GET", "/api/auth/status", "", headers_with("https://evil.example"));
    EXPECT_EQ(status.status, 200);
    EXPECT_FALSE(status.header("access-control-allow-origin"));
    EXPECT_EQ(api.send("GET", "/api/auth/status", "", headers_with("")).header("access-control-allow-origin"), "*");

    auto lan =
        api.send("POST", "/api/auth/login", kOwnRoutes[1].body, headers_with("https://evil.example"), "192.168.1.20");
    EXPECT_EQ(lan.status, 200) << lan.body;
    EXPECT_FALSE(lan.header("access-control-allow-origin"));
    auto lan_pre = api.send("OPTIONS", "/api/auth/login", "", headers_with("https://evil.example"), "192.168.1.20");
    EXPECT_EQ(lan_pre.status, 403);
    EXPECT_FALSE(invites(lan_pre));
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

// A page whose name is pointed at this PC after it loads sends its own name
// in Host and an Origin that matches it. Through the program's listener, on a
// fresh install and then on a running shop, every request is answered by the
// Host alone: one of this PC's own names at the listener's port is served as
// before, anything else is refused 421 before any work (no owner made, no
// wrong password counted, no export, no file of the interface, no preflight).
TEST(OwnNamesOnly, ARequestToAnyOtherNameIsRefusedBeforeAnyWork) {
    test::ApiFixture api("own_names_socket");
    http::set_local_address_probe([] {
        return http::LocalAddress{http::LocalAddress::Family::IPv4, {192, 168, 1, 20}};
    });
    struct ProbeReset {
        ~ProbeReset() { http::set_local_address_probe(nullptr); }
    } probe_reset;
    http::ListenerOptions options;
    options.address = "127.0.0.1";
    options.port = 0;
    options.threads = 2;
    options.own_names_only = true;
    http::Listener listener(*api.svc, options);
    listener.start();
    const std::string port = std::to_string(listener.port());
    std::array<char, 256> name{};
    ASSERT_EQ(::gethostname(name.data(), name.size() - 1), 0);
    const std::string host_name = name.data();

    // Each Host line as sent ("" sends none); the Origin is the page of that name.
    struct Host {
        std::vector<std::string> lines;
        bool served;
    };
    const std::vector<Host> hosts = {
        {{"127.0.0.1:" + port}, true},
        {{"localhost:" + port}, true},
        {{"LocalHost:" + port}, true},
        {{"[::1]:" + port}, true},
        {{host_name + ":" + port}, true},
        {{"192.168.1.20:" + port}, true},
        {{"evil.example:" + port}, false},
        {{"evil.example"}, false},
        {{""}, false},
        {{}, false},
        {{"127.0.0.1:" + std::to_string(listener.port() + 1)}, false},
        {{"127.0.0.1"}, false},
        {{"localhost.:" + port}, false},
        {{"u@localhost:" + port}, false},
        {{"127.0.0.2:" + port}, false},
        {{"192.168.1.21:" + port}, false},
        {{"127.0.0.1:" + port, "evil.example:" + port}, false},
    };
    auto ask = [&](const Host& host, const std::string& method, const std::string& path, const std::string& body,
                   const std::string& extra = {}) {
        std::string bytes = method + " " + path + " HTTP/1.1\r\n";
        for (const auto& line : host.lines) bytes += "Host: " + line + "\r\n";
        if (!host.lines.empty() && !host.lines[0].empty()) bytes += "Origin: http://" + host.lines[0] + "\r\n";
        bytes += extra;
        if (method == "OPTIONS") bytes += "Access-Control-Request-Method: POST\r\n";
        if (!body.empty())
            bytes += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        bytes += "Connection: close\r\n\r\n" + body;
        auto answers = test::raw_exchange(listener.port(), bytes);
        return answers.empty() ? test::RawResponse{} : answers.front();
    };
    const auto refused = [](const test::RawResponse& r) {
        return r.status == 421 && r.body == error_body(http::kForeignHostText) &&
               r.header("access-control-allow-origin").empty();
    };
    const std::string wrong = R"({"username":"chu.tiem","password":"sai-mat-khau"})";
    const std::string right = R"({"username":"chu.tiem","password":"matkhau1"})";

    // A fresh install: the refused first, so that none of them can be the one
    // that makes the owner.
    for (const auto& host : hosts) {
        if (host.served) continue;
        SCOPED_TRACE(host.lines.empty() ? "no Host" : host.lines[0]);
        EXPECT_TRUE(refused(ask(host, "OPTIONS", "/api/auth/register", "")));
        EXPECT_TRUE(refused(ask(host, "POST", "/api/auth/register", kOwnRoutes[0].body)));
        EXPECT_TRUE(refused(ask(host, "GET", "/api/auth/status", "")));
        EXPECT_TRUE(refused(ask(host, "GET", "/", "")));
    }
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM local_users"), 0);
    std::vector<int> registrations;
    for (const auto& host : hosts)
        if (host.served) registrations.push_back(ask(host, "POST", "/api/auth/register", kOwnRoutes[0].body).status);
    // The first own name makes the owner; the others meet the rule that one exists.
    EXPECT_EQ(registrations, (std::vector<int>{200, 403, 403, 403, 403, 403}));

    // A running shop: six wrong passwords from each foreign name count for nothing.
    const std::string token =
        "Authorization: Bearer " +
        api.token_for(
            api.pool->acquire().query_one("SELECT id FROM local_users WHERE role = 'owner'").get<std::string>(0),
            "chu.tiem", "owner") +
        "\r\n";
    for (const auto& host : hosts) {
        SCOPED_TRACE(host.lines.empty() ? "no Host" : host.lines[0]);
        if (host.served) {
            EXPECT_EQ(ask(host, "POST", "/api/auth/login", right).status, 200);
            EXPECT_EQ(ask(host, "OPTIONS", "/api/auth/login", "").status, 200);
            EXPECT_EQ(ask(host, "GET", "/api/auth/me", "", token).status, 200);
            continue;
        }
        for (int i = 0; i < 6; ++i) EXPECT_TRUE(refused(ask(host, "POST", "/api/auth/login", wrong)));
        EXPECT_TRUE(refused(ask(host, "POST", "/api/auth/login", right)));
        EXPECT_TRUE(refused(ask(host, "GET", "/api/tools/export", "", token)));
    }
    EXPECT_EQ(ask(hosts[0], "POST", "/api/auth/login", right).status, 200);
    listener.stop();
}

// The address the connection reached names this PC at the listener's port,
// whatever the route to the outside takes (here: no route at all): a browser
// on the shop's network that opens the PC by the address it connects to is
// served. 127.0.0.2 is in no list of this PC's names; only the connection
// makes it one.
TEST(OwnNamesOnly, TheAddressAConnectionReachedIsServedWithoutADefaultRoute) {
    test::ApiFixture api("own_names_reached");
    http::set_local_address_probe([] { return http::LocalAddress{}; });
    struct ProbeReset {
        ~ProbeReset() { http::set_local_address_probe(nullptr); }
    } probe_reset;
    http::ListenerOptions options;
    options.address = "127.0.0.2";
    options.port = 0;
    options.threads = 1;
    options.own_names_only = true;
    http::Listener listener(*api.svc, options);
    listener.start();
    const std::string port = std::to_string(listener.port());
    const std::pair<std::string, int> hosts[] = {
        {"127.0.0.2:" + port, 200}, {"localhost:" + port, 200},
        {"127.0.0.3:" + port, 421}, {"127.0.0.2:" + std::to_string(listener.port() + 1), 421},
        {"127.0.0.2", 421},         {"evil.example:" + port, 421},
    };
    for (const auto& [host, status] : hosts) {
        SCOPED_TRACE(host);
        const auto answers = test::raw_exchange_at("127.0.0.2", listener.port(),
                                                   "GET /api/auth/status HTTP/1.1\r\nHost: " + host +
                                                       "\r\nOrigin: http://" + host + "\r\nConnection: close\r\n\r\n");
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].status, status) << answers[0].body;
        if (status == 421) {
            EXPECT_EQ(answers[0].body, error_body(http::kForeignHostText));
        }
    }
    listener.stop();
}

}  // namespace
}  // namespace mervane::handlers::auth_api
