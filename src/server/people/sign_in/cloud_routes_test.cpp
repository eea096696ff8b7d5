// The cloud-account routes against a verifier on this PC that the test runs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <thread>
#include <stdexcept>

#include "auth/cloud_verifier.hpp"
#include "auth/login_throttle.hpp"
#include "auth/tokens.hpp"
#include "people/sign_in/cloud_username.hpp"
#include "platform/core/app_error.hpp"
#include "tests/support/api_fixture.hpp"
#include "tests/support/scoped_env.hpp"

namespace mervane::handlers::auth_api {

// Answers POSTs by the license_token found in the body: token -> (status, body).
class FakeVerifier {
public:
    // Binding happens before the thread starts, so url() is valid and connections queue in the
    // listen backlog as soon as the constructor returns.
    explicit FakeVerifier(std::map<std::string, std::pair<int, std::string>> answers) : answers_(std::move(answers)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // Zero-initialising leaves sin_port at 0, which makes the kernel pick a free port, so
        // parallel test runs do not collide.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("bind");
        ::listen(fd_, 16);
        // The kernel's choice is known only after bind, so it is read back here for url().
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last because serve() uses fd_ and answers_. The thread holds this, so the object
        // must stay at one address for its whole life.
        thread_ = std::thread([this] { serve(); });
    }
    // The order matters: set the flag, wait for the thread, then close the socket. Closing first
    // would leave serve() polling a descriptor number that may already belong to something else.
    // The join takes up to one poll timeout, about 50 ms, when no request is in progress.
    ~FakeVerifier() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/verify"; }
    // Counts accepted connections whatever their token. The count rises before the reply is sent,
    // so a caller that has its answer already sees its own call included.
    int calls() const { return calls_; }

private:
    // Serves one connection at a time: read a full request, pick the answer, send it, close.
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The short timeout lets the loop look at stop_ again while nobody connects; a timeout
            // and a poll error both just go round.
            if (::poll(&p, 1, 50) <= 0) continue;
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::string in;
            char buf[4096];
            // TCP may deliver the request in pieces, so reading goes on until the headers and the
            // announced body are both in. With head_end at 120 and a Content-Length of 25, need is
            // 120 + 4 + 25 = 149 bytes.
            for (;;) {
                auto head_end = in.find("\r\n\r\n");
                if (head_end != std::string::npos) {
                    // The search is case-sensitive and the 16 skipped below is the length of this
                    // text. Without the header the body counts as empty.
                    auto cl = in.find("Content-Length: ");
                    std::size_t need = head_end + 4 + (cl == std::string::npos ? 0 : std::stoul(in.substr(cl + 16)));
                    if (in.size() >= need) break;
                }
                auto n = ::recv(c, buf, sizeof buf, 0);
                // The peer closed or the read failed; whatever has arrived is still answered.
                if (n <= 0) break;
                in.append(buf, static_cast<std::size_t>(n));
            }
            ++calls_;
            // The answer for any token not in the map. Tests look for this exact message in the
            // route's reply, which shows that the verifier's own words are passed on.
            std::pair<int, std::string> answer{401, R"({"message":"Mã đăng nhập Mervane không hợp lệ"})"};
            // The match includes the quotes and both braces, so the body must hold license_token
            // alone, without spaces, and a token that is only a prefix of another does not match.
            for (auto& [token, reply] : answers_)
                if (in.find(R"({"license_token":")" + token + "\"}") != std::string::npos) answer = reply;
            // Content-Length counts bytes, which matters for the Vietnamese text.
            std::string out =
                "HTTP/1.1 " + std::to_string(answer.first) +
                " X\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(answer.second.size()) +
                "\r\nConnection: close\r\n\r\n" + answer.second;
            ::send(c, out.data(), out.size(), MSG_NOSIGNAL);
            ::close(c);
        }
    }

    std::map<std::string, std::pair<int, std::string>> answers_;
    int fd_ = -1;
    uint16_t port_ = 0;
    // Both this and calls_ are shared between the test's thread and the serving thread, hence the
    // atomics.
    std::atomic<bool> stop_{false};
    std::atomic<int> calls_{0};
    std::thread thread_;
};

