// Refresh, logout and the password change.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "auth/login_throttle.hpp"
#include "auth/password_hash.hpp"
#include "auth/tokens.hpp"
#include "people/sign_in/session_purge.hpp"
#include "tests/support/api_fixture.hpp"

namespace mervane::handlers::auth_api {
namespace {

using namespace mervane::test;
namespace a = mervane::auth;

// kExpired answers a token that fails its own check, such as a wrong key or the wrong kind;
// kRevoked answers a well-signed token that has no live session row.
constexpr const char* kExpired = "Phiên đăng nhập đã hết hạn, vui lòng đăng nhập lại";
constexpr const char* kRevoked = "Phiên đăng nhập đã bị thu hồi hoặc hết hạn, vui lòng đăng nhập lại";

struct Signed {
    std::string access, refresh;
};

// Name and password are pasted into the JSON unescaped, so they must hold no quotes or
// backslashes. EXPECT is used because gtest's ASSERT cannot stand in a function that returns a
// value.
Signed login(ApiFixture& api, const std::string& name, const std::string& password) {
    auto r = api.post("/api/auth/login", R"({"username":")" + name + R"(","password":")" + password + "\"}");
    EXPECT_EQ(r.status, 200) << r.body;
    auto v = parse(r);
    return {str(v, "access_token"), str(v, "refresh_token")};
}

std::string refresh_body(const std::string& t) { return R"({"refresh_token":")" + t + "\"}"; }
// A renewal refused for the account names why beside the text.
std::string account_refusal(std::string_view code, std::string_view m) {
    // error_body's text opens with a brace; substr(1) drops it so that code becomes the first
    // member, giving {"code":"account_missing", and then the rest. Bodies are compared as text, so
    // this order matters.
    return "{\"code\":\"" + std::string(code) + "\"," + error_body(m).substr(1);
}

// A refresh must replace the session row, not add one, and must build the new token from the
// account as it is now.
TEST(AuthRefresh, RotatesAndRefusesTheOldToken) {
    ApiFixture api("auth_refresh_rotation");
    api.add_user("u1", "ha", std::nullopt, "matkhau1");
    auto s = login(api, "ha", "matkhau1");
    // The role changes after the first pair was signed, so the accountant role below can only come
    // from the user row, not from the old token.
    api.pool->acquire().exec("UPDATE local_users SET role = 'accountant'");
    auto r = api.post("/api/auth/refresh", refresh_body(s.refresh));
    ASSERT_EQ(r.status, 200) << r.body;
    auto v = parse(r);
    // Counting the members makes the test fail if a further column of the user row ever slips into
    // the answer.
    EXPECT_EQ(v.at("user").as_object().size(), 7u);
    EXPECT_EQ(str(v.at("user"), "role"), "accountant");
    EXPECT_EQ(a::verify_access_token(*api.key, str(v, "access_token")).role, "accountant");
    EXPECT_NE(str(v, "refresh_token"), s.refresh);
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM local_sessions"), 1);
    // Finding the row by the new token's digest shows that the digest is what gets stored. The
    // lifetime is 30 days of 86,400 seconds, which is 2,592,000.
    EXPECT_EQ(api.pool->acquire()
                  .query_one("SELECT expires_at - created_at FROM local_sessions WHERE refresh_token_hash = $1",
                             a::sha256_hex(str(v, "refresh_token")))
                  .get<std::int64_t>(0),
              2'592'000);
    // The old token is still correctly signed; it is refused because its row was consumed, hence
    // the revoked text and not the expired one.
    auto again = api.post("/api/auth/refresh", refresh_body(s.refresh));
    EXPECT_EQ(again.status, 401);
    EXPECT_EQ(again.body, error_body(kRevoked));
}

