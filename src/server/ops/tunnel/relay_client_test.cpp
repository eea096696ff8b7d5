// The relay client against a loopback relay that serves wss with a
// throw-away authority: the welcome, every way a connection attempt fails,
// a start that status and stop never wait for, reconnection, bad messages,
// an oversized frame, keep-alive pings, a request that waits beside others
// and the limit of requests in flight.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "ops/tunnel/relay_client.hpp"
#include "ops/tunnel/relay_protocol.hpp"
#include "platform/http/router.hpp"
#include "platform/http/service.hpp"
#include "platform/logging/log.hpp"
#include "tests/support/fake_relay.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/scoped_env.hpp"

namespace mervane::tunnel {
namespace {

using namespace std::chrono_literals;

// Built on first use and then shared by the whole test program, so the certificate a fake relay
// presents and the authority that trusting_options() adds come from the same set.
const test::TestPki& relay_test_pki() {
    static const test::TestPki pki = test::make_test_pki();
    return pki;
}

// GET /ping answers "pong"; GET /hold waits until the test lets it go.
struct RelayTestService {
    // The /hold handler captures this, so the object must stay where it was constructed while its
    // service is in use; the tests keep it as a local variable and never move it.
    RelayTestService() {
        http::Router r;
        r.add("/ping", "GET", [](http::Request&) { return http::plain_text_response(200, "pong"); });
        r.add("/hold", "GET", [this](http::Request&) {
            // Blocks the thread that runs the request. One set_value() on release lets through
            // every request waiting here and any that comes later.
            released.wait();
            return http::plain_text_response(200, "held");
        });
        svc = std::make_unique<http::Service>(std::move(r), http::LayerSlots{});
    }
    // Must be declared before released, which is initialised from it. It can be fulfilled once per
    // object, as a second set_value() throws.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::unique_ptr<http::Service> svc;
};

// Everything but the trusted authority keeps its default, so a test that relies on 16 requests in
// flight or the 25 s ping interval gets it from here.
RelayClientOptions trusting_options() {
    RelayClientOptions o;
    o.extra_trusted_pem = relay_test_pki().ca_pem;
    return o;
}

// The local answer's headers: its own and the cross-origin layer's.
const std::string kPongHeaders = R"([["content-type","text/plain; charset=utf-8"],["access-control-allow-origin","*"],)"
                                 R"(["vary","origin, access-control-request-method, access-control-request-headers"]])";

// A request sent to the public address of the first connection, "t1".
std::string relay_request(const std::string& id, const std::string& uri) {
    // The domain is read at each call, so the host follows a MERVANE_RELAY_DOMAIN that the test
    // has set: with relay.test it is "t1.relay.test". Nothing is escaped, so id and uri must hold
    // no quotes or backslashes.
    return R"({"id":")" + id + R"(","method":"GET","uri":")" + uri + R"(","headers":[["host","t1.)" +
           relay_domain_setting() + R"("]],"body":""})";
}

// Cuts the id out without parsing the JSON. The 6 is the length of "id":" with its quotes, so in
// {"id":"p0", the match is at 1, the value starts at 7, the next quote is at 9 and "p0" comes
// back. The text must contain an id member.
std::string answer_id(const std::string& text) {
    const auto p = text.find("\"id\":\"") + 6;
    return text.substr(p, text.find('"', p) - p);
}

// Stops whatever tunnel a test left running and waits for its supervisor.
struct TunnelCleanup {
    // Declared after the RelayTestService in each test, so it is destroyed first: the tunnel is
    // stopped and its threads get up to 20 s to finish while the service they call still exists.
    // Only then is the engine uninstalled.
    ~TunnelCleanup() {
        close_tunnel();
        wait_relay_supervisors_ended(20s);
        set_tunnel_engine(nullptr);
    }
};

