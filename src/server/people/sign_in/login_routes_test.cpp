// Registration, login, the current-user check and the current profile.
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "auth/login_name.hpp"
#include "auth/login_throttle.hpp"
#include "auth/password_hash.hpp"
#include "auth/tokens.hpp"
#include "platform/logging/log.hpp"
#include "tests/support/api_fixture.hpp"
#include "tests/support/log_capture.hpp"

namespace mervane::handlers::auth_api {
namespace {

using namespace mervane::test;
namespace a = mervane::auth;

// One text answers an unknown name, a wrong password and an unreadable stored hash alike, so the
// reply does not tell a caller which names exist.
constexpr const char* kWrong = "Sai tên đăng nhập hoặc mật khẩu";
// At sign-in this shows up only once the password has matched. The current-user check also gives
// it for a valid token whose user has no row.
constexpr const char* kInactive = "Tài khoản đã bị vô hiệu hoá";

// Pins the auth clock for one scope. The destructor hands back nullopt, so a failed ASSERT that
// leaves the test early cannot leave later tests in the same process on a frozen time.
struct FixedClock {
    explicit FixedClock(std::int64_t t) { a::set_fixed_now(t); }
    ~FixedClock() { a::set_fixed_now(std::nullopt); }
    void set(std::int64_t t) { a::set_fixed_now(t); }
};

// The cases share one empty database, which works because no case may succeed: a single accepted
// body would create the owner and close registration for those after it.
TEST(AuthRegister, RefusalsInOrderAndJsonReaderAnswers) {
    ApiFixture api("auth_register_refusals");
    struct Case {
        const char* what;
        std::string body;
        int status;
        std::string text;  // exact body; a prefix when it ends with ": "
    };
    const std::string names = "Vui lòng nhập tên đăng nhập và họ tên";
    const std::string rule = "Username chỉ chứa chữ, số, dấu gạch dưới, dấu chấm (≥3 ký tự)";
    const std::string pw = "Mật khẩu phải có ít nhất 6 ký tự";
    // The name "ab" breaks the name rule in two cases. With the five-character password the
    // password text comes back, with six characters the name rule does, which fixes the order:
    // blank names, then password length, then the form of the name. Well-formed JSON of the wrong
    // shape gives 422, while bytes that cannot be read as JSON give 400. The non-UTF-8 password is
    // six bytes long, so its length in bytes is no reason to refuse it.
    const Case cases[] = {
        {"empty name", R"({"username":"","password":"123456","full_name":"A"})", 400, error_body(names)},
        {"whitespace name", "{\"username\":\" \\u00a0\\t\",\"password\":\"123456\",\"full_name\":\"A\"}", 400,
         error_body(names)},
        {"blank full name", R"({"username":"boss","password":"123456","full_name":"   "})", 400, error_body(names)},
        {"short password before short name", R"({"username":"ab","password":"12345","full_name":"A"})", 400,
         error_body(pw)},
        {"two characters", R"({"username":"ab","password":"123456","full_name":"A"})", 400, error_body(rule)},
        {"vietnamese letter", R"({"username":"chủ","password":"123456","full_name":"A"})", 400, error_body(rule)},
        {"inner space", R"({"username":"a b c","password":"123456","full_name":"A"})", 400, error_body(rule)},
        {"hyphen", R"({"username":"a-bc","password":"123456","full_name":"A"})", 400, error_body(rule)},
        {"missing password", R"({"username":"boss","full_name":"A"})", 422,
         "Failed to deserialize the JSON body into the target type: "},
        {"email not text", R"({"username":"boss","password":"123456","full_name":"A","email":5})", 422,
         "Failed to deserialize the JSON body into the target type: "},
        {"not json", "{", 400, "Failed to parse the request body as JSON: "},
        {"non-UTF-8 password", "{\"username\":\"boss\",\"password\":\"\xff\xfe\xfd\xfc\xfb\xfa\",\"full_name\":\"A\"}",
         400, "Failed to parse the request body as JSON: "},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = api.post("/api/auth/register", c.body);
        EXPECT_EQ(r.status, c.status);
        // What follows the colon is the reader's own detail about the fault, so only the fixed
        // start is compared for those answers.
        if (c.text.ends_with(": "))
            EXPECT_TRUE(r.body.starts_with(c.text)) << r.body;
        else
            EXPECT_EQ(r.body, c.text);
    }
    // The empty header list leaves out the content type. This body also lacks required fields,
    // which would give 422, so the 415 shows that the type is checked before the body is read.
    auto no_type = api.send("POST", "/api/auth/register", R"({"username":"boss"})", {});
    EXPECT_EQ(no_type.status, 415);
    EXPECT_EQ(no_type.body, "Expected request with `Content-Type: application/json`");
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM local_users"), 0);
}

// Follows one registration through the answer, the token and the stored rows. The request asks for
// the role "admin" and still gets "owner". The user name and e-mail are trimmed and lower-cased,
// while the full name is only trimmed.
TEST(AuthRegister, FirstOwnerIsNormalisedSignedInAndTheOnlyOne) {
    ApiFixture api("auth_register_first");
    EXPECT_EQ(api.send("GET", "/api/auth/status", "", {}).body, R"({"needs_setup":true})");
    auto r = api.post(
        "/api/auth/register",
        R"({"username":" Admin.01 ","password":"123456","full_name":"  Chủ Shop ","role":"admin","email":"  Boss@Shop.VN "})");
    ASSERT_EQ(r.status, 200) << r.body;
    auto v = parse(r);
    auto& user = v.at("user").as_object();
    // The number of fields is checked because lookups by name alone would not notice an extra one,
    // such as a password hash, reaching the client.
    EXPECT_EQ(user.size(), 7u);
    EXPECT_EQ(str(user, "username"), "admin.01");
    EXPECT_EQ(str(user, "email"), "boss@shop.vn");
    EXPECT_EQ(str(user, "full_name"), "Chủ Shop");
    EXPECT_EQ(str(user, "role"), "owner");
    auto refresh = str(v, "refresh_token");
    auto claims = a::verify_access_token(*api.key, str(v, "access_token"));
    EXPECT_EQ(claims.email, "boss@shop.vn");
    // The session row holds only the SHA-256 digest of the refresh token; the token itself is in
    // the answer alone. Taking the difference of the two times avoids depending on the clock:
    // 2,592,000 seconds are 30 days of 86,400.
    auto s = api.pool->acquire().query_one("SELECT refresh_token_hash, expires_at - created_at FROM local_sessions");
    EXPECT_EQ(s.get<std::string>(0), a::sha256_hex(refresh));
    EXPECT_EQ(s.get<std::int64_t>(1), 2'592'000);
    auto u =
        api.pool->acquire().query_one("SELECT code IS NULL, must_change_password, password_unset FROM local_users");
    EXPECT_TRUE(u.get<bool>(0));
    EXPECT_FALSE(u.get<bool>(1));
    EXPECT_FALSE(u.get<bool>(2));

    // Capitals at sign-in must find the name that registration stored in lower case.
    auto login = api.post("/api/auth/login", R"({"username":"ADMIN.01","password":"123456"})", "10.9.0.1");
    EXPECT_EQ(login.status, 200) << login.body;
    // The body is valid in itself, so the existing user is the only ground for the 403.
    auto again = api.post("/api/auth/register", R"({"username":"second","password":"123456","full_name":"B"})");
    EXPECT_EQ(again.status, 403);
    EXPECT_EQ(again.body, error_body("Hệ thống đã khởi tạo. Liên hệ quản trị viên để được cấp tài khoản."));
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM local_users"), 1);
}

// A blank e-mail is stored as null, and the token's e-mail claim then falls back to the user name,
// here "chu". The second half shows that setup depends on a user row existing, not on an active
// one: switching off the only account must not reopen owner registration.
TEST(AuthRegister, BlankEmailIsNoEmailAndInactiveUserEndsSetup) {
    ApiFixture api("auth_register_blank_email");
    auto r = api.post("/api/auth/register", R"({"username":"chu","password":"123456","full_name":"A","email":"   "})");
    ASSERT_EQ(r.status, 200);
    auto v = parse(r);
    EXPECT_TRUE(v.at("user").at("email").is_null());
    EXPECT_EQ(a::verify_access_token(*api.key, str(v, "access_token")).email, "chu");
    api.pool->acquire().exec("UPDATE local_users SET is_active = FALSE");
    EXPECT_EQ(api.send("GET", "/api/auth/status", "", {}).body, R"({"needs_setup":false})");
}

// The check for an existing owner and the insert have to act as one step. If two requests could
// both see an empty table, more than one would answer 200.
TEST(AuthRegister, TwoRacingRegistrationsMakeOneOwner) {
    ApiFixture api("auth_register_race");
    std::atomic<bool> go{false};
    // Sized before the threads start and never resized, so each thread writes its own element
    // without a lock. The joins below come before the counts are read.
    std::vector<int> statuses(4);
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; ++i)
        ts.emplace_back([&, i] {
            while (!go) std::this_thread::yield();
            statuses[i] = api.post("/api/auth/register", R"({"username":"owner)" + std::to_string(i) +
                                                             R"(","password":"123456","full_name":"A"})")
                              .status;
        });
    go = true;
    for (auto& t : ts) t.join();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 403), 3);
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM local_users"), 1);
    // The three losers must leave no session behind either, so user and session stand or fall
    // together.
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM local_sessions"), 1);
}

