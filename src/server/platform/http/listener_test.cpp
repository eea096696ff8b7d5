// The socket side: framing, limits, timeouts and malformed requests, through a
// real listener on a loopback port.
#include "platform/http/listener.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <filesystem>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/core/app_error.hpp"
#include "platform/http/extract.hpp"
#include "platform/http/service.hpp"
#include "platform/logging/log.hpp"
#include "tests/support/api_fixture.hpp"
#include "tests/support/http_client.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/pg_fixture.hpp"
#include "tests/support/scoped_env.hpp"

namespace mervane::http {
namespace {

std::unique_ptr<Service> echo_service() {
    Router r;
    r.add(
        "/api/echo", "POST", [](Request& req) { return plain_text_response(200, std::string(body_bytes(req))); }, 16);
    r.add("/api/n/:id", "GET", [](Request& req) { return plain_text_response(200, std::string(req.param("id"))); });
    r.set_fallback([](Request&) { return plain_text_response(404, "none"); });
    return std::make_unique<Service>(std::move(r), LayerSlots{});
}

class ListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ListenerOptions opt;
        opt.address = "127.0.0.1";
        opt.port = 0;
        opt.threads = 1;  // one thread: a stalled client must not hold it
        opt.header_limit = 4096;
        opt.header_timeout = std::chrono::seconds(1);
        opt.body_grace = std::chrono::seconds(1);
        opt.idle_timeout = std::chrono::seconds(1);
        listener = std::make_unique<Listener>(*svc, opt);
        listener->start();
        port = listener->port();
    }
    std::unique_ptr<Service> svc = echo_service();
    std::unique_ptr<Listener> listener;
    uint16_t port = 0;
};

TEST_F(ListenerTest, KeepAliveAndPipelinedRequestsAnswerInOrder) {
    auto s = test::raw_session(port,
                               "GET /api/n/1 HTTP/1.1\r\nHost: x\r\n\r\n"
                               "POST /api/echo HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc"
                               "GET /api/n/%C3%A0 HTTP/1.1\r\nHost: x\r\n\r\n",
                               3);
    ASSERT_EQ(s.responses.size(), 3u);
    EXPECT_EQ(s.responses[0].body, "1");
    EXPECT_EQ(s.responses[1].body, "abc");
    EXPECT_EQ(s.responses[2].body, "à");
    EXPECT_FALSE(s.closed_by_server);
}

TEST_F(ListenerTest, HeadSendsLengthWithoutBody) {
    auto s = test::raw_session(
        port, "HEAD /api/n/12345 HTTP/1.1\r\nHost: x\r\n\r\nGET /api/n/2 HTTP/1.1\r\nHost: x\r\n\r\n", 2, 5000, 1);
    ASSERT_EQ(s.responses.size(), 2u);
    EXPECT_EQ(s.responses[0].status, 200);
    EXPECT_EQ(s.responses[0].header("content-length"), "5");
    EXPECT_EQ(s.responses[0].body, "");
    EXPECT_EQ(s.responses[1].body, "2");  // the next response starts right after the head
}