// Each message before the last fails in one way: a binary frame, no tunnel_id, a tunnel_id that is
// a number. The last has the type "error" and is still taken as the welcome, so a text tunnel_id
// decides and not the type.
TEST(RelayClient, TheFirstTextThatIsAWelcomeCounts) {
    test::FakeRelay relay(relay_test_pki(), [](test::FakeRelayConnection& c) {
        c.send_binary("ignored");
        c.send_text("{}");
        c.send_text(R"({"type":"welcome","tunnel_id":7})");
        c.send_text(R"({"type":"error","tunnel_id":"abc"})");
        c.wait_closed(5s);
    });
    test::ScopedEnv url("MERVANE_RELAY_URL", relay.url());
    RelayTestService local;
    auto engine = make_relay_engine(*local.svc, trusting_options());
    auto connection = engine->connect_relay();
    EXPECT_EQ(connection.tunnel_id, "abc");
}

TEST(RelayClient, FailedConnectionAttempts) {
    // Holds the connection for 10 s, far beyond the 300 ms welcome timeout set below, so it is the
    // client that gives up and not the relay.
    test::FakeRelay silent(relay_test_pki(), [](test::FakeRelayConnection& c) { c.wait_closed(10s); });
    // The handler returns at once without a welcome, which the client must report as a close and
    // not as a timeout.
    test::FakeRelay closing(relay_test_pki(), [](test::FakeRelayConnection&) {});
    test::SilentTcpServer no_tls;
    struct Case {
        std::string name;
        std::optional<std::string> url;
        bool trust;
        std::string_view error;
    };
    // Only the two connections that complete the upgrade have messages of their own; whatever goes
    // wrong earlier, from the URL to the TLS handshake, is reported as kRelayUnreachable. The
    // plain ws case uses a port that does listen, so its scheme alone sets it apart.
    const Case cases[] = {
        {"silent after the upgrade", silent.url(), true, kRelayWelcomeTimeout},
        {"closes after the upgrade", closing.url(), true, kRelayClosedBeforeWelcome},
        {"certificate of an unknown authority", silent.url(), false, kRelayUnreachable},
        {"plain ws", "ws://localhost:" + std::to_string(silent.port()) + "/ws/tunnel", true, kRelayUnreachable},
        {"empty", "", true, kRelayUnreachable},
        {"not a URL", "wss://", true, kRelayUnreachable},
        {"hangs in the TLS handshake", "wss://localhost:" + std::to_string(no_tls.port()) + "/ws/tunnel", true,
         kRelayUnreachable},
    };
    RelayTestService local;
    for (const auto& c : cases) {
        // Without the extra authority only the system store is trusted, and the test certificate
        // does not chain to it.
        auto options = c.trust ? trusting_options() : RelayClientOptions{};
        // The silent relay runs into this limit and the server that never answers the TLS
        // handshake into the next one; the defaults would take 10 s and 15 s.
        options.welcome_timeout = 300ms;
        options.connect_timeout = 300ms;
        auto engine = make_relay_engine(*local.svc, options);
        // Set after the engine is made, so the cases also depend on the address being read when
        // connecting rather than when the engine is built.
        test::ScopedEnv url("MERVANE_RELAY_URL", c.url);
        try {
            engine->connect_relay();
            ADD_FAILURE() << c.name << ": connected";
        } catch (const std::exception& e) {
            // c.error is a string_view, so the texts are compared and not the pointers.
            EXPECT_EQ(e.what(), c.error) << c.name;
        }
    }
    // Neither the plain URL nor the untrusted certificate got as far as an upgrade.
    EXPECT_EQ(silent.connections(), 1);
}

TEST(RelayClient, StatusAndStopNeverWaitForAStartThatConnects) {
    test::SilentTcpServer no_tls;
    RelayTestService local;
    auto options = trusting_options();
    // The window in which status and stop must answer. It has to be well above the 100 ms sleep
    // below, or the start could be over before the check that it still waits.
    options.connect_timeout = 3s;
    set_tunnel_engine(make_relay_engine(*local.svc, options));
    TunnelCleanup cleanup;
    test::ScopedEnv url("MERVANE_RELAY_URL", "wss://localhost:" + std::to_string(no_tls.port()) + "/ws/tunnel");
    // Declared last, so on any way out its destructor waits for the start to end before the
    // environment, the tunnel and the service are taken down.
    auto start = std::async(std::launch::async, [] { return open_tunnel(44000); });
    // Gives the other thread time to get into the TLS handshake, which this server never
    // completes.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(tunnel_url(), std::nullopt);
    close_tunnel();
    // Both answered while the start still waits on the relay.
    EXPECT_EQ(start.wait_for(0s), std::future_status::timeout);
    try {
        // Rethrows what open_tunnel threw. The stop in between does not change the reason: the
        // start still ends with the connection error.
        start.get();
        ADD_FAILURE() << "started";
    } catch (const std::exception& e) {
        EXPECT_EQ(e.what(), kRelayUnreachable);
    }
    EXPECT_EQ(tunnel_url(), std::nullopt);
}