TEST(AuthLogin, CasesTable) {
    ApiFixture api("auth_login_cases");
    api.add_user("u1", "an", std::string("an@shop.vn"), "matkhau1");
    api.add_user("u2", "binh", std::string("AN2@shop.vn"), "matkhau2");
    api.add_user("u3", "an2@shop.vn", std::nullopt, "matkhau3");  // a user name equal to u2's e-mail
    api.add_user("u4", "", std::string("noname@shop.vn"), "matkhau4");
    api.add_user("u5", "nghi", std::nullopt, "matkhau5", "sales", false);
    api.add_user("u6", "hong", std::nullopt, "matkhau6");
    // The request for this user carries the right password, so the damaged hash is the only thing
    // that can make the sign-in fail. It has to end as an ordinary refusal, not as a server error.
    api.pool->acquire().exec("UPDATE local_users SET password_hash = 'not a hash' WHERE id = 'u6'");
    struct Case {
        const char* what;
        std::string body;
        int status;
        std::string user_id;  // for 200
        std::string text;     // for refusals
    };
    // The order matters for the two inactive cases: the right password comes first and clears the
    // counters, then the wrong one leaves a count of exactly one for the check at the end.
    const Case cases[] = {
        {"name with spaces and capitals", R"({"username":" AN ","password":"matkhau1"})", 200, "u1", ""},
        {"e-mail in any case", R"({"username":"An@Shop.VN","password":"matkhau1"})", 200, "u1", ""},
        {"user name beats e-mail", R"({"username":"an2@shop.vn","password":"matkhau3"})", 200, "u3", ""},
        {"null user name by e-mail", R"({"username":"noname@shop.vn","password":"matkhau4"})", 200, "u4", ""},
        {"trailing space in password", R"({"username":"an","password":"matkhau1 "})", 401, "", error_body(kWrong)},
        {"unknown name", R"({"username":"ghost","password":"matkhau1"})", 401, "", error_body(kWrong)},
        {"empty name", R"({"username":"","password":"matkhau1"})", 401, "", error_body(kWrong)},
        {"whitespace name", R"({"username":"   ","password":"matkhau1"})", 401, "", error_body(kWrong)},
        {"inactive, right password", R"({"username":"nghi","password":"matkhau5"})", 401, "", error_body(kInactive)},
        {"inactive, wrong password", R"({"username":"nghi","password":"x"})", 401, "", error_body(kWrong)},
        {"unreadable stored hash", R"({"username":"hong","password":"matkhau6"})", 401, "", error_body(kWrong)},
        {"missing password", R"({"username":"an"})", 422, "",
         "Failed to deserialize the JSON body into the target type: "},
        {"password not text", R"({"username":"an","password":123456})", 422, "",
         "Failed to deserialize the JSON body into the target type: "},
        {"non-UTF-8 password", "{\"username\":\"an\",\"password\":\"\xc3\x28\"}", 400, "",
         "Failed to parse the request body as JSON: "},
        {"oversized password", R"({"username":"an","password":")" + std::string(3 * 1024 * 1024, 'x') + "\"}", 413, "",
         ""},
    };
    // Capturing has to begin before the requests, since the warning about the unreadable hash is
    // written while one of them is handled.
    test::LogCapture logs(logging::logger("mervane_desktop::server::handlers::auth"));
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases come from one address. At most six of them count as failures, well under the
        // thirty that would lock it and turn later answers into 429.
        auto r = api.post("/api/auth/login", c.body, "10.20.0.1");
        EXPECT_EQ(r.status, c.status) << r.body;
        if (c.status == 200) {
            auto v = parse(r);
            EXPECT_EQ(str(v.at("user"), "id"), c.user_id);
            EXPECT_EQ(v.at("user").as_object().size(), 8u);
        } else if (c.text.ends_with(": ")) {
            EXPECT_TRUE(r.body.starts_with(c.text)) << r.body;
        } else if (!c.text.empty()) {
            // The oversized body has an empty text in the table, so only its status is compared.
            EXPECT_EQ(r.body, c.text);
        }
    }
    EXPECT_TRUE(logs.mentions("Stored password hash of user u6 is unreadable"));
    // The warning names the user by id; the password typed in that attempt must not reach the log.
    EXPECT_FALSE(logs.mentions("matkhau6"));
    // The inactive account's right password cleared its counters; the unknown and the
    // unreadable-hash attempts were counted; refused bodies were not.
    EXPECT_EQ(a::login_attempts().entry(a::throttle_pair_key("nghi", "10.20.0.1"))->failures, 1u);
    EXPECT_EQ(a::login_attempts().entry(a::throttle_pair_key("ghost", "10.20.0.1"))->failures, 1u);
    EXPECT_EQ(a::login_attempts().entry(a::throttle_pair_key("hong", "10.20.0.1"))->failures, 1u);
    EXPECT_EQ(a::login_attempts().entry(a::throttle_pair_key("an", "10.20.0.1"))->failures,
              1u);  // only the trailing-space attempt
}

