// The socket side: framing, limits, timeouts and malformed requests, through a
// real listener on a loopback port.
#include "http/listener.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "http/extract.hpp"
#include "http/service.hpp"
#include "tests/support/http_client.hpp"

namespace mervane::http {
namespace {

// A small service for the tests: an echo route with a body limit of 16 bytes, a route that returns
// its path parameter, and a 404 fallback.
std::unique_ptr<Service> echo_service() {
    Router r;
    r.add("/api/echo", "POST", [](Request& req) { return plain_text_response(200, std::string(body_bytes(req))); }, 16);
    r.add("/api/n/:id", "GET", [](Request& req) { return plain_text_response(200, std::string(req.param("id"))); });
    r.set_fallback([](Request&) { return plain_text_response(404, "none"); });
    return std::make_unique<Service>(std::move(r), LayerSlots{});
}

// Each test gets its own listener on a free port. svc is declared before listener, so it is
// destroyed after it; the listener keeps a reference to the service.
class ListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ListenerOptions opt;
        opt.address = "127.0.0.1";
        opt.port = 0;
        opt.threads = 1;  // one thread: a stalled client must not hold it
        opt.header_limit = 4096;
        // One-second limits let the timeout tests finish quickly.
        opt.header_timeout = std::chrono::seconds(1);
        opt.body_timeout = std::chrono::seconds(1);
        opt.idle_timeout = std::chrono::seconds(1);
        listener = std::make_unique<Listener>(*svc, opt);
        listener->start();
        // Port 0 lets the system choose, so the real number is read back from the listener.
        port = listener->port();
    }
    std::unique_ptr<Service> svc = echo_service();
    std::unique_ptr<Listener> listener;
    uint16_t port = 0;
};

// Three requests go out in one piece, so the later ones must survive in the session's buffer. The
// bytes C3 A0 are the UTF-8 form of "à", which shows that the path parameter is percent-decoded.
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

// "12345" has five bytes, so the length is announced as 5 although no body follows.
TEST_F(ListenerTest, HeadSendsLengthWithoutBody) {
    auto s = test::raw_session(port, "HEAD /api/n/12345 HTTP/1.1\r\nHost: x\r\n\r\nGET /api/n/2 HTTP/1.1\r\nHost: x\r\n\r\n", 2,
                               5000, 1);
    ASSERT_EQ(s.responses.size(), 2u);
    EXPECT_EQ(s.responses[0].status, 200);
    EXPECT_EQ(s.responses[0].header("content-length"), "5");
    EXPECT_EQ(s.responses[0].body, "");
    EXPECT_EQ(s.responses[1].body, "2");  // the next response starts right after the head
}

// The two cases reach the limit of 16 by different ways. Content-Length 17 is refused from the
// head alone; the chunked body declares no total and fails while being read, at hex 10 (16 bytes)
// plus 2, which is 18.
TEST_F(ListenerTest, OversizedBodiesAre413AndCloseTheConnection) {
    for (auto bytes : {std::string("POST /api/echo HTTP/1.1\r\nHost: x\r\nContent-Length: 17\r\n\r\n") + std::string(17, 'a'),
                       std::string("POST /api/echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                                   "10\r\n0123456789abcdef\r\n2\r\nxy\r\n0\r\n\r\n")}) {
        auto s = test::raw_session(port, bytes, 1);
        ASSERT_EQ(s.responses.size(), 1u);
        EXPECT_EQ(s.responses[0].status, 413);
        EXPECT_EQ(s.responses[0].body, "Failed to buffer the request body: length limit exceeded");
        EXPECT_TRUE(s.closed_by_server);
    }
    // A chunked body within the limit still passes, so it is the size that was refused and not the
    // encoding.
    auto ok = test::raw_session(port, "POST /api/echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 1);
    ASSERT_EQ(ok.responses.size(), 1u);
    EXPECT_EQ(ok.responses[0].body, "abc");
}

// Most cases fail while the head is parsed and are answered by the listener itself. The 5000-byte
// header exceeds the 4096-byte head limit and gives 431. The last case has a valid head but a
// chunk size that is not hex, so it reaches the handler as an unreadable body.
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

// The body is sent along without waiting for the interim answer. Only the final response is
// counted.
TEST_F(ListenerTest, ExpectContinueThenBody) {
    auto s = test::raw_session(port, "POST /api/echo HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\nhi", 1);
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
    // Ten bytes are declared but two are sent, so the server keeps waiting for the other eight.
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
    // Nothing is written on a body timeout; recv just sees the connection end.
    EXPECT_EQ(got, "");
}

// Two responses are awaited but one request is sent, so the session stays open until the
// one-second idle limit closes it.
TEST_F(ListenerTest, IdleKeepAliveConnectionsAreClosed) {
    auto s = test::raw_session(port, "GET /api/n/1 HTTP/1.1\r\nHost: x\r\n\r\n", 2, 4000);
    EXPECT_EQ(s.responses.size(), 1u);
    EXPECT_TRUE(s.closed_by_server);
}

// HTTP/1.0 connections are not persistent unless the client asks, so the server closes after the
// answer.
TEST_F(ListenerTest, Http10WithoutKeepAliveCloses) {
    auto s = test::raw_session(port, "GET /api/n/1 HTTP/1.0\r\n\r\n", 1);
    ASSERT_EQ(s.responses.size(), 1u);
    EXPECT_TRUE(s.closed_by_server);
}

}  // namespace
}  // namespace mervane::http
