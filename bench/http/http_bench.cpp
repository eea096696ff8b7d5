// Keep-alive GET /api/health at 1, 16 and 128 connections: the full layer
// chain (listener, worker pool, panic guard, tracing, CORS, permission and
// audit slots, router) against a bare Beast server in this binary that answers
// the same bytes on its I/O threads without any layer. Prints requests/s,
// p50/p99 latency and the ratio for each level.
//
//   bench_http [seconds-per-run=3]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "bench/support/load_driver.hpp"
#include "app/router.hpp"
#include "platform/http/listener.hpp"
#include "platform/logging/log.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// The bare server: same headers and body as the full chain's answer.
class BareSession : public std::enable_shared_from_this<BareSession> {
public:
    explicit BareSession(tcp::socket s) : stream_(std::move(s)) {}
    void start() { read(); }

private:
    void read() {
        req_ = {};
        bhttp::async_read(stream_, buf_, req_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return;
            self->write();
        });
    }
    void write() {
        static const std::string answer =
            "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\naccess-control-allow-origin: *\r\n"
            "vary: origin, access-control-request-method, access-control-request-headers\r\n"
            "content-length: 33\r\n\r\n{\"status\":\"ok\",\"version\":\"0.1.0\"}";
        asio::async_write(stream_, asio::buffer(answer),
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return;
                              self->read();
                          });
    }
    beast::tcp_stream stream_;
    beast::flat_buffer buf_;
    bhttp::request<bhttp::string_body> req_;
};

class BareServer {
public:
    explicit BareServer(unsigned threads)
        : ioc_(static_cast<int>(threads)), acc_(ioc_, {asio::ip::make_address("127.0.0.1"), 0}) {
        accept();
        for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { ioc_.run(); });
    }
    ~BareServer() {
        ioc_.stop();
        for (auto& t : threads_) t.join();
    }
    uint16_t port() const { return acc_.local_endpoint().port(); }

private:
    void accept() {
        acc_.async_accept(asio::make_strand(ioc_), [this](beast::error_code ec, tcp::socket s) {
            if (!ec) {
                s.set_option(tcp::no_delay(true));
                std::make_shared<BareSession>(std::move(s))->start();
            }
            accept();
        });
    }
    asio::io_context ioc_;
    tcp::acceptor acc_;
    std::vector<std::thread> threads_;
};

}  // namespace

const std::string kHealth = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
using mervane::bench::drive;

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    using namespace mervane;
    // Tracing events are built but filtered out, as with the default filter in
    // production minus the debug lines on standard output.
    logging::init(*logging::Filter::parse("mervane_desktop=warn"), false);
    // The bare server gets as many threads as ours: the difference is the chain alone.
    const unsigned io_threads = 16;

    auto service = app::build_router(state::AppState{}, app::all_handlers());
    http::ListenerOptions opt;
    opt.address = "127.0.0.1";
    opt.port = 0;
    opt.threads = 16;
    // One client address drives every connection here: the per-address cap
    // is not what this measures.
    opt.max_per_address = opt.max_connections;
    http::Listener full(*service, opt);
    full.start();
    BareServer bare(io_threads);

    std::printf("%-12s %6s %12s %10s %10s %8s\n", "server", "conns", "req/s", "p50 us", "p99 us", "errors");
    for (int conns : {1, 16, 128}) {
        auto b = drive(bare.port(), kHealth, conns, seconds);
        auto f = drive(full.port(), kHealth, conns, seconds);
        std::printf("%-12s %6d %12.0f %10.1f %10.1f %8zu\n", "bare", conns, b.rps, b.p50_us, b.p99_us, b.errors);
        std::printf("%-12s %6d %12.0f %10.1f %10.1f %8zu\n", "full chain", conns, f.rps, f.p50_us, f.p99_us, f.errors);
        std::printf("%-12s %6d %11.1f%%\n", "ratio", conns, b.rps > 0 ? 100.0 * f.rps / b.rps : 0.0);
    }
    full.stop();
    return 0;
}