// A second sign-in adds a session and leaves the first in place, so one account can be signed in
// on two devices at once.
TEST(AuthLogin, SuccessStoresOneMoreSessionByDigest) {
    ApiFixture api("auth_login_session");
    api.add_user("u1", "mai", std::nullopt, "matkhau1");
    auto first = parse(api.post("/api/auth/login", R"({"username":"mai","password":"matkhau1"})"));
    auto second = parse(api.post("/api/auth/login", R"({"username":"mai","password":"matkhau1"})"));
    EXPECT_TRUE(first.at("user").at("email").is_null());
    EXPECT_EQ(a::verify_access_token(*api.key, str(second, "access_token")).email, "mai");
    EXPECT_EQ(api.count("SELECT COUNT(*) FROM local_sessions WHERE user_id = 'u1'"), 2);
    // Searching by the digest of the returned token is itself the check: a row is found only if
    // the stored value is the SHA-256 of what the client received.
    auto row = api.pool->acquire().query_one(
        "SELECT id, expires_at - created_at FROM local_sessions WHERE refresh_token_hash = $1",
        a::sha256_hex(str(second, "refresh_token")));
    EXPECT_EQ(row.get<std::string>(0).size(), 26u);
    EXPECT_EQ(row.get<std::int64_t>(1), 2'592'000);
}