// The two starts race from separate threads. Whichever comes first, both must return the same
// address, built from the welcome's "t1" and the relay domain, and the relay must see one
// connection.
TEST(RelayTunnel, TwoStartsOneConnectionThenAStopEndsTheSupervisor) {
    test::LogCapture log(logging::logger("mervane_desktop::server::tunnel"));
    test::FakeRelay relay(relay_test_pki(), [](test::FakeRelayConnection& c) {
        c.send_text(test::relay_welcome("t1"));
        c.wait_closed(20s);
    });
    test::ScopedEnv url("MERVANE_RELAY_URL", relay.url());
    test::ScopedEnv domain("MERVANE_RELAY_DOMAIN", "relay.test");
    RelayTestService local;
    set_tunnel_engine(make_relay_engine(*local.svc, trusting_options()));
    TunnelCleanup cleanup;
    auto a = std::async(std::launch::async, [] { return open_tunnel(44000); });
    auto b = std::async(std::launch::async, [] { return open_tunnel(44000); });
    EXPECT_EQ(a.get(), "https://t1.relay.test");
    EXPECT_EQ(b.get(), "https://t1.relay.test");
    EXPECT_EQ(relay.connections(), 1);
    EXPECT_EQ(tunnel_url(), "https://t1.relay.test");
    close_tunnel();
    EXPECT_EQ(tunnel_url(), std::nullopt);
    // The supervisor logs from its own thread, so its exit is awaited before the log is checked
    // for its last lines.
    ASSERT_TRUE(wait_relay_supervisors_ended(20s));
    EXPECT_TRUE(log.has(spdlog::level::info, "Connecting to relay: " + relay.url()));
    EXPECT_TRUE(log.has(spdlog::level::info, "Tunnel active: https://t1.relay.test"));
    EXPECT_TRUE(log.has(spdlog::level::info, "Tunnel stopped: https://t1.relay.test"));
    EXPECT_TRUE(log.has(spdlog::level::info, "Tunnel shutdown requested"));
    EXPECT_TRUE(log.has(spdlog::level::info, "Tunnel supervisor exited"));
}

