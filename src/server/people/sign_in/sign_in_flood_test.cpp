// A sign-in flood through a real listener over the whole service: wrong
// passwords from many LAN addresses at once leave the owner signing in, from
// another address and at the desktop window.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "auth/hash_gate.hpp"
#include "auth/login_throttle.hpp"
#include "platform/http/listener.hpp"
#include "tests/support/api_fixture.hpp"

namespace mervane::handlers::auth_api {
namespace {

const std::string kFloodWindowKey = "flood-test-window-key";

// One request on a connection of its own from the loopback address `source`
// (all of 127/8 reaches the listener); what came back before the server
// closed it or five seconds were up.
std::string flood_exchange(const char* source, uint16_t port, const std::string& bytes) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return "no connection";
    }
    std::string_view rest = bytes;
    while (!rest.empty()) {
        auto w = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (w <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(w));
    }
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buf[4096];
        auto n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return got;
}

// Sign-ins through the whole service, from LAN addresses: the test's
// loopback sources 127.0.4.x and 127.0.5.x count as 10.0.4.x and
// 192.168.5.x (the listener's test seam), 127.0.0.1 stays this PC.
class SignInFlood : public ::testing::Test {
protected:
    void SetUp() override {
        api_.add_user("u-owner", "chu", std::nullopt, "matkhau1", "owner");
        http::ListenerOptions opt;
        opt.address = "127.0.0.1";
        opt.port = 0;
        opt.window_key = kFloodWindowKey;
        opt.peer_address = [](const std::string& peer) {
            if (peer.starts_with("127.0.4.")) return "10.0.4." + peer.substr(8);
            if (peer.starts_with("127.0.5.")) return "192.168.5." + peer.substr(8);
            return peer;
        };
        listener_ = std::make_unique<http::Listener>(*api_.svc, opt);
        listener_->start();
        port_ = listener_->port();
    }
    void TearDown() override { listener_->stop(); }

    static std::string login(const std::string& name, const std::string& password, const std::string& extra = {}) {
        const std::string body = R"({"username":")" + name + R"(","password":")" + password + R"("})";
        return "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\nConnection: close\r\n" + extra + "\r\n" + body;
    }

    test::ApiFixture api_{"sign_in_flood"};
    std::unique_ptr<http::Listener> listener_;
    uint16_t port_ = 0;
};

// Three wrong sign-ins always in flight from each of 40 LAN addresses (a new
// name each time, and the address's failures forgotten before each, so no
// lock stops them) keep every hashing place and seat taken. Once every
// flooding address is past its first few, a correct sign-in from an address
// with none under way is answered each time, round after round: from a new
// address, from one address again and again, from a browser on this PC (after
// other programs there signed in often), and from the window.
TEST_F(SignInFlood, AWrongPasswordFloodFromManyAddressesLeavesTheOwnerSigningIn) {
    constexpr int kAddresses = 40;
    // Other programs on this PC have signed in often lately: the browser's
    // turn must not be weighed by them.
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(flood_exchange("127.0.0.1", port_, login("may" + std::to_string(i), "sai-mat-khau"))
                        .starts_with("HTTP/1.1 401 "));
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::vector<std::thread> flood;
    for (int a = 1; a <= kAddresses; ++a)
        for (int j = 0; j < 3; ++j)
            flood.emplace_back([&, a, j] {
                const std::string from = "127.0.4." + std::to_string(a);
                const std::string counted_as = "10.0.4." + std::to_string(a);
                for (int n = 0; !stop.load(); ++n) {
                    auth::login_attempts().put(auth::throttle_address_key(counted_as), {});
                    flood_exchange(from.c_str(), port_,
                                   login("k" + std::to_string(a) + "_" + std::to_string(j) + "_" + std::to_string(n),
                                         "sai-mat-khau"));
                    ++answered;
                }
            });
    auto& gate = auth::password_hashing();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while ((answered.load() < kAddresses * 3 * 4 || gate.waiting() < 5) && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_EQ(gate.waiting(), 5u);
    struct Case {
        std::string from, extra;
    };
    std::vector<Case> cases;
    for (int i = 1; i <= 15; ++i) {
        cases.push_back({"127.0.5." + std::to_string(i), ""});
        cases.push_back({"127.0.0.1", "X-Mervane-Window: " + kFloodWindowKey + "\r\n"});
        // A browser on this PC, without the window's key, and one LAN address again and again.
        cases.push_back({"127.0.0.1", ""});
        cases.push_back({"127.0.5.200", ""});
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.from + (c.extra.empty() ? "" : " (window)") + ", round " + std::to_string(i / 4 + 1));
        const std::string got = flood_exchange(c.from.c_str(), port_, login("chu", "matkhau1", c.extra));
        EXPECT_TRUE(got.starts_with("HTTP/1.1 200 ")) << got;
        EXPECT_NE(got.find("\"access_token\""), std::string::npos) << got;
    }
    stop = true;
    for (auto& t : flood) t.join();
}

}  // namespace
}  // namespace mervane::handlers::auth_api
