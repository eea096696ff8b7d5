// GET /api/health at 16 requests in flight: relayed through the loopback
// relay (wss, the relay client, in-process dispatch) against direct calls to
// the listener, interleaved round by round in the same run (the order
// alternating). Prints requests/s, p50/p99 latency of both per round, the
// medians, and the ratio of the medians relayed/direct (goal: at least 50 %).
//
//   bench_tunnel [seconds-per-run=3] [rounds=5]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "app/route_table.hpp"
#include "bench/support/load_driver.hpp"
#include "http/listener.hpp"
#include "logging/log.hpp"
#include "tests/support/fake_relay.hpp"
#include "tunnel/relay_client.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kInFlight = 16;

struct RelayedResult {
    double rps = 0, p50_us = 0, p99_us = 0;
    std::size_t errors = 0;
};

std::string tunnel_bench_request(long n) {
    return R"({"id":")" + std::to_string(n) + R"(","method":"GET","uri":"/api/health","headers":[],"body":""})";
}

// The relay side keeps 16 requests outstanding on the one connection and
// sends the next as soon as an answer is in.
RelayedResult drive_relayed(const mervane::http::Service& service, double seconds) {
    const auto pki = mervane::test::make_test_pki();
    std::promise<RelayedResult> result;
    mervane::test::FakeRelay relay(pki, [&](mervane::test::FakeRelayConnection& c) {
        c.send_text(mervane::test::relay_welcome("bench"));
        std::map<long, Clock::time_point> sent;
        std::vector<float> lat;
        long next = 0;
        std::size_t errors = 0;
        for (int i = 0; i < kInFlight; ++i) {
            sent[next] = Clock::now();
            c.send_text(tunnel_bench_request(next++));
        }
        const auto start = Clock::now();
        const auto end = start + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            auto answer = c.read_text(std::chrono::milliseconds(0));
            if (!answer) break;
            const auto p = answer->find("\"id\":\"") + 6;
            const long id = std::stol(answer->substr(p, answer->find('"', p) - p));
            if (answer->find("\"status\":200") == std::string::npos) ++errors;
            lat.push_back(std::chrono::duration<float, std::micro>(Clock::now() - sent[id]).count());
            sent.erase(id);
            sent[next] = Clock::now();
            c.send_text(tunnel_bench_request(next++));
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        std::sort(lat.begin(), lat.end());
        RelayedResult r;
        r.rps = lat.size() / elapsed;
        if (!lat.empty()) {
            r.p50_us = lat[lat.size() / 2];
            r.p99_us = lat[std::min(lat.size() - 1, lat.size() * 99 / 100)];
        }
        r.errors = errors;
        // Let the answers still in flight arrive before the connection goes.
        for (std::size_t i = 0; i < sent.size(); ++i)
            if (!c.read_text(std::chrono::milliseconds(2000))) break;
        result.set_value(r);
    });
    ::setenv("MERVANE_RELAY_URL", relay.url().c_str(), 1);
    mervane::tunnel::RelayClientOptions options;
    options.extra_trusted_pem = pki.ca_pem;
    mervane::tunnel::set_tunnel_engine(mervane::tunnel::make_relay_engine(service, options));
    mervane::tunnel::open_tunnel(44000);
    auto r = result.get_future().get();
    mervane::tunnel::close_tunnel();
    mervane::tunnel::wait_relay_supervisors_ended(std::chrono::seconds(20));
    mervane::tunnel::set_tunnel_engine(nullptr);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace mervane;
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    logging::init(*logging::Filter::parse("mervane_desktop=warn"), false);
    auto service = app::build_router(app::AppState{}, app::all_handlers());
    http::ListenerOptions opt;
    opt.address = "127.0.0.1";
    opt.port = 0;
    http::Listener listener(*service, opt);
    listener.start();

    const std::string req = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    bench::drive(listener.port(), req, kInFlight, 0.5);  // warm-up
    std::vector<double> direct_rps, relayed_rps;
    std::printf("GET /api/health, %d requests in flight, %.1f s each, %d rounds\n", kInFlight, seconds, rounds);
    for (int round = 0; round < rounds; ++round) {
        double load[1] = {-1};
        getloadavg(load, 1);
        bench::Result direct;
        RelayedResult relayed;
        // Even rounds: direct first; odd rounds: relayed first.
        if (round % 2 == 0) {
            direct = bench::drive(listener.port(), req, kInFlight, seconds);
            relayed = drive_relayed(*service, seconds);
        } else {
            relayed = drive_relayed(*service, seconds);
            direct = bench::drive(listener.port(), req, kInFlight, seconds);
        }
        direct_rps.push_back(direct.rps);
        relayed_rps.push_back(relayed.rps);
        std::printf("round %d (load average %.1f)\n", round + 1, load[0]);
        std::printf("  direct  : %9.0f req/s  p50 %7.0f us  p99 %7.0f us  errors %zu\n", direct.rps, direct.p50_us,
                    direct.p99_us, direct.errors);
        std::printf("  relayed : %9.0f req/s  p50 %7.0f us  p99 %7.0f us  errors %zu\n", relayed.rps,
                    relayed.p50_us, relayed.p99_us, relayed.errors);
        std::fflush(stdout);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    const double d = median(direct_rps), r = median(relayed_rps);
    double load_end[1] = {-1};
    getloadavg(load_end, 1);
    std::printf("medians: direct %.0f req/s, relayed %.0f req/s\n", d, r);
    std::printf("  relayed / direct: %.0f %% of the requests per second (goal >= 50 %%; load average %.1f at the end)\n",
                d > 0 ? 100.0 * r / d : 0.0, load_end[0]);
    listener.stop();
    return 0;
}
