// The drain before a stop: no new connection, idle ones closed at once, the
// request under way answered and its connection closed after the answer.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/http/listener.hpp"
#include "platform/http/service.hpp"
#include "tests/support/http_client.hpp"

namespace mervane::http {
namespace {

using namespace std::chrono_literals;

// ASSERT_EQ returns from the function it stands in, so a short write fails the test but leaves
// only this helper; the caller runs on.
void send_text(int fd, const std::string& s) { ASSERT_EQ(::write(fd, s.data(), s.size()), ssize_t(s.size())); }

// What arrives on `fd` until the peer closes it (or nothing more comes within `limit`).
std::string read_until_closed(int fd, std::chrono::milliseconds limit, bool* closed = nullptr) {
    std::string got;
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The limit restarts with each wait, so it bounds the silence between two chunks, not the
        // whole read. Running out of time leaves `closed` untouched, which is how callers tell
        // silence from a close.
        if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) break;
        ssize_t n = ::read(fd, buf, sizeof buf);
        // Zero is an orderly close and a negative result an error such as a reset; both count as
        // closed.
        if (n <= 0) {
            if (closed) *closed = true;
            break;
        }
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

class ListenerDrain : public ::testing::Test {
protected:
    void SetUp() override {
        Router r;
        r.add("/api/quick", "GET", [](Request&) { return plain_text_response(200, "quick"); });
        // A promise can be set only once, so a test may send one request here: a second would
        // throw at `entered`. The handler then blocks until `release` is set, which keeps a
        // request under way for as long as the test wants.
        r.add("/api/slow", "GET", [this](Request&) {
            entered.set_value();
            released.wait();
            return plain_text_response(200, "done");
        });
        svc = std::make_unique<Service>(std::move(r), LayerSlots{});
        ListenerOptions opt;
        opt.address = "127.0.0.1";
        // Port 0 lets the system pick a free one, so the real number is read back after the start.
        opt.port = 0;
        opt.threads = 2;
        listener = std::make_unique<Listener>(*svc, opt);
        listener->start();
        port = listener->port();
    }
    void TearDown() override {
        // A test that stopped at a failed ASSERT leaves the handler blocked, so it is let go
        // before the stop. The flag guards against setting the promise twice, which would throw.
        if (!was_released) release.set_value();
        listener->stop();
    }

    std::promise<void> entered_promise;
    std::promise<void> entered = std::move(entered_promise);
    std::promise<void> release;
    // Members are initialised in declaration order, so `release` must stay above this line.
    std::shared_future<void> released = release.get_future().share();
    bool was_released = false;
    std::unique_ptr<Service> svc;
    std::unique_ptr<Listener> listener;
    uint16_t port = 0;
};

TEST_F(ListenerDrain, IdleConnectionsCloseAtOnceAndTheRequestUnderWayIsAnsweredThenClosed) {
    const int idle = test::connect_loopback(port);
    send_text(idle, "GET /api/quick HTTP/1.1\r\nHost: x\r\n\r\n");
    // The connection is kept alive, so this read ends after 500 ms of silence. It also takes the
    // whole answer, which is why the later read on `idle` can expect nothing.
    ASSERT_NE(read_until_closed(idle, 500ms).find("quick"), std::string::npos);

    auto in_handler = entered.get_future();
    const int busy = test::connect_loopback(port);
    send_text(busy, "GET /api/slow HTTP/1.1\r\nHost: x\r\n\r\n");
    // Draining before the handler has started would not test a request under way.
    ASSERT_EQ(in_handler.wait_for(5s), std::future_status::ready);

    const auto began = std::chrono::steady_clock::now();
    auto drained = std::async(std::launch::async, [&] { return listener->drain(60s); });

    bool idle_closed = false;
    EXPECT_EQ(read_until_closed(idle, 5000ms, &idle_closed), "");
    EXPECT_TRUE(idle_closed) << "the idle keep-alive connection stayed open";
    int refused = 0;
    // The drain runs on another thread and may stop accepting a little later, so connecting is
    // retried up to 100 times with 20 ms pauses, about two seconds, until it fails.
    for (int i = 0; i < 100 && (refused = test::connect_loopback(port)) >= 0; ++i) {
        ::close(refused);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_LT(refused, 0) << "a new connection was still taken";
    EXPECT_EQ(drained.wait_for(200ms), std::future_status::timeout) << "the drain did not wait for the request";

    release.set_value();
    was_released = true;
    bool busy_closed = false;
    const std::string answer = read_until_closed(busy, 5000ms, &busy_closed);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("connection: close\r\n"), std::string::npos) << answer;
    EXPECT_EQ(answer.substr(answer.size() - 4), "done") << answer;
    EXPECT_TRUE(busy_closed);
    EXPECT_TRUE(drained.get());
    // Well within its grace: it ended with the last connection.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 30s);
    ::close(idle);
    ::close(busy);
}

TEST_F(ListenerDrain, ARequestOutlastingTheGraceIsReported) {
    auto in_handler = entered.get_future();
    const int busy = test::connect_loopback(port);
    send_text(busy, "GET /api/slow HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_EQ(in_handler.wait_for(5s), std::future_status::ready);
    // The handler is still blocked, so the 300 ms run out and the drain returns false.
    EXPECT_FALSE(listener->drain(300ms));
    release.set_value();
    was_released = true;
    EXPECT_NE(read_until_closed(busy, 5000ms).find("done"), std::string::npos);
    ::close(busy);
}

}  // namespace
}  // namespace mervane::http