namespace {

using namespace mervane::test;
namespace a = mervane::auth;

// Compared as part of a whole response body, so it must equal the server's text byte for byte.
const std::string kNotConfigured =
    "Đăng nhập bằng tài khoản Mervane chưa được cấu hình trên máy này (thiếu MERVANE_CLOUD_VERIFY_URL)";
const std::string kNotOwner = "Tài khoản Mervane này không phải tài khoản của chủ cửa hàng trên máy này";

FakeVerifier standard_verifier() {
    return FakeVerifier({{"tok-boss", {200, R"({"email":" BOSS@Shop.vn "})"}},
                         {"tok-other", {200, R"({"email":"other@mail.vn"})"}},
                         {"tok-new", {200, R"({"email":"  Shop.Owner_01@Mail.VN "})"}},
                         {"tok-empty", {200, R"({"email":""})"}}});
}

// Sends each of the three routes from nine peers. Refused and admitted requests both end in 403
// here, so only the body tells whether a request got past the address check.
TEST(CloudRoutes, OnlyDirectRequestsFromThisPc) {
    ApiFixture api("cloud_guard");
    test::ScopedEnv env(std::string(a::kCloudVerifyUrlEnv), std::nullopt);
    struct Route {
        const char* path;
        const char* body;
        const char* refusal;
    };
    // The recovery body carries a password of acceptable length, because a short one is refused
    // before the verifier is consulted.
    const Route routes[] = {
        {"/api/auth/login-cloud", R"({"license_token":"t"})",
         "Chỉ đăng nhập bằng tài khoản Mervane được ngay trên máy cài Mervane"},
        {"/api/auth/setup-from-cloud", R"({"license_token":"t"})",
         "Chỉ tạo tài khoản chủ được ngay trên máy cài Mervane"},
        {"/api/auth/recover-owner", R"({"license_token":"t","new_password":"matkhau1"})",
         "Chỉ lấy lại mật khẩu chủ được ngay trên máy cài Mervane"},
    };
    struct Peer {
        const char* peer;
        std::vector<http::Header> extra;
        bool admitted;
    };
    // Any loopback address is admitted, not just 127.0.0.1. A missing peer address is refused, and
    // a forwarding header refuses by its presence alone, even when empty or naming loopback.
    const Peer peers[] = {
        {"127.0.0.2", {}, true},
        {"::1", {}, true},
        {"192.168.1.5", {}, false},
        {"", {}, false},
        {"127.0.0.1", {{"cf-connecting-ip", ""}}, false},
        {"127.0.0.1", {{"cf-ray", "x"}}, false},
        {"127.0.0.1", {{"x-forwarded-for", "127.0.0.1"}}, false},
        {"127.0.0.1", {{"x-real-ip", ""}}, false},
        {"127.0.0.1", {{"forwarded", ""}}, false},
    };
    for (auto& route : routes)
        for (auto& p : peers) {
            SCOPED_TRACE(std::string(route.path) + " from " + p.peer);
            auto headers = p.extra;
            headers.push_back({"content-type", "application/json"});
            auto r = api.send("POST", route.path, route.body, headers, p.peer);
            EXPECT_EQ(r.status, 403);
            // An admitted request goes on to the verifier, which is not configured here.
            EXPECT_EQ(r.body, error_body(p.admitted ? kNotConfigured : route.refusal));
        }
    // The relayed flag is enough to refuse a request, even with a loopback address and no
    // forwarding header. The request is built by hand to set that field.
    http::Request relayed;
    relayed.method = "POST";
    relayed.target = relayed.path = "/api/auth/login-cloud";
    relayed.headers = {{"content-type", "application/json"}};
    relayed.body = R"({"license_token":"t"})";
    relayed.remote_addr = "127.0.0.1";
    relayed.relayed = true;
    EXPECT_EQ(api.svc->handle(relayed).body, error_body(routes[0].refusal));
}

TEST(CloudRoutes, SetupMakesTheFirstOwnerOnce) {
    ApiFixture api("cloud_setup");
    auto verifier = standard_verifier();
    // The verifier comes first because its port, and so its address, exists only once it is bound.
    test::ScopedEnv env(std::string(a::kCloudVerifyUrlEnv), verifier.url());
    auto refused = api.post("/api/auth/setup-from-cloud", R"({"license_token":"bad"})");
    EXPECT_EQ(refused.body, error_body("Mã đăng nhập Mervane không hợp lệ"));
    // The fake matches only the exact token, so a 200 means the spaces and newline were trimmed
    // before sending. The blank full name falls back to the same text as the user name.
    auto r = api.post("/api/auth/setup-from-cloud", R"({"license_token":"  tok-new\n","full_name":"   "})");
    ASSERT_EQ(r.status, 200) << r.body;
    auto v = parse(r);
    auto& user = v.at("user").as_object();
    // Exactly the fields of FullProfile; a field added there has to be counted here.
    EXPECT_EQ(user.size(), 9u);
    EXPECT_EQ(str(user, "username"), "shop.owner_01");
    EXPECT_EQ(str(user, "email"), "shop.owner_01@mail.vn");
    EXPECT_EQ(str(user, "full_name"), "shop.owner_01");
    EXPECT_EQ(str(user, "role"), "owner");
    EXPECT_FALSE(user.at("must_change_password").as_bool());
    EXPECT_TRUE(user.at("password_unset").as_bool());
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM local_sessions"), 1);
    // The account has no password of its own, yet a full-length hash is still stored beside the
    // flag.
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM local_users WHERE password_unset AND LENGTH(password_hash) = 97"), 1);
    int calls = verifier.calls();
    auto again = api.post("/api/auth/setup-from-cloud", R"({"license_token":"tok-new"})");
    EXPECT_EQ(again.status, 403);
    EXPECT_EQ(again.body,
              error_body("Máy này đã có tài khoản — đăng nhập bằng tài khoản Mervane hoặc tên đăng nhập của anh/chị"));
    EXPECT_EQ(verifier.calls(), calls);  // refused before the token is checked
}

TEST(CloudRoutes, SetupNamesFromAnEmptyEmailAndCutsLongNames) {
    ApiFixture api("cloud_setup_empty");
    auto verifier = standard_verifier();
    test::ScopedEnv env(std::string(a::kCloudVerifyUrlEnv), verifier.url());
    std::string long_name;
    // Each letter takes 3 bytes in UTF-8, so this name is 600 bytes but 200 characters.
    for (int i = 0; i < 200; ++i) long_name += "ễ";
    auto r =
        api.post("/api/auth/setup-from-cloud", R"({"license_token":"tok-empty","full_name":")" + long_name + "\"}");
    ASSERT_EQ(r.status, 200) << r.body;
    auto v = parse(r);
    // An empty e-mail is accepted for set-up: the name becomes the bare "chu" and the e-mail is
    // stored as NULL, not as "".
    EXPECT_EQ(str(v.at("user"), "username"), "chu");
    EXPECT_TRUE(v.at("user").at("email").is_null());
    // The limit is 120 characters, not bytes: 360 bytes are kept. Cutting at 120 bytes would leave
    // only 40 letters.
    EXPECT_EQ(str(v.at("user"), "full_name"), long_name.substr(0, 120 * std::string("ễ").size()));
}