// The setup gives each case exactly one reason to be refused, so the text in the answer shows
// which check stopped it.
TEST(AuthRefresh, RefusalsTable) {
    ApiFixture api("auth_refresh_refusals");
    api.add_user("u1", "ha", std::nullopt, "matkhau1");
    api.add_user("u2", "tam", std::nullopt, "matkhau2");
    auto s1 = login(api, "ha", "matkhau1");
    auto s2 = login(api, "tam", "matkhau2");
    auto dead = a::create_refresh_token(*api.key, "u1", "ha", "sales");
    // The token itself is fresh and only its row has run out: expires_at equals the current
    // second, and consuming needs expires_at > now. The five values fill the columns up to
    // created_at, leaving access_jti out.
    api.pool->acquire().exec("INSERT INTO local_sessions VALUES ('sd', 'u1', $1, $2, 0)", a::sha256_hex(dead),
                             a::unix_now());
    // The row is live and belongs to u1, but the token names a user that does not exist, so the
    // case gets past the session check and fails on the account.
    auto lost = a::create_refresh_token(*api.key, "ghost", "g", "owner");
    api.pool->acquire().exec("INSERT INTO local_sessions VALUES ('sl', 'u1', $1, $2, 0)", a::sha256_hex(lost),
                             a::unix_now() + 1000);
    // Plain SQL leaves u2's session row in place, whereas the active-toggle route would end it.
    // The last count of this test depends on that row.
    api.pool->acquire().exec("UPDATE local_users SET is_active = FALSE WHERE id = 'u2'");
    const std::vector<unsigned char> other(32, 7);
    struct Case {
        const char* what;
        std::string body;
        int status;
        std::string text;
    };
    const Case cases[] = {
        {"access token", refresh_body(s1.access), 401, error_body(kExpired)},
        {"random text", refresh_body("abc"), 401, error_body(kExpired)},
        {"other key", refresh_body(a::create_refresh_token(other, "u1", "ha", "sales")), 401, error_body(kExpired)},
        {"token with no session", refresh_body(a::create_refresh_token(*api.key, "u1", "ha", "sales")), 401,
         error_body(kRevoked)},
        {"session reached expires_at", refresh_body(dead), 401, error_body(kRevoked)},
        {"user gone", refresh_body(lost), 401, account_refusal("account_missing", "Không tìm thấy tài khoản")},
        {"inactive user", refresh_body(s2.refresh), 401,
         account_refusal("account_disabled", "Tài khoản đã bị vô hiệu hoá")},
        {"missing member", "{}", 422, "Failed to deserialize the JSON body into the target type: "},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = api.post("/api/auth/refresh", c.body);
        EXPECT_EQ(r.status, c.status);
        // A text ending in a colon and a space is only a prefix: the parser's own detail follows
        // it and is not pinned here.
        if (c.text.ends_with(": "))
            EXPECT_TRUE(r.body.starts_with(c.text)) << r.body;
        else
            EXPECT_EQ(r.body, c.text);
    }
    // Refusals after the session was found leave it in place.
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM local_sessions WHERE id = 'sl'"), 1);
    // The sign-in of u2 made this one row, and the refused refresh must not have used it up.
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM local_sessions WHERE user_id = 'u2'"), 1);
}

// All threads present the same token. The DELETE with RETURNING gives the row to one request; the
// others find nothing and get the revoked text.
TEST(AuthRefresh, RacingRefreshesWithOneTokenGetOnePair) {
    ApiFixture api("auth_refresh_race");
    api.add_user("u1", "ha", std::nullopt, "matkhau1");
    auto s = login(api, "ha", "matkhau1");
    constexpr int n = 8;
    std::atomic<bool> go{false};
    // The vector has its full size before any thread starts, and each thread writes only its own
    // slot, so no lock is needed.
    std::vector<http::Response> answers(n);
    std::vector<std::thread> ts;
    for (int i = 0; i < n; ++i)
        ts.emplace_back([&, i] {
            while (!go) std::this_thread::yield();
            answers[i] = api.post("/api/auth/refresh", refresh_body(s.refresh));
        });
    // The threads spin until this point so that their requests overlap; without it the first could
    // finish before the last was even created.
    go = true;
    for (auto& t : ts) t.join();
    int ok = 0;
    for (auto& r : answers) {
        if (r.status == 200)
            ++ok;
        else
            EXPECT_EQ(r.body, error_body(kRevoked));
    }
    EXPECT_EQ(ok, 1);
    // One row was consumed and one inserted. A second winner would have left two.
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM local_sessions"), 1);
}

