// Requests relayed into the whole API service (layers, router, database):
// the same answer as a direct call, yet always a caller from outside: the
// PC-only routes refuse it, every relayed sign-in counts as the one relayed
// caller whatever forwarding headers it carries (never as this PC's window or
// as the address a header names), and those headers do not change the audit
// log's address either.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "auth/client_address.hpp"
#include "auth/login_throttle.hpp"
#include "ops/tunnel/relay_client.hpp"
#include "ops/tunnel/relay_protocol.hpp"
#include "tests/support/api_fixture.hpp"
#include "tests/support/fake_relay.hpp"
#include "tests/support/scoped_env.hpp"

namespace mervane::tunnel {
namespace {

using namespace std::chrono_literals;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// A relay whose one connection carries the test's requests one at a time.
class RelayPipe {
public:
    RelayPipe()
        : relay_(pki(), [this](test::FakeRelayConnection& c) {
              c.send_text(test::relay_welcome("e2e"));
              while (true) {
                  std::string next;
                  {
                      std::unique_lock lk(m_);
                      cv_.wait(lk, [&] { return !queue_.empty(); });
                      next = std::move(queue_.front());
                      queue_.pop_front();
                  }
                  if (next.empty()) return;
                  c.send_text(next);
                  auto answer = c.read_text(30s);
                  std::lock_guard lk(m_);
                  answers_.push_back(answer.value_or(""));
                  cv_.notify_all();
              }
          }) {}
    ~RelayPipe() { push(""); }
    const test::FakeRelay& relay() const { return relay_; }
    static const test::TestPki& pki() {
        static const test::TestPki p = test::make_test_pki();
        return p;
    }
    // The decoded answer to one request, sent to the tunnel's public address.
    boost::json::value call(const std::string& method, const std::string& uri, Pairs headers,
                            const std::string& body = {}) {
        headers.emplace_back("host", "e2e.relay.test");
        boost::json::object req;
        req["id"] = "r";
        req["method"] = method;
        req["uri"] = uri;
        boost::json::array hs;
        for (const auto& [n, v] : headers)
            hs.push_back(boost::json::array{boost::json::value(n), boost::json::value(v)});
        req["headers"] = hs;
        req["body"] = base64_encode(body);
        push(boost::json::serialize(req));
        std::unique_lock lk(m_);
        cv_.wait(lk, [&] { return !answers_.empty(); });
        auto text = std::move(answers_.front());
        answers_.pop_front();
        return boost::json::parse(text);
    }

private:
    void push(std::string text) {
        std::lock_guard lk(m_);
        queue_.push_back(std::move(text));
        cv_.notify_all();
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::string> queue_;
    std::deque<std::string> answers_;
    test::FakeRelay relay_;
};

std::string relayed_body(const boost::json::value& answer) {
    return *base64_decode(std::string(answer.at("body").as_string()));
}

Pairs relayed_headers(const boost::json::value& answer) {
    Pairs out;
    for (const auto& p : answer.at("headers").as_array())
        out.emplace_back(std::string(p.as_array()[0].as_string()), std::string(p.as_array()[1].as_string()));
    return out;
}

struct RelayedApi {
    explicit RelayedApi(const std::string& db) : api(db) {
        RelayClientOptions o;
        o.extra_trusted_pem = RelayPipe::pki().ca_pem;
        set_tunnel_engine(make_relay_engine(*api.svc, o));
        EXPECT_EQ(open_tunnel(44000), "https://e2e.relay.test");
    }
    ~RelayedApi() {
        close_tunnel();
        wait_relay_supervisors_ended(20s);
        set_tunnel_engine(nullptr);
    }
    RelayPipe pipe;
    test::ScopedEnv url{"MERVANE_RELAY_URL", pipe.relay().url()};
    test::ScopedEnv domain{"MERVANE_RELAY_DOMAIN", "relay.test"};
    test::ApiFixture api;
};

TEST(RelayedApi, HealthEqualsADirectCall) {
    RelayedApi t("relayed_health");
    auto direct = t.api.send("GET", "/api/health", "", {{"accept", "*/*"}});
    auto relayed = t.pipe.call("GET", "/api/health", {});
    EXPECT_EQ(relayed.at("status").as_int64(), direct.status);
    Pairs want;
    for (const auto& h : direct.headers) want.emplace_back(h.name, h.value);
    EXPECT_EQ(relayed_headers(relayed), want);
    EXPECT_EQ(relayed_body(relayed), direct.body);
}

TEST(RelayedApi, PcOnlyRoutesRefuseARelayedCallerEvenWithLoopbackHeaders) {
    RelayedApi t("relayed_pc_only");
    auto answer = t.pipe.call("POST", "/api/auth/recover-owner",
                              {{"content-type", "application/json"},
                               {"x-forwarded-for", "127.0.0.1"},
                               {"x-real-ip", "127.0.0.1"},
                               {"forwarded", "for=127.0.0.1"}},
                              R"({"license_token":"t","new_password":"matkhau1"})");
    EXPECT_EQ(answer.at("status").as_int64(), 403);
    EXPECT_EQ(relayed_body(answer), test::error_body("Chỉ lấy lại mật khẩu chủ được ngay trên máy cài Mervane"));
}

TEST(RelayedApi, ForwardingHeadersNameNoCallerAndLeaveTheAuditAddress) {
    RelayedApi t("relayed_forged");
    t.api.add_user("own", "chu", std::nullopt, "matkhau1", "owner");
    const Pairs forged = {{"content-type", "application/json"},
                          {"cf-connecting-ip", "198.51.100.7"},
                          {"x-forwarded-for", "198.51.100.8"},
                          {"x-real-ip", "198.51.100.9"},
                          {"cf-ray", "abc"}};
    auto failed = t.pipe.call("POST", "/api/auth/login", forged, R"({"username":"chu","password":"sai-mat-khau"})");
    EXPECT_EQ(failed.at("status").as_int64(), 401);
    auto& throttle = auth::login_attempts();
    const std::string relayed(auth::kRelayedCaller);
    // The relay's own peer is this PC: its key is the window's, and stays untouched.
    EXPECT_FALSE(throttle.entry(auth::throttle_pair_key("chu", "127.0.0.1")));
    ASSERT_TRUE(throttle.entry(auth::throttle_pair_key("chu", relayed)));
    EXPECT_EQ(throttle.entry(auth::throttle_pair_key("chu", relayed))->failures, 1u);
    // A stated address never counts, as itself or as a relayed caller of its own.
    for (const char* forged_ip : {"198.51.100.7", "198.51.100.8", "198.51.100.9"}) {
        EXPECT_FALSE(throttle.entry(auth::throttle_pair_key("chu", forged_ip))) << forged_ip;
        EXPECT_FALSE(throttle.entry(auth::throttle_pair_key("chu", relayed + ":" + forged_ip))) << forged_ip;
    }
    throttle.clear("chu", relayed, auth::AddressCount::relayed);

    Pairs as_owner = forged;
    as_owner.emplace_back("authorization", "Bearer " + t.api.token_for("own", "chu", "owner"));
    auto created = t.pipe.call("POST", "/api/warehouses", as_owner, R"({"code":"K1","name":"Kho 1"})");
    ASSERT_EQ(created.at("status").as_int64(), 200) << relayed_body(created);
    auto rows = t.api.pool->acquire().query("SELECT ip FROM audit_logs WHERE path = '/api/warehouses'");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].get<std::string>(0), "127.0.0.1");
}

// A remote guesser who writes a new forwarding address for each guess is
// still the one relayed caller: the name's guesses through the relay stop at
// that caller's bound, they never count against the name itself, and the
// owner's right password at this PC and from the shop's network is answered
// 200 all along.
TEST(RelayedApi, ForgedAddressesPerGuessStayOneRelayedCallerAndLeaveThisPcAndTheLanFree) {
    RelayedApi t("relayed_guesses");
    t.api.add_user("own", "chu", std::nullopt, "matkhau1", "owner");
    const std::string right = R"({"username":"chu","password":"matkhau1"})";
    std::vector<std::int64_t> guesses;
    for (int i = 0; i < 8; ++i) {
        const std::string forged = "203.0.113." + std::to_string(10 + i);
        const Pairs headers = {{"content-type", "application/json"},
                               {"x-forwarded-for", forged},
                               {"cf-connecting-ip", forged},
                               {"x-real-ip", forged}};
        auto answer =
            t.pipe.call("POST", "/api/auth/login", headers, R"({"username":"chu","password":"sai-mat-khau"})");
        guesses.push_back(answer.at("status").as_int64());
        // Nothing relayed counts against the name that this PC and the LAN sign in with.
        EXPECT_FALSE(auth::login_attempts().entry(auth::throttle_name_key("chu"))) << i;
        EXPECT_EQ(t.api.post("/api/auth/login", right).status, 200) << i;
        EXPECT_EQ(t.api.post("/api/auth/login", right, "192.168.1.20").status, 200) << i;
    }
    EXPECT_EQ(guesses, (std::vector<std::int64_t>{401, 401, 401, 401, 401, 429, 429, 429}));
    // The relayed caller as a whole is locked, even with the right password.
    auto relayed_right = t.pipe.call("POST", "/api/auth/login", {{"content-type", "application/json"}}, right);
    EXPECT_EQ(relayed_right.at("status").as_int64(), 429);
    auth::login_attempts().clear("chu", auth::kRelayedCaller, auth::AddressCount::relayed);
}

}  // namespace
}  // namespace mervane::tunnel