TEST(CloudRoutes, LoginCloudBindsToTheFirstOwner) {
    ApiFixture api("cloud_login");
    auto verifier = standard_verifier();
    test::ScopedEnv env(std::string(a::kCloudVerifyUrlEnv), verifier.url());
    EXPECT_EQ(api.post("/api/auth/login-cloud", R"({"license_token":"tok-boss"})").body,
              error_body("Chưa có tài khoản chủ trên máy này"));
    // Only o1 carries the cloud e-mail. The second owner, without one, must not be picked or make
    // the sign-in ambiguous.
    api.add_user("o1", "boss", std::string("boss@shop.vn"), "matkhau1", "owner", true, 10);
    api.add_user("o2", "boss2", std::nullopt, "matkhau2", "owner", true, 20);
    // Set so the sign-in below can show that it reports the flag and does not clear it.
    api.pool->acquire().exec("UPDATE local_users SET must_change_password = TRUE WHERE id = 'o1'");
    EXPECT_EQ(api.post("/api/auth/login-cloud", R"({"license_token":"tok-other"})").body, error_body(kNotOwner));
    EXPECT_EQ(api.post("/api/auth/login-cloud", R"({"license_token":"nope"})").body,
              error_body("Mã đăng nhập Mervane không hợp lệ"));
    auto r = api.post("/api/auth/login-cloud", R"({"license_token":"tok-boss"})");
    ASSERT_EQ(r.status, 200) << r.body;
    auto v = parse(r);
    EXPECT_EQ(str(v.at("user"), "id"), "o1");
    EXPECT_TRUE(v.at("user").at("must_change_password").as_bool());
    EXPECT_FALSE(v.at("user").at("password_unset").as_bool());
    // One session after three attempts on this account: the two refused ones left none behind.
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM local_sessions WHERE user_id = 'o1'"), 1);
    // A matching cloud account does not open a switched-off owner; recovery, tested below, is what
    // switches it on again.
    api.pool->acquire().exec("UPDATE local_users SET is_active = FALSE WHERE id = 'o1'");
    EXPECT_EQ(api.post("/api/auth/login-cloud", R"({"license_token":"tok-boss"})").body,
              error_body("Tài khoản đã bị vô hiệu hoá"));
}