// Checks both edges of the lock and what a later success clears. The clock is fixed, so the five
// failures and the first locked attempt fall in the same second and retry_after is exactly 300.
TEST(AuthLogin, ThrottleLocksAfterFiveFailuresAndOpensAfterFiveMinutes) {
    ApiFixture api("auth_login_throttle");
    api.add_user("u1", "khoa", std::nullopt, "matkhau1");
    FixedClock clock(1'900'000'000);
    for (int i = 0; i < 5; ++i) {
        auto r = api.post("/api/auth/login", R"({"username":"khoa","password":"sai"})", "10.30.0.1");
        EXPECT_EQ(r.body, error_body(kWrong));
    }
    // The right password is refused too. Otherwise a guesser could go on trying during the lock
    // and learn when a guess was correct.
    auto locked = api.post("/api/auth/login", R"({"username":"khoa","password":"matkhau1"})", "10.30.0.1");
    EXPECT_EQ(locked.status, 429);
    const std::string m =
        "Đăng nhập sai quá nhiều lần. Tài khoản tạm khoá đăng nhập trong 5 phút, vui lòng thử lại sau.";
    EXPECT_EQ(locked.body,
              R"({"error":")" + m + R"(","message":")" + m + R"(","code":"LOGIN_LOCKED","retry_after":300})");
    // A LAN client cannot escape its lock with a forwarding header.
    auto spoofed = api.send("POST", "/api/auth/login", R"({"username":"khoa","password":"matkhau1"})",
                            {{"content-type", "application/json"}, {"x-forwarded-for", "1.2.3.4"}}, "10.30.0.1");
    EXPECT_EQ(spoofed.status, 429);
    // At 299 seconds the lock has one second left, and at 300 it is open. The refused attempts in
    // between did not extend it, or the sign-in at 300 would still fail.
    clock.set(1'900'000'299);
    EXPECT_EQ(api.post("/api/auth/login", R"({"username":"khoa","password":"matkhau1"})", "10.30.0.1").status, 429);
    clock.set(1'900'000'300);
    EXPECT_EQ(api.post("/api/auth/login", R"({"username":"khoa","password":"matkhau1"})", "10.30.0.1").status, 200);
    // Success removes both the count for the name with this address and the count for the name
    // alone, so old failures do not add to later ones.
    EXPECT_FALSE(a::login_attempts().entry(a::throttle_pair_key("khoa", "10.30.0.1")));
    EXPECT_FALSE(a::login_attempts().entry(a::throttle_name_key("khoa")));
}

// A guesser who tries a new name each time is stopped at the address: the
// thirty-first attempt from it is locked even for a real account's right
// password, and the same account signs in from another machine.
TEST(AuthLogin, ThirtyFailuresAcrossNamesLockTheAddress) {
    // Each name fails only once, far from the five that lock a name at an address, so the sum for
    // the address is the only count that can reach its limit.
    ApiFixture api("auth_login_address_lock");
    api.add_user("u1", "khanh", std::nullopt, "matkhau1");
    FixedClock clock(1'900'100'000);
    for (int i = 0; i < 30; ++i) {
        auto r = api.post("/api/auth/login", R"({"username":"doan)" + std::to_string(i) + R"(","password":"sai"})",
                          "10.56.0.1");
        EXPECT_EQ(r.body, error_body(kWrong)) << i;
    }
    auto locked = api.post("/api/auth/login", R"({"username":"khanh","password":"matkhau1"})", "10.56.0.1");
    EXPECT_EQ(locked.status, 429);
    EXPECT_EQ(parse(locked).at("code").as_string(), "LOGIN_LOCKED");
    EXPECT_EQ(parse(locked).at("retry_after").as_int64(), 300);
    // The account itself is not locked, and this success from the second machine does not lift the
    // first address's lock, which runs until its own 300 seconds are over.
    EXPECT_EQ(api.post("/api/auth/login", R"({"username":"khanh","password":"matkhau1"})", "10.56.0.2").status, 200);
    clock.set(1'900'100'300);
    EXPECT_EQ(api.post("/api/auth/login", R"({"username":"khanh","password":"matkhau1"})", "10.56.0.1").status, 200);
}

// Every program on this PC signs in from the loopback address: a local
// guesser's thirty wrong names must not lock the desktop window out, while
// the names guessed, and the guesses through a local proxy that names its
// client, are still locked.
TEST(AuthLogin, GuessesFromThisPcLockNamesNotTheAddress) {
    ApiFixture api("auth_login_shared_address");
    api.add_user("u1", "khanh", std::nullopt, "matkhau1");
    api.add_user("u2", "lan", std::nullopt, "matkhau2");
    FixedClock clock(1'900'200'000);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(
            api.post("/api/auth/login", R"({"username":"doan)" + std::to_string(i) + R"(","password":"sai"})").body,
            error_body(kWrong))
            << i;
    EXPECT_EQ(api.post("/api/auth/login", R"({"username":"khanh","password":"matkhau1"})").status, 200);
    // Five failures still lock this name on this PC, although the thirty before them did not lock
    // the address.
    for (int i = 0; i < 5; ++i) api.post("/api/auth/login", R"({"username":"lan","password":"sai"})");
    EXPECT_EQ(api.post("/api/auth/login", R"({"username":"lan","password":"matkhau2"})").status, 429);
    const std::vector<http::Header> proxied = {{"content-type", "application/json"}, {"x-forwarded-for", "10.57.0.1"}};
    for (int i = 0; i < 30; ++i)
        api.send("POST", "/api/auth/login", R"({"username":"doan)" + std::to_string(i) + R"(","password":"sai"})",
                 proxied);
    EXPECT_EQ(api.send("POST", "/api/auth/login", R"({"username":"khanh","password":"matkhau1"})", proxied).status,
              429);
    // The same account signs in directly right after the proxied refusal, so the lock belongs to
    // the forwarded address and neither to the account nor to loopback.
    EXPECT_EQ(api.post("/api/auth/login", R"({"username":"khanh","password":"matkhau1"})").status, 200);
}

// Registration needs no sign-in, so once an owner exists it must refuse before the costly Argon2
// work; otherwise anyone could keep the machine busy with it. The second body reuses the owner's
// name and gets the same 403, not a message about a duplicate.
TEST(AuthRegister, AfterSetUpNothingIsHashed) {
    ApiFixture api("auth_register_after_setup");
    ASSERT_EQ(api.post("/api/auth/register", R"({"username":"chu","password":"123456","full_name":"A"})").status, 200);
    // Read after the first registration, whose own hashing must not be part of the comparison.
    const auto runs = a::argon2_runs();
    for (const char* body :
         {R"({"username":"second","password":"123456","full_name":"B"})",
          R"({"username":"chu","password":"matkhau-dai-hon","full_name":"C","email":"c@shop.vn"})"}) {
        auto r = api.post("/api/auth/register", body);
        EXPECT_EQ(r.status, 403);
        EXPECT_EQ(r.body, error_body("Hệ thống đã khởi tạo. Liên hệ quản trị viên để được cấp tài khoản."));
    }
    EXPECT_EQ(a::argon2_runs(), runs);
}

// CPU time of this thread: the in-process request runs its Argon2 work here,
// so a busy machine stretches both paths alike and the database's own time
// is left out.
double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // Joins both parts into milliseconds: 2 s and 500,000 ns give 2000.5.
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Time could reveal what the shared refusal text hides: if a missing name skipped the password
// check, it would answer much faster than an existing one. The run counter proves equal work
// exactly, and the CPU times are a rougher second check.
TEST(AuthLogin, AMissingNameTakesTheSameWorkAsAWrongPassword) {
    ApiFixture api("auth_login_timing");
    api.add_user("u1", "co.that", std::nullopt, "matkhau1");
    struct Path {
        const char* what;
        std::string body;
        std::vector<double> cpu_ms;
    };
    Path paths[] = {
        {"existing name, wrong password", R"({"username":"co.that","password":"sai-roi"})", {}},
        {"missing name", R"({"username":"khong.co.ai","password":"sai-roi"})", {}},
    };
    // The fixed hash is made on first use: not part of what is compared.
    api.post("/api/auth/login", R"({"username":"chua.co","password":"sai-roi"})", "10.88.99.1");
    // Interleaved, each from its own address so no lock cuts a path short.
    for (int round = 0; round < 7; ++round)
        for (auto& p : paths) {
            const auto runs = a::argon2_runs();
            const double start = thread_cpu_ms();
            // The last two parts are the round and the index of the path, so round 3 of the
            // missing name comes from 10.88.3.1. The loop must take p by reference for the pointer
            // difference to be that index. The existing name fails seven times in all, but once
            // per address.
            auto r = api.post("/api/auth/login", p.body,
                              "10.88." + std::to_string(round) + "." + std::to_string(&p - paths));
            p.cpu_ms.push_back(thread_cpu_ms() - start);
            ASSERT_EQ(r.body, error_body(kWrong)) << p.what;
            EXPECT_EQ(a::argon2_runs() - runs, 1u) << p.what;  // one Argon2 check each
        }
    // Takes a copy, so sorting leaves the samples alone. Of seven values the one at index 3 is
    // used, which keeps a single slow round from deciding the result.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double existing = median(paths[0].cpu_ms), missing = median(paths[1].cpu_ms);
    // The two limits together hold the ratio between one third and three. Medians of 100 ms and 40
    // ms pass; 130 ms and 40 ms fail, as 130 is above 120.
    EXPECT_LT(existing, 3 * missing) << existing << " ms vs " << missing << " ms";
    EXPECT_LT(missing, 3 * existing) << missing << " ms vs " << existing << " ms";
}

TEST(AuthLogin, AnonymousLongNameLoginsCostTheThrottleABoundedAmount) {
    ApiFixture api("auth_login_long_names");
    struct Case {
        const char* what;
        std::size_t name_bytes;
        bool same_name;
        int attempts;
        std::size_t max_new_entries;
        std::size_t max_key_bytes;  // grown by all the attempts
    };
    // A key is a fixed digest (plus the address), and the address's own count
    // is one more: the typed text is never kept.
    // (Names that reach the check each cost an Argon2 run, hence fewer of them.)
    const Case cases[] = {
        {"names of 64 KiB are refused unread", 64 * 1024, false, 200, 0, 0},
        {"names just past any stored one", a::kMaxLoginNameBytes + 1, false, 200, 0, 0},
        // Fewer than the thirty failures that lock the address.
        {"longest possible names, each new", a::kMaxLoginNameBytes, false, 25, 51, 51 * 64},
        {"one long name again and again", a::kMaxLoginNameBytes, true, 200, 3, 3 * 64},
    };
    int round = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++round;
        auto& t = a::login_attempts();
        // The table may already hold entries from earlier requests, so growth is measured, not
        // size. The differences below are unsigned: a table that shrank would wrap to a huge value
        // and fail the check.
        const auto entries_before = t.size();
        const auto bytes_before = t.key_bytes();
        for (int i = 0; i < c.attempts; ++i) {
            // The prefix makes names differ between rounds and, unless same_name is set, between
            // attempts. The padding then brings the whole name to exactly name_bytes, so a prefix
            // of "3-7-" is followed by name_bytes - 4 letters.
            std::string prefix = std::to_string(round) + "-" + std::to_string(c.same_name ? 0 : i) + "-";
            std::string name = prefix + std::string(c.name_bytes - prefix.size(), 'x');
            auto r = api.post("/api/auth/login", R"({"username":")" + name + R"(","password":"sai"})",
                              "10.77.0." + std::to_string(round));
            // The first five attempts, 0 to 4, fail as wrong passwords and lock the name; the
            // other 195 are refused and must not add entries.
            if (c.same_name && i >= 5) {
                ASSERT_EQ(r.status, 429);
                continue;
            }
            // A name over the limit gets the same 401 and text as any wrong sign-in, so its length
            // is not given away as the reason.
            ASSERT_EQ(r.status, 401);
            ASSERT_EQ(r.body, error_body(kWrong));
        }
        EXPECT_LE(t.size() - entries_before, c.max_new_entries);
        EXPECT_LE(t.key_bytes() - bytes_before, c.max_key_bytes);
    }
}

// Uses a table of its own with a limit of 100 and passes the times in, so neither the shared table
// nor the clock plays a part. The 501 failures would need far more than 100 entries; "first", at
// T, is the oldest and must go, while "name499", at T + 500, keeps both of its entries.
TEST(LoginThrottleBound, AFullTableDropsItsOldestEntriesFirst) {
    a::LoginThrottle t(100);
    const std::int64_t T = 1'800'000'000;
    t.record_failure("first", "1.1.1.1", T);
    for (int i = 0; i < 500; ++i) t.record_failure("name" + std::to_string(i), "2.2.2.2", T + 1 + i);
    EXPECT_LE(t.size(), 100u);
    EXPECT_FALSE(t.entry(a::throttle_name_key("first")));
    EXPECT_TRUE(t.entry(a::throttle_name_key("name499")));
    EXPECT_TRUE(t.entry(a::throttle_pair_key("name499", "2.2.2.2")));
}

// The refusals fall into three groups: no usable Bearer header, a token that does not verify, and
// a token that verifies but has no active user behind it.
TEST(CurrentUser, BearerTable) {
    ApiFixture api("auth_bearer");
    api.add_user("u1", "lan", std::nullopt, "matkhau1");
    auto v = parse(api.post("/api/auth/login", R"({"username":"lan","password":"matkhau1"})"));
    const std::string access = str(v, "access_token"), refresh = str(v, "refresh_token");
    // A key of the right kind of length but other content: the token made with it is well formed
    // and fails on its signature alone.
    const std::vector<unsigned char> other(32, 1);
    const std::string none = "Chưa đăng nhập hoặc thiếu mã đăng nhập";
    const std::string bad = "Phiên đăng nhập không hợp lệ hoặc đã hết hạn";
    struct Case {
        const char* what;
        std::optional<std::string> header;
        std::string text;
    };
    // With two spaces the scheme is accepted and the second space becomes part of the token, hence
    // the other text than for a missing space. The "alg none" case cuts just after the last dot,
    // which keeps the header and claims and leaves the signature empty.
    const Case cases[] = {
        {"no header", std::nullopt, none},
        {"lower-case scheme", "bearer " + access, none},
        {"non-ASCII value", "Bearer " + access + "é", none},
        {"scheme only, no space", "Bearer", none},
        {"two spaces", "Bearer  " + access, bad},
        {"empty token", "Bearer ", bad},
        {"refresh token", "Bearer " + refresh, bad},
        {"garbled", "Bearer abc.def.ghi", bad},
        {"truncated", "Bearer " + access.substr(0, access.size() - 3), bad},
        {"other key", "Bearer " + a::create_access_token(other, "u1", "lan", "sales"), bad},
        {"alg none", "Bearer " + access.substr(0, access.rfind('.') + 1), bad},
        {"unknown user", "Bearer " + a::create_access_token(*api.key, "ghost", "x", "owner"), kInactive},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<http::Header> h;
        // Without this test the first case would send an empty header instead of none.
        if (c.header) h.push_back({"Authorization", *c.header});
        auto r = api.send("GET", "/api/auth/me", "", h);
        EXPECT_EQ(r.status, 401);
        EXPECT_EQ(r.body, error_body(c.text));
    }
    // The token was issued while the account was active and has not expired, yet it stops working
    // at once and works again after reactivation. The user row is therefore read on each request,
    // and switching an account off does not spoil its tokens.
    api.pool->acquire().exec("UPDATE local_users SET is_active = FALSE");
    EXPECT_EQ(api.with_bearer("GET", "/api/auth/me", access).body, error_body(kInactive));
    api.pool->acquire().exec("UPDATE local_users SET is_active = TRUE");
    EXPECT_EQ(api.with_bearer("GET", "/api/auth/me", access).status, 200);
    {
        // Counted from the issue time inside the token, since the sign-in ran on the real clock.
        // The account is active again by now, so age alone explains the refusal, and the inner
        // block returns the clock to real time.
        FixedClock clock(a::verify_access_token(*api.key, access).iat + 961);
        EXPECT_EQ(api.with_bearer("GET", "/api/auth/me", access).body, error_body(bad));
    }
}

TEST(AuthMe, ShowsTheRowAsStoredNowWithBothFlags) {
    ApiFixture api("auth_me");
    api.add_user("u1", "tuan", std::nullopt, "matkhau1");
    auto access =
        str(parse(api.post("/api/auth/login", R"({"username":"tuan","password":"matkhau1"})")), "access_token");
    // Changed after the token was issued, so the role and both flags in the answer can come only
    // from the row, not from the token's claims.
    api.pool->acquire().exec(
        "UPDATE local_users SET role = 'accountant', must_change_password = TRUE, password_unset = TRUE");
    auto r = api.with_bearer("GET", "/api/auth/me", access);
    ASSERT_EQ(r.status, 200);
    // Comparing the whole body also fixes the order of the fields and the null for a missing
    // e-mail.
    EXPECT_EQ(r.body, R"({"id":"u1","username":"tuan","email":null,"full_name":"Người u1","role":"accountant",)"
                      R"("is_active":true,"created_at":100,"must_change_password":true,"password_unset":true})");
}

}  // namespace
}  // namespace mervane::handlers::auth_api