// Logout ends the asking token's session by its jti and the named one by its digest. When the body
// names no refresh token, it ends all sessions of the account.
TEST(AuthLogout, OneSessionOrAll) {
    ApiFixture api("auth_logout");
    api.add_user("u1", "ha", std::nullopt, "matkhau1");
    api.add_user("u2", "tam", std::nullopt, "matkhau2");
    auto a1 = login(api, "ha", "matkhau1");
    auto a2 = login(api, "ha", "matkhau1");
    auto a3 = login(api, "ha", "matkhau1");
    auto other = login(api, "tam", "matkhau2");
    const std::string done = R"({"message":"Đã đăng xuất"})";
    // Another user's session is not ours to end; the asking token's own is.
    EXPECT_EQ(api.with_bearer("POST", "/api/auth/logout", a1.access, refresh_body(other.refresh)).body, done);
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM local_sessions WHERE user_id = 'u2'"), 1);
    // Three sign-ins less the asking one leaves two; the other account's token in the body matched
    // nothing for this user.
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM local_sessions WHERE user_id = 'u1'"), 2);
    EXPECT_EQ(api.post("/api/auth/refresh", refresh_body(a1.refresh)).body, error_body(kRevoked));
    // Naming another session of one's own ends that one and one's own.
    EXPECT_EQ(api.with_bearer("POST", "/api/auth/logout", a2.access, refresh_body(a3.refresh)).body, done);
    // Both remaining rows go in one call, a2 by its jti and a3 by its refresh token's digest.
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM local_sessions WHERE user_id = 'u1'"), 0);
    // An empty body, an object without the member and text that is not JSON are all accepted and
    // mean the same: end everything.
    for (const char* body : {"", "{}", "not json"}) {
        auto asking = login(api, "ha", "matkhau1");
        // This second session is not the asking one, so a count of zero shows that the whole
        // account was signed out.
        login(api, "ha", "matkhau1");
        auto r = api.with_bearer("POST", "/api/auth/logout", asking.access, body);
        EXPECT_EQ(r.body, done) << body;
        EXPECT_EQ(api.count("SELECT COUNT(*) FROM local_sessions WHERE user_id = 'u1'"), 0) << body;
    }
    // Without a bearer token there is no account to sign out, so the request is refused.
    EXPECT_EQ(api.send("POST", "/api/auth/logout", "", {}).status, 401);
}

