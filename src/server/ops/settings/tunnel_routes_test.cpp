// The tunnel routes over a fake relay engine, the access check of the
// connection-information routes, and the local address.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>

#include "people/route_table/route_table.hpp"

#include "platform/http/local_address.hpp"
#include "ops/tunnel/tunnel_engine.hpp"
#include "tests/support/stock_shop.hpp"

namespace mervane::handlers::settings_api {
namespace {

using test::error_body;

// Must match the text in the handler's access check word for word, because the whole error body is
// compared.
constexpr std::string_view kRemoteInfoOnly =
    "Chỉ chủ doanh nghiệp/admin được xem thông tin kết nối từ xa và mạng nội bộ";

// Stands in for the relay without network or supervisor thread: it counts the calls and keeps what
// it was handed, so a test can play the supervisor's part, such as changing the address or looking
// at the stop signal.
class FakeRelay : public tunnel::TunnelEngine {
public:
    std::string relay_url() override { return "wss://relay.test"; }
    std::string relay_domain() override { return "relay.test"; }
    tunnel::RelayConnection connect_relay() override {
        // Counted before the failure check, so a refused attempt uses up a number too: after one
        // failure the next tunnel id is "t2".
        ++connects;
        // Keeps a connection attempt open long enough for a second start to arrive while it is
        // under way.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // An ordinary exception, not one of the program's own error types, which the start route
        // has to turn into a 500.
        if (fail) throw std::runtime_error("relay refused");
        return {"t" + std::to_string(connects.load()), std::make_unique<tunnel::RelayLink>()};
    }
    // The link is dropped on return, as nothing here reads from it. The stop signal and the
    // address are shared with the tunnel module, and keeping them lets the test see and change its
    // live state.
    void spawn_supervisor(std::unique_ptr<tunnel::RelayLink>, std::shared_ptr<const tunnel::StopSignal> stop,
                          std::shared_ptr<tunnel::PublicUrl> url, std::uint16_t port) override {
        last_stop = stop;
        last_url = url;
        last_port = port;
        ++supervisors;
    }
    // Atomic because two start requests may reach the engine from different threads.
    std::atomic<int> connects{0};
    std::atomic<int> supervisors{0};
    // Plain, so change it only while no request is running.
    bool fail = false;
    std::shared_ptr<const tunnel::StopSignal> last_stop;
    std::shared_ptr<tunnel::PublicUrl> last_url;
    std::uint16_t last_port = 0;
};

// The engine and the address probe are set for the whole process, not for one shop, so each test
// installs its own and takes them away at the end.
struct TunnelShop {
    explicit TunnelShop(const std::string& name) : shop(name), relay(std::make_shared<FakeRelay>()) {
        tunnel::set_tunnel_engine(relay);
        // Gives the clerk's role the right to start and stop the tunnel. The
        // connection-information routes look at the role itself, so this row does not open them.
        shop.exec("INSERT INTO role_permissions (role, feature, allowed, can_add, can_edit, can_delete, updated_at)"
                  " VALUES ('sales', 'admin.system_config', true, true, true, true, 0)");
    }
    // The body runs before the members are destroyed, so the shop can still serve the request. The
    // stop comes first, while the engine that opened the tunnel is still set.
    ~TunnelShop() {
        shop.owner("POST", "/api/tunnel/stop");
        tunnel::set_tunnel_engine(nullptr);
        http::set_local_address_probe(nullptr);
    }
    test::StockShop shop;
    std::shared_ptr<FakeRelay> relay;
};

TEST(TunnelRoutes, OneTunnelPerProcessStartedStoppedAndReported) {
    TunnelShop t("tunnel_routes");
    const std::string off = R"({"active":false,"url":null})";
    EXPECT_EQ(t.shop.owner("GET", "/api/tunnel/status").body, off);
    // Stopping with no tunnel open is not an error and gives the same answer as a real stop.
    EXPECT_EQ(t.shop.owner("POST", "/api/tunnel/stop").body, off);

    t.relay->fail = true;
    EXPECT_EQ(t.shop.owner("POST", "/api/tunnel/start").status, 500);
    // A failed start leaves no half-open tunnel behind, which would block the next start or show
    // as active.
    EXPECT_EQ(t.shop.owner("GET", "/api/tunnel/status").body, off);
    t.relay->fail = false;

    // Two starts at the same moment: one connection, one URL for both.
    auto a = std::async(std::launch::async, [&] { return t.shop.owner("POST", "/api/tunnel/start").body; });
    auto b = std::async(std::launch::async, [&] { return t.shop.as("clerk", "POST", "/api/tunnel/start").body; });
    // The refused attempt took "t1", so this connection is "t2", and the address is that id in
    // front of the relay's domain. Had both requests connected, one of them would have answered
    // with "t3".
    const std::string on = R"({"active":true,"url":"https://t2.relay.test"})";
    EXPECT_EQ(a.get(), on);
    EXPECT_EQ(b.get(), on);
    EXPECT_EQ(t.relay->connects, 2);  // the failed one and this one
    EXPECT_EQ(t.relay->supervisors, 1);
    // The shop's own router has no bound port, so this is the default, which holds as long as
    // MERVANE_HTTP_PORT is unset.
    EXPECT_EQ(t.relay->last_port, 44000);
    EXPECT_EQ(t.shop.owner("GET", "/api/tunnel/status").body, on);

    // A reconnection's new address shows at once.
    t.relay->last_url->set("https://t9.relay.test");
    // Starting while a tunnel is open just reports its current address. The value set above is
    // seen because the supervisor and the module share one address object.
    EXPECT_EQ(t.shop.owner("POST", "/api/tunnel/start").body, R"({"active":true,"url":"https://t9.relay.test"})");

    // A clerk with the system right may stop it, but not read the state.
    auto status = t.shop.as("clerk", "GET", "/api/tunnel/status");
    EXPECT_EQ(status.status, 403);
    EXPECT_EQ(status.body, error_body(kRemoteInfoOnly));
    // Checked before the stop, so that the raised signal afterwards can be put down to that
    // request.
    EXPECT_FALSE(t.relay->last_stop->raised());
    EXPECT_EQ(t.shop.as("clerk", "POST", "/api/tunnel/stop").body, off);
    // The fake holds its own reference, so the signal can still be read after the tunnel is
    // closed.
    EXPECT_TRUE(t.relay->last_stop->raised());
    EXPECT_EQ(t.shop.owner("GET", "/api/tunnel/status").body, off);
}

TEST(TunnelRoutes, RemoteInfoFollowsTheStoredRole) {
    TunnelShop t("tunnel_access");
    // A fixed address keeps the answer independent of the network of the machine running the test.
    http::set_local_address_probe([] {
        return http::LocalAddress{http::LocalAddress::Family::IPv4, {192, 168, 1, 20}};
    });
    EXPECT_EQ(t.shop.owner("GET", "/api/system/local-ip").body, R"({"local_ip":"192.168.1.20","port":44000})");
    EXPECT_EQ(t.shop.as("clerk", "GET", "/api/system/local-ip").status, 403);
    // The token says "sales"; the account now says admin.
    t.shop.exec("UPDATE local_users SET role = 'admin' WHERE id = 'clerk'");
    EXPECT_EQ(t.shop.as("clerk", "GET", "/api/system/local-ip").body, R"({"local_ip":"192.168.1.20","port":44000})");
    t.shop.exec("UPDATE local_users SET is_active = FALSE WHERE id = 'own'");
    // Leaves the exact status open: an inactive account may be turned away by the sign-in check or
    // by the role check after it.
    EXPECT_NE(t.shop.owner("GET", "/api/system/local-ip").status, 200);
}

// The card must name the port the server really listens on: the bound one,
// else the program's own setting; the tunnel relays to the same one.
TEST(TunnelRoutes, TheLocalAddressNamesThePortServedOn) {
    TunnelShop t("tunnel_port");
    http::set_local_address_probe([] { return http::LocalAddress{http::LocalAddress::Family::IPv4, {10, 0, 0, 7}}; });
    // Shared with the router's state, so a later `store` changes what the running service reports
    // without building it again.
    auto bound = std::make_shared<std::atomic<std::uint16_t>>(45123);
    // A second router over the same database and key, so tokens issued by the shop are valid here
    // as well.
    auto svc = app::build_router(state::AppState{t.shop.api.pool, t.shop.api.key, bound}, app::all_handlers());
    // Builds the request by hand, as no listener parses one: target and path are equal because
    // there is no query, and the body limit is looked up as set for that method and path.
    auto ask = [&](const std::string& method, const std::string& path) {
        http::Request req;
        req.method = method;
        req.target = req.path = path;
        req.headers = {{"content-type", "application/json"},
                       {"authorization", "Bearer " + t.shop.api.token_for("own", "own", "owner")}};
        req.remote_addr = "127.0.0.1";
        req.body_limit = svc->body_limit_for(req.method, req.path);
        req.body = method == "POST" ? "{}" : "";
        return svc->handle(req);
    };
    EXPECT_EQ(ask("GET", "/api/system/local-ip").body, R"({"local_ip":"10.0.0.7","port":45123})");
    EXPECT_EQ(ask("POST", "/api/tunnel/start").status, 200);
    // The tunnel relays to the port that the local address route has just named.
    EXPECT_EQ(t.relay->last_port, 45123);
    ask("POST", "/api/tunnel/stop");

    // No listener behind the router: the program's setting, then its default.
    bound->store(0);
    struct Case {
        const char* env;
        const char* body;
    };
    // The order counts: the null case runs second and has to clear the 45124 left by the first
    // before 44000 can show.
    const Case cases[] = {
        {"45124", R"({"local_ip":"10.0.0.7","port":45124})"},
        {nullptr, R"({"local_ip":"10.0.0.7","port":44000})"},
    };
    for (const auto& c : cases) {
        if (c.env)
            ::setenv("MERVANE_HTTP_PORT", c.env, 1);
        else
            ::unsetenv("MERVANE_HTTP_PORT");
        // The variable is read on every request, so each change takes effect on the same router.
        EXPECT_EQ(ask("GET", "/api/system/local-ip").body, c.body) << (c.env ? c.env : "unset");
    }
    ::unsetenv("MERVANE_HTTP_PORT");
}

TEST(LocalAddress, OnlyANonLoopbackIPv4IsShown) {
    using F = http::LocalAddress::Family;
    struct Case {
        http::LocalAddress a;
        const char* text;
    };
    const Case cases[] = {
        {{F::IPv4, {10, 0, 0, 7}}, "10.0.0.7"},
        {{F::IPv4, {127, 0, 1, 1}}, "127.0.0.1"},
        {{F::IPv6, {}}, "127.0.0.1"},
        {{F::None, {}}, "127.0.0.1"},
        {{F::IPv4, {255, 255, 255, 254}}, "255.255.255.254"},
    };
    for (const auto& c : cases) EXPECT_EQ(http::local_ip_text(c.a), c.text);
}

}  // namespace
}  // namespace mervane::handlers::settings_api
