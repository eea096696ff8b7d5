// Mutated and random requests against a real listener with the real route
// table: every answer is a well-formed HTTP response below 500 (or a closed
// connection), and the server keeps serving. Deterministic seed, bounded count.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <regex>

#include "app/router.hpp"
#include "platform/http/listener.hpp"
#include "tests/support/http_client.hpp"

namespace mervane::app {
namespace {

using namespace mervane::http;

// Sends the bytes, half-closes, and returns everything the server sent back.
std::string exchange_and_close(uint16_t port, const std::string& bytes) {
    int fd = test::connect_loopback(port);
    if (fd < 0) return "connect failed";
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    std::string got;
    char buf[8192];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 3000) <= 0) break;
        auto n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return got;
}

std::string mutate(std::string s, std::mt19937& rng) {
    std::uniform_int_distribution<int> op(0, 5), byte(0, 255);
    int rounds = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < rounds && !s.empty(); ++i) {
        size_t pos = rng() % s.size();
        switch (op(rng)) {
            case 0: s[pos] = static_cast<char>(byte(rng)); break;
            case 1: s.insert(pos, 1, static_cast<char>(byte(rng))); break;
            case 2: s.erase(pos, 1 + rng() % 8); break;
            case 3: s.resize(pos); break;
            case 4: s.insert(pos, std::string(1 + rng() % 300, "%{[\"\\\x00\xff:/?"[rng() % 11])); break;
            case 5: s.insert(pos, s.substr(pos, 1 + rng() % 40)); break;
        }
    }
    return s;
}

TEST(ListenerFuzz, MutatedRequestsNeverCrashOrFailTheServer) {
    auto svc = app::build_router(state::AppState{}, app::all_handlers());
    http::ListenerOptions opt;
    opt.address = "127.0.0.1";
    opt.port = 0;
    opt.threads = 2;
    opt.header_timeout = std::chrono::seconds(2);
    opt.body_grace = std::chrono::seconds(2);
    http::Listener listener(*svc, opt);
    listener.start();

    const std::vector<std::string> seeds = {
        "GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n",
        "POST /api/customers HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: "
        "13\r\n\r\n{\"code\":\"K1\"}",
        "PUT /api/products/01ABC?x=%41 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n",
        "OPTIONS /api/sales/1 HTTP/1.1\r\nOrigin: http://a\r\n\r\n",
        "HEAD /assets/index.js HTTP/1.0\r\n\r\n",
        "GET /api/products/images/%E1%BB%87.png HTTP/1.1\r\nHost: x\r\nConnection: keep-alive\r\n\r\nGET / "
        "HTTP/1.1\r\n\r\n",
    };
    std::mt19937 rng(20261215);
    const std::regex status_line(R"(^HTTP/1\.1 (\d{3}) )");
    for (int i = 0; i < 400; ++i) {
        std::string bytes = i % 10 == 9 ? std::string(1 + rng() % 200, static_cast<char>(rng()))
                                        : mutate(seeds[rng() % seeds.size()], rng);
        std::string got = exchange_and_close(listener.port(), bytes);
        if (got.empty()) continue;  // closed without an answer (e.g. incomplete head)
        std::smatch m;
        ASSERT_TRUE(std::regex_search(got, m, status_line)) << "case " << i << ": " << got.substr(0, 80);
        int status = std::stoi(m[1]);
        // 501 is the scaffold of routes whose resource is not built yet.
        EXPECT_TRUE(status < 500 || status == 501) << "case " << i << ": " << got.substr(0, 200);
        // Every answer in the stream is framed by its content-length.
        EXPECT_NE(got.find("content-length: "), std::string::npos) << "case " << i;
    }
    auto after = test::raw_exchange(listener.port(), "GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].status, 200);
}

}  // namespace
}  // namespace mervane::app