TEST_F(ListenerTest, OversizedBodiesAre413AndCloseTheConnection) {
    for (const auto& bytes :
         {std::string("POST /api/echo HTTP/1.1\r\nHost: x\r\nContent-Length: 17\r\n\r\n") + std::string(17, 'a'),
          std::string("POST /api/echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "10\r\n0123456789abcdef\r\n2\r\nxy\r\n0\r\n\r\n")}) {
        auto s = test::raw_session(port, bytes, 1);
        ASSERT_EQ(s.responses.size(), 1u);
        EXPECT_EQ(s.responses[0].status, 413);
        EXPECT_EQ(s.responses[0].body, "Failed to buffer the request body: length limit exceeded");
        EXPECT_TRUE(s.closed_by_server);
    }
    auto ok = test::raw_session(
        port, "POST /api/echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 1);
    ASSERT_EQ(ok.responses.size(), 1u);
    EXPECT_EQ(ok.responses[0].body, "abc");
}

TEST_F(ListenerTest, MalformedRequestsGetACleanRefusal) {
    struct Case {
        std::string bytes;
        int status;
    };
    std::vector<Case> cases = {
        {"GARBAGE\r\n\r\n", 400},
        {"GET /x HTTP/9.9\r\n\r\n", 400},
        {"GET /x HTTP/1.1\r\nBad Header\r\n\r\n", 400},
        {"GET /x HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(5000, 'a') + "\r\n\r\n", 431},
        {"POST /api/echo HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n", 400},
        {"POST /api/echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 40));
        auto s = test::raw_session(port, c.bytes, 1);
        ASSERT_EQ(s.responses.size(), 1u);
        EXPECT_EQ(s.responses[0].status, c.status);
        EXPECT_TRUE(s.closed_by_server);
    }
    // Still serving.
    EXPECT_EQ(test::raw_exchange(port, "GET /api/n/ok HTTP/1.1\r\nHost: x\r\n\r\n").at(0).body, "ok");
}

TEST_F(ListenerTest, ExpectContinueThenBody) {
    auto s = test::raw_session(
        port, "POST /api/echo HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\nhi", 1);
    ASSERT_EQ(s.responses.size(), 1u);
    EXPECT_EQ(s.responses[0].body, "hi");
}

TEST_F(ListenerTest, AStalledClientHoldsNoWorkerAndIsTimedOut) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::string partial = "POST /api/echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nab";
    ::send(fd, partial.data(), partial.size(), MSG_NOSIGNAL);
    // With the only worker free, another client is served at once.
    EXPECT_EQ(test::raw_exchange(port, "GET /api/n/7 HTTP/1.1\r\nHost: x\r\n\r\n").at(0).body, "7");
    // The stalled body runs into the body timeout and the connection closes.
    std::string got;
    char buf[512];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(n));
    ::close(fd);
    EXPECT_EQ(got, "");
}

TEST_F(ListenerTest, IdleKeepAliveConnectionsAreClosed) {
    auto s = test::raw_session(port, "GET /api/n/1 HTTP/1.1\r\nHost: x\r\n\r\n", 2, 4000);
    EXPECT_EQ(s.responses.size(), 1u);
    EXPECT_TRUE(s.closed_by_server);
}

TEST_F(ListenerTest, Http10WithoutKeepAliveCloses) {
    auto s = test::raw_session(port, "GET /api/n/1 HTTP/1.0\r\n\r\n", 1);
    ASSERT_EQ(s.responses.size(), 1u);
    EXPECT_TRUE(s.closed_by_server);
}

// A service whose routes all ask for a right: the layer lets through only a
// request carrying one of the test's tokens ("good", "good2"), and names its
// account, as the real permission layer would. Health asks for nothing.
struct GuardedService {
    std::atomic<int> handler_runs{0};
    std::atomic<std::size_t> largest_body{0};
    std::unique_ptr<Service> svc;
    GuardedService() {
        Router r;
        r.add(
            "/api/upload", "POST",
            [this](Request& req) {
                ++handler_runs;
                largest_body = std::max(largest_body.load(), req.body.size());
                return plain_text_response(200, std::to_string(req.body.size()));
            },
            std::size_t{201} * 1024 * 1024);
        r.add("/api/health", "GET", [](Request&) { return plain_text_response(200, "up"); });
        r.add("/api/auth/login", "POST", [](Request&) { return plain_text_response(200, "in"); });
        r.set_fallback([](Request&) { return plain_text_response(404, "none"); });
        LayerSlots slots;
        slots.permission = [](Request& req, const Next& next) {
            if (req.path == "/api/health" || req.path == "/api/auth/login") return next(req);
            auto token = req.header("authorization");
            if (token != "Bearer good" && token != "Bearer good2")
                throw core::AppError::unauthorized("Thiếu token đăng nhập");
            req.active_user_id = std::string(token->substr(7));
            return next(req);
        };
        svc = std::make_unique<Service>(std::move(r), std::move(slots));
    }
};

void send_all_for_test(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        auto w = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (w <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(w));
    }
}

// Reads until the server closes or the time is up; returns what arrived.
std::string read_until_closed_for_test(int fd, int timeout_ms) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buf[4096];
        auto n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

class GuardedListenerTest : public ::testing::Test {
protected:
    void start(std::size_t max_connections = 512, std::size_t max_large_bodies = 4,
               const std::function<void(ListenerOptions&)>& more = {}) {
        ListenerOptions opt;
        opt.address = "127.0.0.1";
        opt.port = 0;
        opt.threads = 2;
        opt.body_grace = std::chrono::seconds(20);
        opt.max_connections = max_connections;
        opt.reserved_connections = 0;
        opt.max_large_bodies = max_large_bodies;
        if (more) more(opt);
        listener = std::make_unique<Listener>(*guarded.svc, opt);
        listener->start();
        port = listener->port();
    }
    GuardedService guarded;
    std::unique_ptr<Listener> listener;
    uint16_t port = 0;
};

TEST_F(GuardedListenerTest, AnAnonymousUploadIsRefusedBeforeItsBodyIsRead) {
    start();
    constexpr std::size_t kBody = std::size_t{100} * 1024 * 1024;
    int fd = test::connect_loopback(port);
    ASSERT_GE(fd, 0);
    send_all_for_test(fd, "POST /api/upload HTTP/1.1\r\nHost: x\r\nContent-Type: application/octet-stream\r\n"
                          "Content-Length: " +
                              std::to_string(kBody) + "\r\n\r\n");
    // The client goes on sending the whole body, as a browser would; what the
    // server accepts is bounded by the socket buffers and the short drain.
    std::atomic<std::size_t> sent{0};
    std::thread sender([&] {
        std::string chunk(64 * 1024, 'z');
        while (sent < kBody) {
            auto w = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
            if (w <= 0) return;
            sent += static_cast<std::size_t>(w);
        }
    });
    std::string got = read_until_closed_for_test(fd, 15000);
    sender.join();
    ::close(fd);
    EXPECT_TRUE(got.starts_with("HTTP/1.1 401 ")) << got.substr(0, 200);
    EXPECT_NE(got.find("Thiếu token đăng nhập"), std::string::npos) << got;
    EXPECT_NE(got.find("connection: close"), std::string::npos);
    EXPECT_NE(got.find("access-control-allow-origin: *"), std::string::npos);
    EXPECT_LT(sent.load(), kBody / 4);
    EXPECT_EQ(guarded.handler_runs.load(), 0);
}

TEST_F(GuardedListenerTest, ASignedInUploadIsReadWholeAndTheCheckIsNotRepeated) {
    start();
    std::string body(3 * 1024 * 1024, 'q');
    auto s =
        test::raw_session(port,
                          "POST /api/upload HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer good\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body,
                          1, 10000);
    ASSERT_EQ(s.responses.size(), 1u);
    EXPECT_EQ(s.responses[0].status, 200);
    EXPECT_EQ(s.responses[0].body, std::to_string(body.size()));
}

TEST_F(GuardedListenerTest, LargeBodiesBeyondTheBoundAreAnswered503) {
    start(512, 1);
    // One large body is being received...
    int first = test::connect_loopback(port);
    ASSERT_GE(first, 0);
    std::string head = "POST /api/upload HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer good\r\nContent-Length: " +
                       std::to_string(2 * 1024 * 1024) + "\r\n\r\n";
    send_all_for_test(first, head + std::string(1000, 'a'));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // ...so a second one (of another user) is refused without being read,
    // and small ones go on.
    std::string other_head = head;
    other_head.replace(other_head.find("Bearer good"), 11, "Bearer good2");
    auto busy = test::raw_session(port, other_head + std::string(1000, 'b'), 1);
    ASSERT_EQ(busy.responses.size(), 1u);
    EXPECT_EQ(busy.responses[0].status, 503);
    EXPECT_EQ(busy.responses[0].body, "Máy chủ đang nhận nhiều tệp lớn cùng lúc. Vui lòng thử lại sau ít phút.");
    EXPECT_TRUE(busy.closed_by_server);
    auto small = test::raw_session(port,
                                   "POST /api/upload HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer good\r\n"
                                   "Content-Length: 5\r\n\r\nhello",
                                   1);
    ASSERT_EQ(small.responses.size(), 1u);
    EXPECT_EQ(small.responses[0].body, "5");
    // Once the first body is in and answered, its slot is free again.
    send_all_for_test(first, std::string(2 * 1024 * 1024 - 1000, 'a'));
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.find(std::to_string(2 * 1024 * 1024)) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd p{first, POLLIN, 0};
        if (::poll(&p, 1, 500) <= 0) continue;
        char buf[1024];
        auto n = ::recv(first, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    ::close(first);
    EXPECT_TRUE(got.starts_with("HTTP/1.1 200 ")) << got;
    auto again = test::raw_session(port, head + std::string(2 * 1024 * 1024, 'c'), 1, 10000);
    ASSERT_EQ(again.responses.size(), 1u);
    EXPECT_EQ(again.responses[0].status, 200);
}

TEST_F(GuardedListenerTest, ConnectionsBeyondTheBoundAreClosedAndServingGoesOn) {
    start(2);
    int a = test::connect_loopback(port), b = test::connect_loopback(port);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int c = test::connect_loopback(port);
    ASSERT_GE(c, 0);
    // The third is closed at once, unanswered (not left waiting).
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(read_until_closed_for_test(c, 5000), "");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
    ::close(c);
    ::close(a);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto s = test::raw_session(port,
                               "POST /api/upload HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer good\r\n"
                               "Content-Length: 2\r\n\r\nok",
                               1);
    ASSERT_EQ(s.responses.size(), 1u);
    EXPECT_EQ(s.responses[0].body, "2");
    ::close(b);
}

// A connection from a given loopback address (all of 127/8 reaches the
// listener), or -1.
int connect_from(const char* source, uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        ::close(fd);
        return -1;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One request on a connection of its own from `source`; what came back
// before the server closed it or the time was up.
std::string exchange_from(const char* source, uint16_t port, const std::string& bytes) {
    int fd = connect_from(source, port);
    if (fd < 0) return "no connection";
    send_all_for_test(fd, bytes);
    std::string got = read_until_closed_for_test(fd, 5000);
    ::close(fd);
    return got;
}

const std::string kHealthClose = "GET /api/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";

// One address holding its share of connections at work (each in the middle of
// its first head) is answered 429 on the next one and nobody else notices; a
// connection given back makes room again.
TEST_F(GuardedListenerTest, ConnectionsBeyondAnAddressShareAreAnswered429AndClosed) {
    start(512, 4, [](ListenerOptions& o) { o.max_per_address = 3; });
    std::vector<int> held;
    for (int i = 0; i < 3; ++i) held.push_back(connect_from("127.0.0.7", port));
    for (int fd : held) ASSERT_GE(fd, 0);
    for (int fd : held) send_all_for_test(fd, "GET /api/health HTTP/1.1\r\n");
    // Connections are taken in the order they came: once a later one from
    // elsewhere is answered, the three are in.
    EXPECT_TRUE(exchange_from("127.0.0.8", port, kHealthClose).ends_with("up"));
    std::string over = exchange_from("127.0.0.7", port, kHealthClose);
    EXPECT_TRUE(over.starts_with("HTTP/1.1 429 ")) << over;
    EXPECT_TRUE(over.ends_with(
        "\r\n\r\n" +
        test::error_body(
            "Máy này đang mở quá nhiều kết nối tới máy chủ. Vui lòng đóng bớt cửa sổ hoặc thử lại sau ít phút.")))
        << over;
    EXPECT_NE(over.find("connection: close"), std::string::npos);
    EXPECT_TRUE(exchange_from("127.0.0.8", port, kHealthClose).ends_with("up"));
    ::close(held.back());
    held.pop_back();
    // The server notices the close when it next reads that socket.
    std::string again;
    for (int i = 0; i < 50 && !again.ends_with("up"); ++i) {
        again = exchange_from("127.0.0.7", port, kHealthClose);
        if (!again.ends_with("up")) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(again.ends_with("up")) << again;
    for (int fd : held) ::close(fd);
}

// An address whose share is held by keep-alives idle between requests (every
// program on this PC shares one address, the window among them) is not shut
// out by them: its newcomer is served, in place of its own connection idle the
// longest; the others go on serving.
TEST_F(GuardedListenerTest, AnAddressAtItsShareGivesUpItsOwnOldestIdleKeepAlive) {
    start(512, 4, [](ListenerOptions& o) { o.max_per_address = 3; });
    const std::string health = "GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n";
    std::vector<int> held;
    for (int i = 0; i < 3; ++i) {
        int fd = connect_from("127.0.0.7", port);
        ASSERT_GE(fd, 0);
        send_all_for_test(fd, health);
        char buf[512];
        ASSERT_GT(::recv(fd, buf, sizeof buf, 0), 0) << i;
        held.push_back(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(exchange_from("127.0.0.7", port, kHealthClose).ends_with("up"));
    char buf[512];
    pollfd first{held.front(), POLLIN, 0};
    ASSERT_EQ(::poll(&first, 1, 2000), 1);
    EXPECT_EQ(::recv(held.front(), buf, sizeof buf, 0), 0);
    send_all_for_test(held.back(), health);
    auto n = ::recv(held.back(), buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    EXPECT_TRUE(std::string(buf, static_cast<std::size_t>(n)).ends_with("up"));
    for (int fd : held) ::close(fd);
}

// With only the reserve left, a new connection may still check health and
// sign in; anything else is refused on it.
TEST_F(GuardedListenerTest, TheLastConnectionsAreKeptForHealthAndSignIn) {
    start(6, 4, [](ListenerOptions& o) {
        o.reserved_connections = 3;
        o.serves_in_reserve = [](const Request& head) {
            const std::string_view method = head.method, path = head.path;
            return (method == "GET" && path == "/api/health") || (method == "POST" && path == "/api/auth/login");
        };
    });
    // Connections busy with their first request (not idle between two,
    // which would give their places back).
    std::vector<int> held;
    for (int i = 0; i < 3; ++i) held.push_back(connect_from("127.0.0.9", port));
    for (int fd : held) ASSERT_GE(fd, 0);
    for (int fd : held) send_all_for_test(fd, "GET /api/health HTTP/1.1\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    struct Case {
        const char* what;
        std::string bytes;
        std::string starts, ends;
    };
    const Case cases[] = {
        {"health", kHealthClose, "HTTP/1.1 200 ", "up"},
        {"sign-in", "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}",
         "HTTP/1.1 200 ", "in"},
        {"an upload",
         "POST /api/upload HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer good\r\nContent-Length: 2\r\n\r\nok",
         "HTTP/1.1 503 ", test::error_body("Máy chủ đang có quá nhiều kết nối. Vui lòng thử lại sau ít phút.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string got = exchange_from("127.0.0.10", port, c.bytes);
        EXPECT_TRUE(got.starts_with(c.starts)) << got;
        EXPECT_TRUE(got.ends_with(c.ends)) << got;
    }
    for (int fd : held) ::close(fd);
}

// A reserved place serves the one request its head showed and then closes,
// so that a keep-alive never keeps the reserve from the next sign-in.
TEST_F(GuardedListenerTest, AReservedPlaceServesOneRequestAndIsGivenBack) {
    start(4, 4, [](ListenerOptions& o) {
        o.reserved_connections = 2;
        o.serves_in_reserve = [](const Request& head) {
            const std::string_view method = head.method, path = head.path;
            return method == "GET" && path == "/api/health";
        };
    });
    std::vector<int> held;
    for (int i = 0; i < 2; ++i) held.push_back(connect_from("127.0.0.11", port));
    for (int fd : held) ASSERT_GE(fd, 0);
    for (int fd : held) send_all_for_test(fd, "GET /api/health HTTP/1.1\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto t0 = std::chrono::steady_clock::now();
        std::string got = exchange_from("127.0.0.12", port, "GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_TRUE(got.starts_with("HTTP/1.1 200 ")) << got;
        EXPECT_NE(got.find("connection: close"), std::string::npos) << got;
        EXPECT_TRUE(got.ends_with("up")) << got;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));  // closed, not timed out
    }
    for (int fd : held) ::close(fd);
}

// Many addresses holding keep-alive connections up to the limit shut nobody
// out: near the limit the connections idle the longest are closed, and a
// newcomer is served in full (not just from the reserve); the most recent
// keep-alives go on serving.
TEST_F(GuardedListenerTest, IdleKeepAlivesOfManyAddressesMakeRoomOldestFirst) {
    start(12, 4, [](ListenerOptions& o) {
        o.reserved_connections = 3;
        o.max_per_address = 4;
        o.serves_in_reserve = [](const Request& head) {
            const std::string_view method = head.method, path = head.path;
            return method == "GET" && path == "/api/health";
        };
    });
    const std::string health = "GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n";
    std::vector<int> held;
    for (const char* from : {"127.0.0.21", "127.0.0.22", "127.0.0.23", "127.0.0.24"})
        for (int i = 0; i < 4; ++i) {
            int fd = connect_from(from, port);
            ASSERT_GE(fd, 0);
            send_all_for_test(fd, health);
            char buf[512];
            ASSERT_GT(::recv(fd, buf, sizeof buf, 0), 0) << from << " #" << i;
            held.push_back(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    std::string got = exchange_from("127.0.0.1", port,
                                    "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n"
                                    "Connection: close\r\n\r\n{}");
    EXPECT_TRUE(got.starts_with("HTTP/1.1 200 ")) << got;
    EXPECT_TRUE(got.ends_with("in")) << got;
    // The first connections were closed to make room, the last still serve.
    char buf[512];
    pollfd first{held.front(), POLLIN, 0};
    ASSERT_EQ(::poll(&first, 1, 2000), 1);
    EXPECT_EQ(::recv(held.front(), buf, sizeof buf, 0), 0);
    send_all_for_test(held.back(), health);
    auto n = ::recv(held.back(), buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    EXPECT_TRUE(std::string(buf, static_cast<std::size_t>(n)).ends_with("up"));
    for (int fd : held) ::close(fd);
}

const std::string kWindowKey = "k3y-of-this-run";

std::string health_with(const std::string& extra_headers) {
    return "GET /api/health HTTP/1.1\r\nHost: x\r\n" + extra_headers + "Connection: close\r\n\r\n";
}

// Connections from `source` that send nothing, each accepted before the next
// is opened (a later request from elsewhere is answered only after them).
std::vector<int> silent_connections(const char* source, int count, uint16_t port) {
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) fds.push_back(connect_from(source, port));
    return fds;
}

// Whether the server has closed `fd` (a read ends at once, with nothing).
bool closed_by_server(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) != 1) return false;
    char c;
    return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

// Silent sockets from many addresses up to the limit shut nobody out: the
// oldest of them make room, the window and another address are answered in
// full (an upload too, not only what the reserve serves), and the latest
// silent sockets keep their places.
TEST_F(GuardedListenerTest, SilentConnectionsUpToTheLimitMakeRoomOldestFirst) {
    start(24, 4, [](ListenerOptions& o) {
        o.reserved_connections = 4;
        o.max_per_address = 8;
        // Only making room closes a silent socket here, never a deadline.
        o.header_timeout = o.pressed_header_timeout = std::chrono::seconds(120);
        o.head_grace = std::chrono::milliseconds(0);
        o.window_key = kWindowKey;
        o.serves_in_reserve = [](const Request& head) { return head.path == "/api/health"; };
    });
    std::vector<int> silent;
    for (int a = 0; a < 12; ++a) {
        const std::string from = "127.0.3." + std::to_string(a + 1);
        for (int fd : silent_connections(from.c_str(), 2, port)) silent.push_back(fd);
    }
    for (int fd : silent) ASSERT_GE(fd, 0);
    struct Case {
        const char* what;
        const char* from;
        std::string bytes;
        std::string ends;
    };
    const Case cases[] = {
        {"the window", "127.0.0.1", health_with("X-Mervane-Window: " + kWindowKey + "\r\n"), "up"},
        {"another address", "127.0.0.99", kHealthClose, "up"},
        {"another address's upload", "127.0.0.99",
         "POST /api/upload HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer good\r\nContent-Length: 2\r\n"
         "Connection: close\r\n\r\nok",
         "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string got = exchange_from(c.from, port, c.bytes);
        EXPECT_TRUE(got.starts_with("HTTP/1.1 200 ")) << got;
        EXPECT_TRUE(got.ends_with(c.ends)) << got;
    }
    EXPECT_TRUE(closed_by_server(silent.front(), 5000));
    EXPECT_FALSE(closed_by_server(silent.back(), 0));
    for (int fd : silent) ::close(fd);
}

// Of the silent sockets, those of an address holding more than a small share
// go first, before older ones of an address within its share.
TEST_F(GuardedListenerTest, SilentConnectionsOfAnAddressBeyondItsShareGoFirst) {
    start(12, 4, [](ListenerOptions& o) {
        o.reserved_connections = 2;
        o.waiting_head_share = 2;
        o.header_timeout = o.pressed_header_timeout = std::chrono::seconds(120);
        o.head_grace = std::chrono::milliseconds(0);
    });
    auto within = silent_connections("127.0.0.80", 2, port);
    auto beyond = silent_connections("127.0.0.81", 8, port);
    for (int fd : within) ASSERT_GE(fd, 0);
    for (int fd : beyond) ASSERT_GE(fd, 0);
    // Places are short for this one: one silent socket makes room, not the oldest.
    EXPECT_TRUE(exchange_from("127.0.0.82", port, kHealthClose).ends_with("up"));
    EXPECT_TRUE(closed_by_server(beyond[0], 5000));
    for (int fd : within) EXPECT_FALSE(closed_by_server(fd, 0));
    EXPECT_FALSE(closed_by_server(beyond[1], 0));
    for (int fd : within) ::close(fd);
    for (int fd : beyond) ::close(fd);
}

// Any program on this PC shares the window's address: its silent sockets up
// to the address's share leave the window served (it is told apart by its
// key, not its address), while a newcomer without the key, or with another,
// is still answered 429, and another address is served as ever.
TEST_F(GuardedListenerTest, SilentConnectionsOfThisPcLeaveTheWindowServed) {
    start(512, 4, [](ListenerOptions& o) {
        o.max_per_address = 48;
        o.header_timeout = std::chrono::seconds(120);
        o.head_grace = std::chrono::seconds(60);  // none of them is old enough to be closed
        o.window_key = kWindowKey;
    });
    auto silent = silent_connections("127.0.0.1", 48, port);
    for (int fd : silent) ASSERT_GE(fd, 0);
    const std::string busy =
        "\r\n\r\n" +
        test::error_body(
            "Máy này đang mở quá nhiều kết nối tới máy chủ. Vui lòng đóng bớt cửa sổ hoặc thử lại sau ít phút.");
    struct Case {
        const char* what;
        const char* from;
        std::string bytes;
        std::string starts, ends;
    };
    const Case cases[] = {
        {"the window", "127.0.0.1", health_with("x-mervane-window: " + kWindowKey + "\r\n"), "HTTP/1.1 200 ", "up"},
        {"another program", "127.0.0.1", kHealthClose, "HTTP/1.1 429 ", busy},
        {"a wrong key", "127.0.0.1", health_with("x-mervane-window: " + kWindowKey + "x\r\n"), "HTTP/1.1 429 ", busy},
        {"the window's preflight", "127.0.0.1",
         "OPTIONS /api/auth/login HTTP/1.1\r\nHost: x\r\nOrigin: app://localhost\r\n"
         "Access-Control-Request-Method: POST\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 ", ""},
        {"another address", "127.0.0.2", kHealthClose, "HTTP/1.1 200 ", "up"},
    };
    for (int round = 0; round < 3; ++round)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " #" + std::to_string(round));
            std::string got = exchange_from(c.from, port, c.bytes);
            EXPECT_TRUE(got.starts_with(c.starts)) << got;
            EXPECT_EQ(got.find(" 429 "), c.starts == "HTTP/1.1 429 " ? 8u : std::string::npos) << got;
            EXPECT_TRUE(got.ends_with(c.ends)) << got;
        }
    for (int fd : silent) ::close(fd);
}

// Every place at work: the window still has a few places beyond the limit,
// which serve nobody else.
TEST_F(GuardedListenerTest, TheWindowHasAPlaceBeyondTheLimit) {
    start(3, 4, [](ListenerOptions& o) {
        o.window_key = kWindowKey;
        o.window_places = 2;
        // The three at work keep their places for the whole test.
        o.header_timeout = o.pressed_header_timeout = std::chrono::seconds(120);
        o.head_grace = std::chrono::seconds(60);
    });
    std::vector<int> held;
    for (int i = 0; i < 3; ++i) held.push_back(connect_from("127.0.0.60", port));
    for (int fd : held) ASSERT_GE(fd, 0);
    for (int fd : held) send_all_for_test(fd, "GET /api/health HTTP/1.1\r\n");
    // Taken in order: once another's request is answered 503, the three are in.
    std::string other = exchange_from("127.0.0.61", port, kHealthClose);
    EXPECT_TRUE(other.starts_with("HTTP/1.1 503 ")) << other;
    EXPECT_TRUE(other.ends_with(test::error_body("Máy chủ đang có quá nhiều kết nối. Vui lòng thử lại sau ít phút.")))
        << other;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::string got = exchange_from("127.0.0.1", port, health_with("x-mervane-window: " + kWindowKey + "\r\n"));
        EXPECT_TRUE(got.starts_with("HTTP/1.1 200 ")) << got;
        EXPECT_TRUE(got.ends_with("up")) << got;
    }
    for (int fd : held) ::close(fd);
}

// Once places run short, a socket still waiting for its first head keeps its
// place only for the pressed deadline, the ones already waiting included.
TEST_F(GuardedListenerTest, WhenPlacesRunShortTheFirstHeadDeadlineShortens) {
    start(5, 4, [](ListenerOptions& o) {
        o.reserved_connections = 2;
        o.header_timeout = std::chrono::seconds(120);
        o.pressed_header_timeout = std::chrono::seconds(1);
        o.head_grace = std::chrono::seconds(60);
    });
    auto silent = silent_connections("127.0.0.70", 2, port);
    for (int fd : silent) ASSERT_GE(fd, 0);
    // Not short yet: a request from elsewhere is served, and the two stay.
    EXPECT_TRUE(exchange_from("127.0.0.71", port, kHealthClose).ends_with("up"));
    EXPECT_FALSE(closed_by_server(silent[0], 0));
    // The fourth place is the first reserved one: from then on all are pressed.
    for (int fd : silent_connections("127.0.0.72", 2, port)) silent.push_back(fd);
    for (int fd : silent) ASSERT_GE(fd, 0);
    for (int fd : silent) EXPECT_TRUE(closed_by_server(fd, 60000)) << fd;
    for (int fd : silent) ::close(fd);
}

// A connection that never completes its first head is closed at the head
// deadline, unanswered, whether it sent nothing or half a head.
TEST_F(GuardedListenerTest, AConnectionWithoutAFullHeadIsClosedAtTheHeadDeadline) {
    start(512, 4, [](ListenerOptions& o) { o.header_timeout = std::chrono::seconds(1); });
    for (const std::string& sent : {std::string(), std::string("GET /api/health HTTP/1.1\r\nHost: x\r\n")}) {
        SCOPED_TRACE(sent);
        int fd = test::connect_loopback(port);
        ASSERT_GE(fd, 0);
        send_all_for_test(fd, sent);
        EXPECT_EQ(read_until_closed_for_test(fd, 20000), "");
        // Closed by the server, not by our wait running out: a read now ends at once.
        char c;
        EXPECT_EQ(::recv(fd, &c, 1, MSG_DONTWAIT), 0);
        ::close(fd);
    }
}

// One large body per user at a time: a user holding an upload open cannot
// take the other slots; someone else's upload is served meanwhile.
TEST_F(GuardedListenerTest, OneLargeBodyPerUserAtATime) {
    start();
    auto head = [](const char* token, std::size_t length) {
        return std::string("POST /api/upload HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer ") + token +
               "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    };
    constexpr std::size_t kLarge = 2 * 1024 * 1024;
    int holding = test::connect_loopback(port);
    ASSERT_GE(holding, 0);
    send_all_for_test(holding, head("good", kLarge) + std::string(1000, 'a'));
    // The first upload's head is in once a small request behind it is answered.
    ASSERT_EQ(test::raw_exchange(port, "GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n").at(0).body, "up");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto second = test::raw_session(port, head("good", kLarge) + std::string(1000, 'b'), 1);
    ASSERT_EQ(second.responses.size(), 1u);
    EXPECT_EQ(second.responses[0].status, 429);
    EXPECT_EQ(second.responses[0].body, "Bạn đang gửi một tệp lớn khác. Vui lòng chờ tệp đó gửi xong rồi thử lại.");
    EXPECT_TRUE(second.closed_by_server);
    auto other = test::raw_session(port, head("good2", kLarge) + std::string(kLarge, 'c'), 1, 10000);
    ASSERT_EQ(other.responses.size(), 1u);
    EXPECT_EQ(other.responses[0].status, 200);
    // The same user's small requests go on.
    auto small = test::raw_session(port, head("good", 5) + "hello", 1);
    ASSERT_EQ(small.responses.size(), 1u);
    EXPECT_EQ(small.responses[0].body, "5");
    ::close(holding);
}

// A body must keep coming at the least rate: one that trickles is cut off
// (the handler never runs), one sent at an ordinary speed is read whole.
TEST_F(GuardedListenerTest, ABodySlowerThanTheLeastRateIsCutOff) {
    start(512, 4, [](ListenerOptions& o) {
        o.body_grace = std::chrono::seconds(1);
        o.body_min_rate = 64 * 1024;
    });
    int fd = test::connect_loopback(port);
    ASSERT_GE(fd, 0);
    send_all_for_test(
        fd, "POST /api/upload HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer good\r\nContent-Length: 1000000\r\n\r\n");
    // Ten bytes every fifth of a second, far below the rate; the sender stops
    // once the server has closed the connection.
    std::atomic<bool> closed{false};
    std::thread trickle([&] {
        for (int i = 0; i < 300 && !closed; ++i) {
            if (::send(fd, "0123456789", 10, MSG_NOSIGNAL) <= 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    std::string got = read_until_closed_for_test(fd, 30000);
    closed = true;
    trickle.join();
    ::close(fd);
    EXPECT_EQ(got, "");
    EXPECT_EQ(guarded.handler_runs.load(), 0);
    std::string body(3 * 1024 * 1024, 'q');
    auto fast =
        test::raw_session(port,
                          "POST /api/upload HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer good\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body,
                          1, 20000);
    ASSERT_EQ(fast.responses.size(), 1u);
    EXPECT_EQ(fast.responses[0].body, std::to_string(body.size()));
}

// Out of descriptors, the accept loop waits between tries instead of
// spinning on the same error, says so once, and serves the waiting clients
// once descriptors are free again.
TEST_F(GuardedListenerTest, OutOfDescriptorsTheAcceptLoopBacksOffAndLogsOnce) {
    start();
    test::LogCapture log(logging::logger("mervane_desktop::server::http"));
    // The clients' sockets exist before descriptors run out; connecting them
    // needs none, accepting them would.
    int clients[3];
    for (int& fd : clients) fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int highest = 0;
    for (auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        highest = std::max(highest, std::stoi(e.path().filename()));
    // Fill every free number below the highest, so none is left to accept into.
    std::vector<int> fillers;
    for (;;) {
        int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0 || fd > highest) {
            if (fd >= 0) ::close(fd);
            break;
        }
        fillers.push_back(fd);
    }
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    low.rlim_cur = static_cast<rlim_t>(highest) + 1;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // What the listener does with each attempt is what the test counts.
    for (int fd : clients)
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);  // NOLINT(bugprone-unused-return-value)
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ::getrusage(RUSAGE_SELF, &after);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
    for (int fd : fillers) ::close(fd);
    auto cpu_us = [](const rusage& r) {
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1'000'000L + r.ru_utime.tv_usec + r.ru_stime.tv_usec;
    };
    // A loop retrying at once would burn the whole second on one core.
    EXPECT_LT(cpu_us(after) - cpu_us(before), 500'000L);
    std::size_t warnings = 0;
    for (auto& e : log.entries())
        if (e.text.starts_with("accept failed: ")) ++warnings;
    EXPECT_EQ(warnings, 1u);
    // Descriptors are back: the waiting clients are served.
    for (int fd : clients) {
        send_all_for_test(fd, "POST /api/upload HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer good\r\n"
                              "Content-Length: 2\r\nConnection: close\r\n\r\nok");
        EXPECT_TRUE(read_until_closed_for_test(fd, 5000).starts_with("HTTP/1.1 200 ")) << fd;
        ::close(fd);
    }
}

}  // namespace
}  // namespace mervane::http

// Large bodies from callers who are not signed in, through a real listener in
// front of the whole program: refused on their head, before the body is read,
// so that they neither fill memory nor keep the owner's uploads waiting.
namespace mervane::app {
namespace {

namespace fs = std::filesystem;
using test::error_body;

constexpr std::size_t kMiB = 1024 * 1024;

// What a client that sends its whole body regardless gets back, and how much
// of the body the server took before it closed.
struct Pushed {
    std::string answer;
    std::size_t sent = 0;
};

Pushed unsigned_upload_push(uint16_t port, const std::string& head, std::size_t body_bytes) {
    Pushed out;
    int fd = test::connect_loopback(port);
    if (fd < 0) return out;
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    std::atomic<std::size_t> sent{0};
    std::thread sender([&] {
        std::string chunk(64 * 1024, 'z');
        while (sent < body_bytes) {
            auto w = ::send(fd, chunk.data(), std::min(chunk.size(), body_bytes - sent), MSG_NOSIGNAL);
            if (w <= 0) return;
            sent += static_cast<std::size_t>(w);
        }
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 500) <= 0) continue;
        char buf[4096];
        auto n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.answer.append(buf, static_cast<std::size_t>(n));
    }
    ::shutdown(fd, SHUT_RDWR);
    sender.join();
    ::close(fd);
    out.sent = sent;
    return out;
}

std::string unsigned_upload_head(const std::string& target, std::size_t length, const std::string& token = {},
                                 const std::string& type = "multipart/form-data; boundary=BND") {
    std::string h = "POST " + target + " HTTP/1.1\r\nHost: x\r\nContent-Type: " + type +
                    "\r\nContent-Length: " + std::to_string(length) + "\r\n";
    if (!token.empty()) h += "Authorization: Bearer " + token + "\r\n";
    return h + "\r\n";
}

std::string attachment_body(std::size_t file_bytes) {
    return "--BND\r\nContent-Disposition: form-data; name=\"file\"; filename=\"scan.pdf\"\r\n\r\n" +
           std::string(file_bytes, 'p') + "\r\n--BND--\r\n";
}

class UnsignedUpload : public ::testing::Test {
protected:
    void SetUp() override {
        env_.emplace("MERVANE_DATA_DIR", data_.path().string());
        api_.add_user("u-owner", "chu", std::nullopt, "matkhau1", "owner");
        api_.add_user("u-sales", "ban", std::nullopt, "matkhau1", "sales");
        api_.pool->acquire().exec("DELETE FROM role_permissions WHERE role = 'sales'");
        http::ListenerOptions opt;
        opt.address = "127.0.0.1";
        opt.port = 0;
        opt.threads = 2;
        opt.body_grace = std::chrono::seconds(20);
        listener_ = std::make_unique<http::Listener>(*api_.svc, opt);
        listener_->start();
        port_ = listener_->port();
    }
    void TearDown() override { listener_->stop(); }

    std::size_t stored_files() const {
        std::size_t n = 0;
        std::error_code ec;
        for (auto it = fs::directory_iterator(data_.path() / "attachments", ec); !ec && it != fs::directory_iterator();
             it.increment(ec))
            ++n;
        return n;
    }

    test::TempDir data_;
    std::optional<test::ScopedEnv> env_;
    test::ApiFixture api_{"unsigned_upload"};
    std::unique_ptr<http::Listener> listener_;
    uint16_t port_ = 0;
};

TEST_F(UnsignedUpload, LargeBodiesWithoutAValidTokenAreRefusedBeforeTheyAreRead) {
    const std::string owner = api_.token_for("u-owner", "chu", "owner");
    struct Case {
        const char* what;
        std::string head;
        std::size_t body;
        std::string status_line;
        std::string text;
    };
    const std::string attach = "/api/attachments?entity_type=sale&entity_id=S1";
    const Case cases[] = {
        {"anonymous attachment", unsigned_upload_head(attach, 20 * kMiB), 20 * kMiB, "HTTP/1.1 401 ",
         error_body("Thiếu token đăng nhập")},
        {"attachment with a forged token", unsigned_upload_head(attach, 20 * kMiB, owner + "x"), 20 * kMiB,
         "HTTP/1.1 401 ", error_body("Token không hợp lệ hoặc đã hết hạn")},
        {"attachment by an account that is gone",
         unsigned_upload_head(attach, 20 * kMiB, api_.token_for("u-gone", "x", "owner")), 20 * kMiB, "HTTP/1.1 401 ",
         error_body("Tài khoản không tồn tại")},
        {"attachment by a role that may not attach to products",
         unsigned_upload_head("/api/attachments?entity_type=product&entity_id=P1", 20 * kMiB,
                              api_.token_for("u-sales", "ban", "sales")),
         20 * kMiB, "HTTP/1.1 403 ", error_body("Vai trò 'sales' không có quyền sửa 'Hàng hoá'")},
        // A route anyone may call takes no large body from anyone either.
        {"anonymous sign-in with a body over 1 MiB",
         unsigned_upload_head("/api/auth/login", kMiB + 1, {}, "application/json"), kMiB + 1, "HTTP/1.1 401 ",
         error_body("Thiếu token đăng nhập")},
        {"anonymous import", unsigned_upload_head("/api/customers/import", 20 * kMiB, {}, "application/json"),
         20 * kMiB, "HTTP/1.1 401 ", error_body("Thiếu token đăng nhập")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto got = unsigned_upload_push(port_, c.head, c.body);
        EXPECT_TRUE(got.answer.starts_with(c.status_line)) << got.answer.substr(0, 200);
        EXPECT_TRUE(got.answer.ends_with("\r\n\r\n" + c.text)) << got.answer;
        EXPECT_NE(got.answer.find("connection: close"), std::string::npos);
        // What left the client is bounded by the socket buffers and the short
        // drain after the answer, far from the whole body.
        if (c.body > 2 * kMiB) {
            EXPECT_LT(got.sent, 12 * kMiB);
        }
    }
    EXPECT_EQ(stored_files(), 0u);
    EXPECT_EQ(api_.count("SELECT COUNT(*) FROM attachments"), 0);
}

TEST_F(UnsignedUpload, HeldAnonymousUploadsLeaveTheOwnersUploadsServed) {
    // More anonymous uploads in flight than there are large-body slots; each
    // sends its head and a little, then keeps the connection open.
    std::vector<int> held;
    for (int i = 0; i < 6; ++i) {
        int fd = test::connect_loopback(port_);
        ASSERT_GE(fd, 0);
        auto head =
            unsigned_upload_head("/api/attachments?entity_type=sale&entity_id=S" + std::to_string(i), 20 * kMiB);
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        ::send(fd, "--BND\r\n", 7, MSG_NOSIGNAL);
        held.push_back(fd);
    }
    // Their heads are in before the owner's uploads start.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Four uploads over 1 MiB at once by four signed-in owners (one large
    // body each is what a user may have), as many as there are slots.
    std::vector<std::string> owners;
    for (int i = 0; i < 4; ++i) {
        const std::string id = "u-owner" + std::to_string(i);
        if (i > 0) api_.add_user(id, "chu" + std::to_string(i), std::nullopt, "matkhau1", "owner");
        owners.push_back(api_.token_for(i > 0 ? id : "u-owner", "chu", "owner"));
    }
    std::vector<std::thread> uploads;
    std::atomic<int> ok{0};
    const std::string body = attachment_body(3 * kMiB);
    for (int i = 0; i < 4; ++i)
        uploads.emplace_back([&, i] {
            auto s = test::raw_session(
                port_,
                unsigned_upload_head("/api/attachments?entity_type=sale&entity_id=O" + std::to_string(i), body.size(),
                                     owners[static_cast<std::size_t>(i)]) +
                    body,
                1, 20000);
            if (s.responses.size() == 1 && s.responses[0].status == 200) ++ok;
        });
    for (auto& t : uploads) t.join();
    for (int fd : held) ::close(fd);
    EXPECT_EQ(ok.load(), 4);
    EXPECT_EQ(api_.count("SELECT COUNT(*) FROM attachments WHERE entity_id LIKE 'O%'"), 4);
    EXPECT_EQ(api_.count("SELECT COUNT(*) FROM attachments WHERE entity_id LIKE 'S%'"), 0);
}

TEST_F(UnsignedUpload, AChunkedBodyFromAnUnknownCallerIsReadOnlyUpToTheLimit) {
    // No length announced: the body is read up to 1 MiB, then refused.
    auto chunked = [](std::size_t bytes) {
        std::string b;
        for (std::size_t left = bytes; left > 0;) {
            std::size_t n = std::min<std::size_t>(left, 256 * 1024);
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", n);
            b += size + std::string(n, 'j') + "\r\n";
            left -= n;
        }
        return b + "0\r\n\r\n";
    };
    const std::string head = "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: "
                             "application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
    auto big = test::raw_session(port_, head + chunked(kMiB + 1), 1, 10000);
    ASSERT_EQ(big.responses.size(), 1u);
    EXPECT_EQ(big.responses[0].status, 413);
    EXPECT_EQ(big.responses[0].body, "Failed to buffer the request body: length limit exceeded");
    // A small one reaches the sign-in, which reads it as usual.
    auto small = test::raw_session(port_, head + "2\r\n{}\r\n0\r\n\r\n", 1, 10000);
    ASSERT_EQ(small.responses.size(), 1u);
    EXPECT_EQ(small.responses[0].status, 422);
    EXPECT_TRUE(small.responses[0].body.starts_with("Failed to deserialize the JSON body into the target type: "))
        << small.responses[0].body;
}

}  // namespace
}  // namespace mervane::app