TEST(CloudRoutes, RecoverOwner) {
    ApiFixture api("cloud_recover");
    auto verifier = standard_verifier();
    test::ScopedEnv env(std::string(a::kCloudVerifyUrlEnv), verifier.url());
    // Both the token and the 5-character password are wrong. The answer names the password, and
    // the verifier sees no call, so the length is checked first.
    auto short_pw = api.post("/api/auth/recover-owner", R"({"license_token":"nope","new_password":"12345"})");
    EXPECT_EQ(short_pw.body, error_body("Mật khẩu phải có ít nhất 6 ký tự"));
    EXPECT_EQ(verifier.calls(), 0);
    EXPECT_EQ(api.post("/api/auth/recover-owner", R"({"license_token":"tok-boss","new_password":"moi12345"})").body,
              error_body("Chưa có tài khoản chủ trên máy này"));

    // The owner's bound cloud account recovers it.
    api.add_user("o1", "Chu", std::string("other@mail.vn"), "matkhau1", "owner", false, 10);
    api.pool->acquire().exec("UPDATE local_users SET password_unset = TRUE, must_change_password = TRUE");
    // Five failures lock this name and address, so the sixth attempt gets 429. They count although
    // the account is inactive, because login checks the password before the active flag.
    for (int i = 0; i < 5; ++i) api.post("/api/auth/login", R"({"username":"chu","password":"x"})", "10.40.0.1");
    ASSERT_EQ(api.post("/api/auth/login", R"({"username":"chu","password":"x"})", "10.40.0.1").status, 429);
    auto r = api.post("/api/auth/recover-owner", R"({"license_token":"tok-other","new_password":"moi12345"})");
    ASSERT_EQ(r.status, 200) << r.body;
    // The user name comes back as stored, capital included, not in the lower-case form used for
    // signing in.
    EXPECT_EQ(r.body, R"({"data":{"username":"Chu","cloud_email":"other@mail.vn"}})");
    auto row = api.pool->acquire().query_one("SELECT is_active, password_unset, must_change_password FROM local_users");
    // Recovery switches the owner on and clears password_unset, but leaves must_change_password as
    // it was.
    EXPECT_TRUE(row.get<bool>(0));
    EXPECT_FALSE(row.get<bool>(1));
    EXPECT_TRUE(row.get<bool>(2));
    // Recovery does not sign anyone in; the owner has to use the new password.
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM local_sessions"), 0);
    // The same name and address were locked a moment ago, so this also proves that recovery lifts
    // the throttle.
    EXPECT_EQ(api.post("/api/auth/login", R"({"username":"chu","password":"moi12345"})", "10.40.0.1").status, 200);

    // With an e-mail on the owner, only that cloud account.
    api.pool->acquire().exec("UPDATE local_users SET email = 'boss@shop.vn'");
    EXPECT_EQ(api.post("/api/auth/recover-owner", R"({"license_token":"tok-other","new_password":"khac1234"})").body,
              error_body(kNotOwner));
    EXPECT_EQ(api.post("/api/auth/recover-owner", R"({"license_token":"tok-boss","new_password":"khac1234"})").status,
              200);
}