// Whatever ends a session ends its access token with it, at once: the
// current-user check and the permission layer both refuse it from the next
// request on, and a fresh pair handed out by the same step works.
TEST(AuthSession, EndingASessionEndsItsAccessTokenAtOnce) {
    // The cases share one account and run in order, so each step must leave u1 active and with its
    // first password, or the next login fails.
    ApiFixture api("auth_session_end");
    api.add_user("u0", "chu", std::nullopt, "matkhau0", "owner");
    api.add_user("u1", "ha", std::nullopt, "matkhau1");
    const std::string owner = api.token_for("u0", "chu", "owner");
    struct Case {
        const char* what;
        // Ends the session `s` somehow; returns the access token the step
        // handed out instead, if any.
        std::function<std::optional<std::string>(const Signed& s)> end;
    };
    const Case cases[] = {
        {"logout without a body",
         [&](const Signed& s) {
             EXPECT_EQ(api.with_bearer("POST", "/api/auth/logout", s.access, "").status, 200);
             return std::optional<std::string>();
         }},
        {"logout naming its refresh token",
         [&](const Signed& s) {
             EXPECT_EQ(api.with_bearer("POST", "/api/auth/logout", s.access, refresh_body(s.refresh)).status, 200);
             return std::optional<std::string>();
         }},
        {"refresh",
         [&](const Signed& s) {
             // The answer's access token belongs to the new row, so it must work while the one
             // from the login stops working.
             auto r = api.post("/api/auth/refresh", refresh_body(s.refresh));
             EXPECT_EQ(r.status, 200) << r.body;
             return std::optional<std::string>(str(parse(r), "access_token"));
         }},
        {"password change",
         [&](const Signed& s) {
             auto r = api.with_bearer("POST", "/api/auth/change-password", s.access,
                                      R"({"old_password":"matkhau1","new_password":"matkhau9"})");
             EXPECT_EQ(r.status, 200) << r.body;
             // Puts the first password back for the next case. Plain SQL is used because another
             // password change would end the fresh session that is checked after this step.
             api.pool->acquire().exec("UPDATE local_users SET password_hash = $1 WHERE id = 'u1'",
                                      a::hash_password("matkhau1"));
             return std::optional<std::string>(str(parse(r), "access_token"));
         }},
        {"switched off and on again",
         [&](const Signed&) {
             // The account is active again when the old token is tried, so the refusal must come
             // from the ended session and not from a disabled account.
             for (const char* on : {"false", "true"})
                 EXPECT_EQ(api.with_bearer("POST", "/api/active-toggle", owner,
                                           std::string(R"({"entity":"employees","id":"u1","is_active":)") + on + "}")
                               .status,
                           200);
             return std::optional<std::string>();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = login(api, "ha", "matkhau1");
        // The token has to work before the step; otherwise the 401 afterwards would prove nothing.
        ASSERT_EQ(api.with_bearer("GET", "/api/auth/me", s.access).status, 200);
        auto fresh = c.end(s);
        auto me = api.with_bearer("GET", "/api/auth/me", s.access);
        EXPECT_EQ(me.status, 401);
        EXPECT_EQ(me.body, error_body("Phiên đăng nhập không hợp lệ hoặc đã hết hạn"));
        // This route is refused by the permission layer, which has its own text, so both layers
        // are seen to look at the session.
        auto guarded = api.with_bearer("GET", "/api/receipts", s.access);
        EXPECT_EQ(guarded.status, 401);
        EXPECT_EQ(guarded.body, error_body("Token không hợp lệ hoặc đã hết hạn"));
        // Only the refresh and the password change hand out a new token; the logouts and the
        // toggle return none.
        if (fresh) {
            EXPECT_EQ(api.with_bearer("GET", "/api/auth/me", *fresh).status, 200);
        }
    }
    // A token that was never handed out by a sign-in (signed with the right
    // key, but no session holds it) is refused the same way.
    auto unsaved = api.with_bearer("GET", "/api/auth/me", a::create_access_token(*api.key, "u1", "ha", "sales"));
    EXPECT_EQ(unsaved.body, error_body("Phiên đăng nhập không hợp lệ hoặc đã hết hạn"));
}

// Switching an account off ends its sessions, yet its live token is told
// why it no longer works, on guarded and unguarded routes alike, and so is
// its refresh token; once the account is on again the ended session stays
// ended.
TEST(AuthSession, ASwitchedOffAccountsTokenSaysSo) {
    // The disabled text has to win over the missing session, because by the time the old tokens
    // are tried there is no row left for them.
    ApiFixture api("auth_session_switched_off");
    api.add_user("u0", "chu", std::nullopt, "matkhau0", "owner");
    api.add_user("u1", "ha", std::nullopt, "matkhau1");
    const std::string owner = api.token_for("u0", "chu", "owner");
    auto s = login(api, "ha", "matkhau1");
    auto toggle = [&](const char* on) {
        auto r = api.with_bearer("POST", "/api/active-toggle", owner,
                                 std::string(R"({"entity":"employees","id":"u1","is_active":)") + on + "}");
        EXPECT_EQ(r.status, 200) << r.body;
    };
    toggle("false");
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM local_sessions WHERE user_id = 'u1'"), 0);
    // The first path has only the current-user check and the second goes through the permission
    // layer; here both must give the same text.
    for (const char* path : {"/api/auth/me", "/api/receipts"}) {
        auto r = api.with_bearer("GET", path, s.access);
        EXPECT_EQ(r.status, 401) << path;
        EXPECT_EQ(r.body, error_body("Tài khoản đã bị vô hiệu hoá")) << path;
    }
    // Unlike the inactive case in the refusals table, the session row is already gone here, yet
    // the answer still names the account and not a revoked session.
    auto renewal = api.post("/api/auth/refresh", refresh_body(s.refresh));
    EXPECT_EQ(renewal.status, 401);
    EXPECT_EQ(renewal.body, account_refusal("account_disabled", "Tài khoản đã bị vô hiệu hoá"));
    toggle("true");
    // With the account on again the reason changes to the general one: the token stays refused
    // because nothing restored its row.
    EXPECT_EQ(api.with_bearer("GET", "/api/auth/me", s.access).body,
              error_body("Phiên đăng nhập không hợp lệ hoặc đã hết hạn"));
    EXPECT_EQ(api.post("/api/auth/refresh", refresh_body(s.refresh)).body, error_body(kRevoked));
}

// One account keeps its twenty newest live sessions: the next sign-in ends
// the oldest, and the account's expired ones go with it; nobody else's move.
TEST(AuthSession, ASignInBeyondTwentySessionsEndsTheOldest) {
    // Rows are inserted directly so that their ages are known, then one real sign-in triggers the
    // trimming.
    ApiFixture api("auth_session_cap");
    api.add_user("u1", "ha", std::nullopt, "matkhau1");
    api.add_user("u2", "tam", std::nullopt, "matkhau2");
    const auto now = a::unix_now();
    auto c = api.pool->acquire();
    // Makes s100 to s119, created one second apart from now - 100 to now - 81, so s100 is the
    // oldest. All expire at now + 1000 and count as live.
    for (int i = 0; i < 20; ++i)
        c.exec("INSERT INTO local_sessions VALUES ($1, 'u1', $2, $3, $4)", "s" + std::to_string(100 + i),
               "h" + std::to_string(i), now + 1000, now - 100 + i);
    // This row is a second past its expiry, so it is deleted for that and takes up none of the
    // twenty places.
    c.exec("INSERT INTO local_sessions VALUES ('gone', 'u1', 'hx', $1, 0)", now - 1);
    // The second account holds 25 live rows, more than the limit, to show that trimming touches
    // only the account that signs in.
    for (int i = 0; i < 25; ++i)
        c.exec("INSERT INTO local_sessions VALUES ($1, 'u2', $2, $3, 0)", "t" + std::to_string(i),
               "k" + std::to_string(i), now + 1000);
    // The login makes 21 live rows: the new one and s119 down to s101 are the twenty kept, and
    // s100 falls past the offset.
    auto s = login(api, "ha", "matkhau1");
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM local_sessions WHERE user_id = 'u1'"), 20);
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM local_sessions WHERE id IN ('s100', 'gone')"), 0);
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM local_sessions WHERE id = 's101'"), 1);
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM local_sessions WHERE user_id = 'u2'"), 25);
    // The newest session must survive its own trimming, or the sign-in would hand out a dead
    // token.
    EXPECT_EQ(api.with_bearer("GET", "/api/auth/me", s.access).status, 200);
}

// The expired rows belong to two accounts, because the purge works on the whole table and not on
// one user.
TEST(SessionPurge, DeletesEveryExpiredSessionAndKeepsLiveOnes) {
    ApiFixture api("auth_session_purge");
    api.add_user("u1", "ha", std::nullopt, "matkhau1");
    api.add_user("u2", "tam", std::nullopt, "matkhau2");
    const auto now = a::unix_now();
    auto c = api.pool->acquire();
    // The rows cover a day past expiry, the boundary itself and a minute left. The one at now must
    // go, since the purge reads the clock at that second or later and deletes with <=.
    c.exec("INSERT INTO local_sessions VALUES ('old1', 'u1', 'h1', $1, 0), ('old2', 'u2', 'h2', $2, 0),"
           " ('live', 'u2', 'h3', $3, 0)",
           now - 86'400, now, now + 60);
    purge_expired_sessions(*api.pool);
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM local_sessions WHERE id <> 'live'"), 0);
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM local_sessions WHERE id = 'live'"), 1);
}

// The cases also pin the order of the checks: length first, then the current password, then
// whether the new one differs.
TEST(ChangePassword, RefusalsTable) {
    ApiFixture api("auth_change_refusals");
    api.add_user("u1", "ha", std::nullopt, "matkhau1");
    auto s = login(api, "ha", "matkhau1");
    struct Case {
        const char* what;
        std::string body;
        int status;
        std::string text;
    };
    // Three accented letters take more than six bytes in UTF-8, so that case passes only if
    // characters are counted. In the third case the new password equals the wrong current one, and
    // the answer must speak of the wrong one.
    const Case cases[] = {
        {"five characters", R"({"old_password":"matkhau1","new_password":"12345"})", 400,
         error_body("Mật khẩu phải có ít nhất 6 ký tự")},
        {"three accented letters", R"({"old_password":"matkhau1","new_password":"ệệệ"})", 400,
         error_body("Mật khẩu phải có ít nhất 6 ký tự")},
        {"wrong current, new equal to it", R"({"old_password":"sai123","new_password":"sai123"})", 400,
         error_body("Mật khẩu hiện tại không đúng")},
        {"same as current", R"({"old_password":"matkhau1","new_password":"matkhau1"})", 400,
         error_body("Mật khẩu mới phải khác mật khẩu hiện tại")},
        {"missing member", R"({"new_password":"matkhau2"})", 422,
         "Failed to deserialize the JSON body into the target type: "},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = api.with_bearer("POST", "/api/auth/change-password", s.access, c.body);
        EXPECT_EQ(r.status, c.status);
        if (c.text.ends_with(": "))
            EXPECT_TRUE(r.body.starts_with(c.text)) << r.body;
        else
            EXPECT_EQ(r.body, c.text);
    }
    // The body lacks both members, yet the answer is 401 and not 422, so the sign-in is checked
    // before the body is read.
    EXPECT_EQ(api.send("POST", "/api/auth/change-password", "{}", {{"content-type", "application/json"}}).status, 401);
    // The lock mark is written only by a change that succeeds.
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM app_config WHERE key = 'admin_pwd_locked'"), 0);
}

// Two sessions are opened so that the one which did not ask for the change can be seen to end as
// well.
TEST(ChangePassword, EndsEverySessionAndHandsANewPair) {
    ApiFixture api("auth_change_success");
    api.add_user("u1", "ha", std::nullopt, "matkhau1");
    auto s1 = login(api, "ha", "matkhau1");
    auto s2 = login(api, "ha", "matkhau1");
    // The flag is set so that its clearing shows below, and the role is changed so that the new
    // token must take it from the row.
    api.pool->acquire().exec("UPDATE local_users SET must_change_password = TRUE, role = 'accountant'");
    // Six accented letters are exactly the shortest password allowed.
    auto r = api.with_bearer("POST", "/api/auth/change-password", s1.access,
                             R"({"old_password":"matkhau1","new_password":"ệệệệệệ"})");
    ASSERT_EQ(r.status, 200) << r.body;
    auto v = parse(r);
    // The three members are the message and the two tokens.
    EXPECT_EQ(v.as_object().size(), 3u);
    EXPECT_EQ(str(v, "message"), "Đã đổi mật khẩu");
    EXPECT_EQ(a::verify_access_token(*api.key, str(v, "access_token")).role, "accountant");
    // The account has no e-mail, so the claim falls back to the user name.
    EXPECT_EQ(a::verify_access_token(*api.key, str(v, "access_token")).email, "ha");
    for (auto& old : {s1.refresh, s2.refresh})
        EXPECT_EQ(api.post("/api/auth/refresh", refresh_body(old)).body, error_body(kRevoked));
    EXPECT_EQ(api.post("/api/auth/refresh", refresh_body(str(v, "refresh_token"))).status, 200);
    for (auto& old : {s1.access, s2.access}) EXPECT_EQ(api.with_bearer("GET", "/api/auth/me", old).status, 401);
    EXPECT_FALSE(api.pool->acquire().query_one("SELECT must_change_password FROM local_users").get<bool>(0));
    EXPECT_EQ(api.pool->acquire()
                  .query_one("SELECT value FROM app_config WHERE key = 'admin_pwd_locked'")
                  .get<std::string>(0),
              "true");
    // The login helper expects a 200, so this line checks that the new password was really stored.
    login(api, "ha", "ệệệệệệ");
}

// While password_unset is true the current password is not compared, so an empty one is accepted.
// The change clears the flag, which makes that work only once.
TEST(ChangePassword, UnsetPasswordNeedsNoCurrentOne) {
    ApiFixture api("auth_change_unset");
    api.add_user("u1", "", std::nullopt, "matkhau1");
    api.pool->acquire().exec("UPDATE local_users SET password_unset = TRUE");
    // The account has an empty user name and its password counts as unset, so the token is made
    // directly and not through the login route.
    auto access = api.token_for("u1", "", "owner");
    auto r = api.with_bearer("POST", "/api/auth/change-password", access,
                             R"({"old_password":"","new_password":"moi12345"})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(a::verify_access_token(*api.key, str(parse(r), "access_token")).email, "");
    EXPECT_FALSE(api.pool->acquire().query_one("SELECT password_unset FROM local_users").get<bool>(0));
    // The first change ended the earlier session, so its new access token is used. The flag is now
    // false, and the empty current password is compared and refused.
    auto again = api.with_bearer("POST", "/api/auth/change-password", str(parse(r), "access_token"),
                                 R"({"old_password":"","new_password":"moi99999"})");
    EXPECT_EQ(again.body, error_body("Mật khẩu hiện tại không đúng"));
}

TEST(ChangePassword, WrongCurrentPasswordsAreThrottledLikeLogins) {
    ApiFixture api("auth_change_throttle");
    // Stored with a capital but signed in and locked as doan, so neither the lookup nor the
    // attempt counter depends on case.
    api.add_user("u1", "Doan", std::nullopt, "matkhau1");
    auto s = login(api, "doan", "matkhau1");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(api.with_bearer("POST", "/api/auth/change-password", s.access,
                                  R"({"old_password":"x","new_password":"moi12345"})")
                      .status,
                  400);
    // The sixth try carries the right password and is still refused, so the lock is checked before
    // the password.
    auto locked = api.with_bearer("POST", "/api/auth/change-password", s.access,
                                  R"({"old_password":"matkhau1","new_password":"moi12345"})");
    EXPECT_EQ(locked.status, 429);
    EXPECT_EQ(parse(locked).at("code").as_string(), "LOGIN_LOCKED");
    // The same lock guards the login of that account from that address.
    EXPECT_EQ(api.post("/api/auth/login", R"({"username":"doan","password":"matkhau1"})").status, 429);
    // The attempt counter lives outside the fixture and would outlast it, leaving this name and
    // address locked for later tests in the same process.
    a::login_attempts().clear("doan", "127.0.0.1");
}

}  // namespace
}  // namespace mervane::handlers::auth_api