TEST(RelayTunnel, BadMessagesGetNoAnswerAnOversizedFrameEndsTheConnection) {
    test::LogCapture log(logging::logger("mervane_desktop::server::tunnel"));
    std::promise<std::vector<std::string>> first_answers;
    test::FakeRelay relay(
        relay_test_pki(), [&, n = std::make_shared<std::atomic<int>>(0)](test::FakeRelayConnection& c) {
            // The handler runs once per connection and k numbers them from 1, giving the tunnels
            // t1, t2 and so on. An atomic cannot be copied, so copies of the handler share the
            // counter through a pointer.
            const int k = ++*n;
            c.send_text(test::relay_welcome("t" + std::to_string(k)));
            if (k == 1) {
                // A well-formed request, wrong only in that it comes as a binary frame.
                c.send_binary(relay_request("binary", "/ping"));
                c.send_text("{}");
                // The body is base64 without its padding; "YQ==" would be the complete form.
                c.send_text(
                    R"({"id":"pad","method":"GET","uri":"/ping","headers":[["host","t1.relay.test"]],"body":"YQ"})");
                // A header entry must be a pair of name and value; this one has three parts.
                c.send_text(R"({"id":"triple","method":"GET","uri":"/ping","headers":[["a","b","c"]],"body":""})");
                // A complete request followed by one more character, so the text as a whole is not
                // valid JSON.
                c.send_text(relay_request("trailing", "/ping") + "x");
                c.send_text(relay_request("ok", "/ping"));
                std::vector<std::string> got;
                // The first answer must belong to "ok", although five bad messages went before it.
                // The second read, after "ok2", would also catch an answer to one of them that
                // came late.
                if (auto a = c.read_text(10s)) got.push_back(*a);
                c.send_text(relay_request("ok2", "/ping"));
                if (auto a = c.read_text(10s)) got.push_back(*a);
                first_answers.set_value(got);
                // 300 MiB is above the default max_message_bytes of 256 MiB, so the announced
                // length alone ends the connection.
                c.send_frame_claiming(300ull * 1024 * 1024);
                c.wait_closed(10s);
            } else {
                c.wait_closed(20s);
            }
        });
    test::ScopedEnv url("MERVANE_RELAY_URL", relay.url());
    test::ScopedEnv domain("MERVANE_RELAY_DOMAIN", "relay.test");
    RelayTestService local;
    auto options = trusting_options();
    struct PauseLog {
        std::mutex m;
        std::vector<int> pauses;
    };
    // Shared with the pause function, which the supervisor calls from its own thread; hence also
    // the mutex, taken again when the test reads the list.
    auto pause_log = std::make_shared<PauseLog>();
    // Records the wait it was asked for and returns at once, so the reconnection costs no real
    // time. Returning the stop state still lets a stop end the supervisor.
    options.pause = [pause_log](std::chrono::seconds d, const StopSignal& stop) {
        std::lock_guard lk(pause_log->m);
        pause_log->pauses.push_back(static_cast<int>(d.count()));
        return stop.raised();
    };
    set_tunnel_engine(make_relay_engine(*local.svc, options));
    TunnelCleanup cleanup;
    EXPECT_EQ(open_tunnel(44000), "https://t1.relay.test");
    auto answers = first_answers.get_future().get();
    EXPECT_EQ(answers, (std::vector<std::string>{
                           R"({"id":"ok","status":200,"headers":)" + kPongHeaders + R"(,"body":"cG9uZw=="})",
                           R"({"id":"ok2","status":200,"headers":)" + kPongHeaders + R"(,"body":"cG9uZw=="})"}));
    ASSERT_TRUE(relay.wait_connections(2, 20s));
    // The relay may count the connection before the client has handled its welcome, so the new
    // address is polled for, up to 200 times 20 ms, or 4 s.
    for (int i = 0; i < 200 && tunnel_url() != "https://t2.relay.test"; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(tunnel_url(), "https://t2.relay.test");
    {
        std::lock_guard lk(pause_log->m);
        // One loss leads to one pause of one second before the attempt that succeeds.
        EXPECT_EQ(pause_log->pauses, std::vector<int>{1});
    }
    EXPECT_TRUE(log.has(spdlog::level::warn, "Relay connection lost"));
    EXPECT_TRUE(log.has(spdlog::level::info, "Tunnel reconnected: https://t2.relay.test"));
}

// A frame header that announces more than the size limit ends the connection
// as it is read, whatever the relay does next (here: nothing, not even the
// closing handshake), and the tunnel serves again after its usual second,
// long before any ping would have found the stall.
TEST(RelayTunnel, AFrameHeaderOverTheLimitEndsTheConnectionAtOnce) {
    test::LogCapture log(logging::logger("mervane_desktop::server::tunnel"));
    std::promise<bool> left;
    std::promise<std::optional<std::string>> served_again;
    test::FakeRelay relay(
        relay_test_pki(), [&, n = std::make_shared<std::atomic<int>>(0)](test::FakeRelayConnection& c) {
            const int k = ++*n;
            c.send_text(test::relay_welcome("t" + std::to_string(k)));
            if (k == 1) {
                c.send_frame_claiming(300ull * 1024 * 1024);
                // Keeps the connection without reading on or closing it, and reports whether the
                // client left within 30 s.
                left.set_value(c.stall_until_gone(30s));
            } else if (k == 2) {
                // Written out because relay_request() always names the host of t1, while this
                // connection is t2.
                c.send_text(
                    R"({"id":"again","method":"GET","uri":"/ping","headers":[["host","t2.relay.test"]],"body":""})");
                served_again.set_value(c.read_text(10s));
                c.wait_closed(20s);
            }
        });
    test::ScopedEnv url("MERVANE_RELAY_URL", relay.url());
    test::ScopedEnv domain("MERVANE_RELAY_DOMAIN", "relay.test");
    RelayTestService local;
    // The program's own ping interval and pause before reconnecting.
    set_tunnel_engine(make_relay_engine(*local.svc, trusting_options()));
    TunnelCleanup cleanup;
    EXPECT_EQ(open_tunnel(44000), "https://t1.relay.test");
    auto left_future = left.get_future();
    auto again_future = served_again.get_future();
    // Five seconds leave room for the real one-second pause and a new connection, yet are far
    // below the 25 s ping interval, so a loss found by pings could not pass here.
    ASSERT_EQ(again_future.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(again_future.get(), R"({"id":"again","status":200,"headers":)" + kPongHeaders + R"(,"body":"cG9uZw=="})");
    EXPECT_TRUE(left_future.get());
    EXPECT_EQ(tunnel_url(), "https://t2.relay.test");
    EXPECT_TRUE(log.has(spdlog::level::warn, "Relay connection lost"));
    // This is the wording for a loss found by silence; 25000 is the default ping interval in
    // milliseconds.
    EXPECT_FALSE(log.has(spdlog::level::warn, "Relay connection lost: nothing received for 25000 ms"));
}

// A relay that stops in the middle of a frame within the limit, one that
// never ends: the session ends within the ping intervals, the status stops
// saying active, and the tunnel reconnects as after any loss.
TEST(RelayTunnel, ARelayThatStallsMidFrameIsLeftAndTheClientReconnects) {
    // 1 MiB is within the 256 MiB limit, so the header is accepted and the client goes on waiting
    // for a payload that never comes.
    for (const std::uint64_t claimed : {1024ull * 1024}) {
        SCOPED_TRACE(claimed);
        test::LogCapture log(logging::logger("mervane_desktop::server::tunnel"));
        std::promise<bool> stalled_then_left;
        // Holds the supervisor in its pause until the test has seen the tunnel without an address.
        // The future is shared because the pause function is kept in a std::function, which needs
        // a copyable callable.
        std::promise<void> reconnect;
        auto reconnect_allowed = reconnect.get_future().share();
        test::FakeRelay relay(relay_test_pki(),
                              [&, n = std::make_shared<std::atomic<int>>(0)](test::FakeRelayConnection& c) {
                                  const int k = ++*n;
                                  c.send_text(test::relay_welcome("t" + std::to_string(k)));
                                  if (k == 1) {
                                      // One answered request proves that the connection was
                                      // serving before it stalls.
                                      c.send_text(relay_request("before", "/ping"));
                                      c.read_text(10s);
                                      c.send_frame_claiming(claimed);
                                      stalled_then_left.set_value(c.stall_until_gone(60s));
                                  } else {
                                      c.wait_closed(20s);
                                  }
                              });
        test::ScopedEnv url("MERVANE_RELAY_URL", relay.url());
        test::ScopedEnv domain("MERVANE_RELAY_DOMAIN", "relay.test");
        RelayTestService local;
        auto options = trusting_options();
        // Short so that the silence is noticed soon; the log line checked below names this same
        // value.
        options.ping_interval = 200ms;
        // The status is read while the link is down, before the reconnect.
        options.pause = [reconnect_allowed](std::chrono::seconds, const StopSignal& stop) {
            reconnect_allowed.wait();
            return stop.raised();
        };
        set_tunnel_engine(make_relay_engine(*local.svc, options));
        TunnelCleanup cleanup;
        EXPECT_EQ(open_tunnel(44000), "https://t1.relay.test");
        EXPECT_TRUE(stalled_then_left.get_future().get());
        // The relay can see the client leave before the status is cleared, so this polls for up to
        // 10 s.
        for (int i = 0; i < 500 && tunnel_url(); ++i) std::this_thread::sleep_for(20ms);
        // Must not become an ASSERT: returning before reconnect is fulfilled would leave the
        // supervisor blocked in its pause while the cleanup waits for it.
        EXPECT_EQ(tunnel_url(), std::nullopt);
        reconnect.set_value();
        ASSERT_TRUE(relay.wait_connections(2, 20s));
        for (int i = 0; i < 500 && tunnel_url() != "https://t2.relay.test"; ++i) std::this_thread::sleep_for(20ms);
        EXPECT_EQ(tunnel_url(), "https://t2.relay.test");
        EXPECT_TRUE(log.has(spdlog::level::warn, "Relay connection lost: nothing received for 200 ms"));
        EXPECT_TRUE(log.has(spdlog::level::info, "Tunnel reconnected: https://t2.relay.test"));
    }
}

// Here the relay closes after one answered request. An orderly close counts as a loss like any
// other: the client logs it, pauses and connects again under the new id.
TEST(RelayTunnel, ACloseFromTheRelayEndsTheConnectionAndTheClientReconnects) {
    test::LogCapture log(logging::logger("mervane_desktop::server::tunnel"));
    test::FakeRelay relay(relay_test_pki(), [n = std::make_shared<std::atomic<int>>(0)](test::FakeRelayConnection& c) {
        const int k = ++*n;
        c.send_text(test::relay_welcome("t" + std::to_string(k)));
        if (k == 1) {
            c.send_text(relay_request("before", "/ping"));
            c.read_text(10s);
            c.close();
        } else {
            c.wait_closed(20s);
        }
    });
    test::ScopedEnv url("MERVANE_RELAY_URL", relay.url());
    test::ScopedEnv domain("MERVANE_RELAY_DOMAIN", "relay.test");
    RelayTestService local;
    auto options = trusting_options();
    // Skips the real wait, so the reconnection follows at once unless the tunnel was stopped.
    options.pause = [](std::chrono::seconds, const StopSignal& stop) { return stop.raised(); };
    set_tunnel_engine(make_relay_engine(*local.svc, options));
    TunnelCleanup cleanup;
    EXPECT_EQ(open_tunnel(44000), "https://t1.relay.test");
    ASSERT_TRUE(relay.wait_connections(2, 20s));
    for (int i = 0; i < 200 && tunnel_url() != "https://t2.relay.test"; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(tunnel_url(), "https://t2.relay.test");
    EXPECT_TRUE(log.has(spdlog::level::warn, "Relay connection lost"));
}

TEST(RelayTunnel, PingsKeepTheConnectionAlive) {
    std::promise<int> pings;
    test::FakeRelay relay(relay_test_pki(), [&](test::FakeRelayConnection& c) {
        c.send_text(test::relay_welcome("t1"));
        // Requests keep flowing while the pings are counted, so a client that pinged only on an
        // idle connection would not reach two. At 100 ms per ping two take about 200 ms, while 100
        // rounds of at least 20 ms allow 2 s or more.
        for (int i = 0; i < 100 && c.pings() < 2; ++i) {
            c.send_text(relay_request("p" + std::to_string(i), "/ping"));
            c.read_text(10s);
            std::this_thread::sleep_for(20ms);
        }
        pings.set_value(c.pings());
        c.wait_closed(20s);
    });
    test::ScopedEnv url("MERVANE_RELAY_URL", relay.url());
    RelayTestService local;
    auto options = trusting_options();
    options.ping_interval = 100ms;
    set_tunnel_engine(make_relay_engine(*local.svc, options));
    TunnelCleanup cleanup;
    open_tunnel(44000);
    EXPECT_GE(pings.get_future().get(), 2);
}

TEST(RelayTunnel, ARequestThatWaitsHoldsUpNoOther) {
    // Declared before the relay because the relay's handler releases it from another thread, so it
    // must outlive the relay.
    RelayTestService local;
    std::promise<std::vector<std::string>> answers;
    test::FakeRelay relay(relay_test_pki(), [&](test::FakeRelayConnection& c) {
        c.send_text(test::relay_welcome("t1"));
        c.send_text(relay_request("held", "/hold"));
        std::vector<std::string> got;
        // Each ping is answered before the next is sent, which fixes the order p0, p1, p2 although
        // requests run side by side. "held" was sent first and can only come last, after the
        // release.
        for (int i = 0; i < 3; ++i) {
            c.send_text(relay_request("p" + std::to_string(i), "/ping"));
            if (auto a = c.read_text(10s)) got.push_back(answer_id(*a));
        }
        local.release.set_value();
        if (auto a = c.read_text(10s)) got.push_back(answer_id(*a));
        answers.set_value(got);
        c.wait_closed(20s);
    });
    test::ScopedEnv url("MERVANE_RELAY_URL", relay.url());
    set_tunnel_engine(make_relay_engine(*local.svc, trusting_options()));
    TunnelCleanup cleanup;
    open_tunnel(44000);
    EXPECT_EQ(answers.get_future().get(), (std::vector<std::string>{"p0", "p1", "p2", "held"}));
}

// A relay that keeps sixteen requests out, sending the next one as soon as an
// answer is in, is never told the tunnel is busy: an answer gives up its
// place before the relay can have read it.
TEST(RelayTunnel, SixteenKeptInFlightNeverAnswer503) {
    RelayTestService local;
    std::promise<std::vector<std::string>> refused;
    test::FakeRelay relay(relay_test_pki(), [&](test::FakeRelayConnection& c) {
        c.send_text(test::relay_welcome("t1"));
        int sent = 0;
        // Fills all sixteen places, the default max_in_flight, before the first answer is read.
        for (; sent < 16; ++sent) c.send_text(relay_request("q" + std::to_string(sent), "/ping"));
        std::vector<std::string> got;
        // 400 requests in all: the 16 above and 384 sent one per answer. After that the last 16
        // answers are read with nothing new sent, so the loop ends with none outstanding.
        for (int answered = 0; answered < 400; ++answered) {
            auto a = c.read_text(10s);
            if (!a) {
                got.push_back("no answer");
                break;
            }
            // Keeps the whole text of any answer that is not a 200, so a failure shows what came
            // instead; the expected result is an empty list.
            if (a->find("\"status\":200") == std::string::npos) got.push_back(*a);
            if (sent < 400) c.send_text(relay_request("q" + std::to_string(sent++), "/ping"));
        }
        refused.set_value(got);
        c.wait_closed(20s);
    });
    test::ScopedEnv url("MERVANE_RELAY_URL", relay.url());
    set_tunnel_engine(make_relay_engine(*local.svc, trusting_options()));
    TunnelCleanup cleanup;
    open_tunnel(44000);
    EXPECT_EQ(refused.get_future().get(), std::vector<std::string>{});
}

TEST(RelayTunnel, RequestsBeyondSixteenInFlightAnswer503) {
    RelayTestService local;
    std::promise<std::vector<std::string>> answers;
    test::FakeRelay relay(relay_test_pki(), [&](test::FakeRelayConnection& c) {
        c.send_text(test::relay_welcome("t1"));
        // h0 to h15 take the sixteen places and stay there, since /hold does not return before the
        // release. h16 finds none free.
        for (int i = 0; i < 17; ++i) c.send_text(relay_request("h" + std::to_string(i), "/hold"));
        std::vector<std::string> got;
        // Read before the release, when only the refusal can have been answered.
        if (auto a = c.read_text(10s)) got.push_back(*a);
        local.release.set_value();
        // The 12 characters are "status": with its quotes and colon, 9, plus the three digits, so
        // an entry reads h3 "status":200.
        for (int i = 0; i < 16; ++i)
            if (auto a = c.read_text(10s)) got.push_back(answer_id(*a) + " " + a->substr(a->find("\"status\":"), 12));
        answers.set_value(got);
        c.wait_closed(20s);
    });
    test::ScopedEnv url("MERVANE_RELAY_URL", relay.url());
    set_tunnel_engine(make_relay_engine(*local.svc, trusting_options()));
    TunnelCleanup cleanup;
    open_tunnel(44000);
    auto got = answers.get_future().get();
    // An ASSERT, because the lines below use the first element and the range after it.
    ASSERT_EQ(got.size(), 17u);
    // The refusal carries only a content type and none of the cross-origin headers that an answer
    // from the service has.
    EXPECT_EQ(got[0], R"({"id":"h16","status":503,"headers":[["content-type","text/plain; charset=utf-8"]],"body":")" +
                          base64_encode("Máy chủ đang bận, vui lòng thử lại sau") + "\"}");
    std::vector<std::string> rest(got.begin() + 1, got.end());
    // The sixteen released requests finish in no fixed order. Both lists are sorted as text, which
    // puts h10 before h2 in each, so they still compare equal.
    std::sort(rest.begin(), rest.end());
    std::vector<std::string> want;
    for (int i = 0; i < 16; ++i) want.push_back("h" + std::to_string(i) + " \"status\":200");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(rest, want);
}

}  // namespace
}  // namespace mervane::tunnel