TEST(CloudRoutes, AnOwnerWithoutABoundCloudAccountIsOpenedByNone) {
    ApiFixture api("cloud_unbound_owner");
    auto verifier = standard_verifier();
    test::ScopedEnv env(std::string(a::kCloudVerifyUrlEnv), verifier.url());
    const std::string unbound = "Tài khoản chủ trên máy này chưa gắn email tài khoản Mervane. Đăng nhập bằng tên đăng "
                                "nhập và mật khẩu, rồi đặt "
                                "email của tài khoản Mervane vào hồ sơ chủ trước khi dùng cách này.";
    api.add_user("o1", "chu", std::nullopt, "matkhau1", "owner", true, 10);
    // One row is run against both sign-in and recovery, which must give the same status and
    // refusal.
    struct Case {
        const char* what;
        std::optional<std::string> owner_email;  // as stored
        const char* token;
        int status;
        std::string body;  // exact; empty for a success
    };
    // The invalid-token row shows that the token is judged before the owner's e-mail. An account
    // with an empty e-mail must not match an owner who has none, and a blank stored e-mail counts
    // as none. The success stays last because its recovery changes the password.
    const Case cases[] = {
        {"no e-mail, a valid cloud account", std::nullopt, "tok-other", 403, error_body(unbound)},
        {"no e-mail, an account with no e-mail", std::nullopt, "tok-empty", 403, error_body(unbound)},
        {"no e-mail, an invalid token", std::nullopt, "nope", 403, error_body("Mã đăng nhập Mervane không hợp lệ")},
        {"blank e-mail, a valid cloud account", std::string("  "), "tok-boss", 403, error_body(unbound)},
        {"bound, another account", std::string("boss@shop.vn"), "tok-other", 403, error_body(kNotOwner)},
        {"bound, an account with no e-mail", std::string("boss@shop.vn"), "tok-empty", 403, error_body(kNotOwner)},
        {"bound, its own account", std::string("Boss@Shop.vn"), "tok-boss", 200, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty optional is written as NULL.
        api.pool->acquire().exec("UPDATE local_users SET email = $1", c.owner_email);
        // Clears what earlier rows left, so the session count below belongs to this row alone.
        api.pool->acquire().exec("DELETE FROM local_sessions");
        auto login = api.post("/api/auth/login-cloud", std::string(R"({"license_token":")") + c.token + "\"}");
        auto recover = api.post("/api/auth/recover-owner",
                                std::string(R"({"license_token":")") + c.token + R"(","new_password":"moi12345"})");
        for (auto* r : {&login, &recover}) {
            EXPECT_EQ(r->status, c.status) << r->body;
            if (!c.body.empty()) {
                EXPECT_EQ(r->body, c.body);
            }
        }
        if (c.status == 403 && c.body == error_body(unbound)) {
            // Nothing handed out or changed.
            EXPECT_EQ(api.count("SELECT COUNT(*) FROM local_sessions"), 0);
        }
    }
    // Only the bound account's recovery changed the password.
    EXPECT_EQ(api.post("/api/auth/login", R"({"username":"chu","password":"matkhau1"})").status, 401);
    EXPECT_EQ(api.post("/api/auth/login", R"({"username":"chu","password":"moi12345"})").status, 200);
}

TEST(TokenAnswers, AreNeverCached) {
    auto verifier = standard_verifier();
    test::ScopedEnv env(std::string(a::kCloudVerifyUrlEnv), verifier.url());
    // Registration and cloud set-up each need an installation without users, so they get separate
    // fixtures.
    ApiFixture local("token_answers_local");
    ApiFixture cloud("token_answers_cloud");
    std::vector<std::pair<std::string, http::Response>> answers;
    answers.emplace_back(
        "register", local.post("/api/auth/register", R"({"username":"chu","password":"matkhau1","full_name":"Chủ"})"));
    auto login = local.post("/api/auth/login", R"({"username":"chu","password":"matkhau1"})");
    answers.emplace_back("login", login);
    const std::string refresh_token = str(parse(login), "refresh_token");
    // Refreshing uses up the login's session, so the password change below takes its access token
    // from the renewed pair.
    auto refreshed = local.post("/api/auth/refresh", R"({"refresh_token":")" + refresh_token + "\"}");
    answers.emplace_back("refresh", refreshed);
    answers.emplace_back("change-password",
                         local.with_bearer("POST", "/api/auth/change-password", str(parse(refreshed), "access_token"),
                                           R"({"old_password":"matkhau1","new_password":"matkhau2"})"));
    answers.emplace_back("setup-from-cloud",
                         cloud.post("/api/auth/setup-from-cloud", R"({"license_token":"tok-new"})"));
    // Works because the set-up just before stored this token's e-mail on the owner.
    answers.emplace_back("login-cloud", cloud.post("/api/auth/login-cloud", R"({"license_token":"tok-new"})"));
    for (auto& [what, r] : answers) {
        SCOPED_TRACE(what);
        EXPECT_EQ(r.status, 200) << r.body;
        // Makes sure the answer really carries a token, otherwise the header check would prove
        // little.
        EXPECT_NE(r.body.find("\"access_token\""), std::string::npos);
        EXPECT_EQ(r.header("cache-control"), "no-store");
    }
}

TEST(CloudUserName, FromEmail) {
    struct Case {
        const char* email;
        const char* name;
    };
    // "ab" is padded to "chuab", "..@x" has nothing left after trimming, and text without "@" is
    // used whole, minus its hyphens.
    for (auto c :
         {Case{"shop.owner_01@x.vn", "shop.owner_01"}, Case{"ab@x", "chuab"}, Case{"..@x", "chu"},
          Case{"cửa.hàng@x", "ca.hng"}, Case{"", "chu"}, Case{".a.b.c.@x", "a.b.c"}, Case{"no-at-sign", "noatsign"}})
        EXPECT_EQ(username_from_email(c.email), c.name) << c.email;
}

}  // namespace
}  // namespace mervane::handlers::auth_api

namespace mervane::auth {
namespace {

// Turns the outcome into text that can be compared. Every refusal must be a 403, whether the
// verifier said 401 or 500; other exceptions escape and fail the test.
std::string refusal_of(std::string_view token) {
    try {
        verify_cloud_token(token);
    } catch (const core::AppError& e) {
        EXPECT_EQ(e.status(), 403);
        return e.message();
    }
    return "accepted";
}

TEST(CloudVerifier, RefusesUnsafeAddressesAndAnswersWithoutEmail) {
    const std::string not_configured =
        "Đăng nhập bằng tài khoản Mervane chưa được cấu hình trên máy này (thiếu MERVANE_CLOUD_VERIFY_URL)";
    // An empty value, plain http to another host, another scheme and unparsable text are all
    // treated as if no address were set.
    for (const char* url : {"", "http://example.com/verify", "ftp://127.0.0.1/x", "not a url"}) {
        test::ScopedEnv env{std::string(kCloudVerifyUrlEnv), std::string(url)};
        EXPECT_EQ(refusal_of("t"), not_configured) << url;
    }
    // A 200 without an email field is refused, unlike the empty e-mail that set-up accepts. A
    // failure whose body is not JSON has no message to pass on, so the general one is used.
    handlers::auth_api::FakeVerifier fake({{"no-email", {200, "{}"}}, {"plain-refusal", {500, "oops"}}});
    test::ScopedEnv env(std::string(kCloudVerifyUrlEnv), fake.url());
    const std::string refused = "Tài khoản Mervane không hợp lệ hoặc đã hết hạn, vui lòng đăng nhập lại";
    EXPECT_EQ(refusal_of("no-email"), refused);
    EXPECT_EQ(refusal_of("plain-refusal"), refused);
    // Quotes in the token must be escaped in the JSON body. The fake's default message shows that
    // the request arrived and matched nothing.
    EXPECT_EQ(refusal_of("with \"quotes\""), "Mã đăng nhập Mervane không hợp lệ");
}

}  // namespace
}  // namespace mervane::auth
