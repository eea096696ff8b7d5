// GET /api/health at 16 requests in flight: relayed through an asynchronous
// loopback relay (bench_relay.hpp: wss, then the relay client and its
// in-process dispatch) against direct calls to the listener on 16
// connections, interleaved round by round in the same run (the order
// alternating). Prints requests/s, p50/p99 latency of both per round, the
// medians, and the ratio of the medians relayed/direct (goal: at least 50 %).
//
//   bench_tunnel [seconds-per-run=3] [rounds=5] [only=direct|relayed]
//
// `only` runs one side alone, for a profile of it; the ratio needs both.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/load_driver.hpp"
#include "bench/tunnel/bench_relay.hpp"
#include "ops/tunnel/relay_client.hpp"
#include "app/router.hpp"
#include "platform/http/listener.hpp"
#include "platform/logging/log.hpp"
#include "tests/support/fake_relay.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kInFlight = 16;

// The tunnel as the program runs it (verified TLS, the relay client, the
// in-process dispatch), against the asynchronous relay of bench_relay.hpp.
mervane::bench::RelayedRun drive_relayed(const mervane::http::Service& service, double seconds) {
    static const auto pki = mervane::test::make_test_pki();
    // Each request is sent to the tunnel's public address, as a relayed caller's is.
    mervane::bench::BenchRelay relay(
        pki, R"({"id":"#ID#","method":"GET","uri":"/api/health","headers":[["host","bench.relay.bench"]],"body":""})",
        kInFlight, std::chrono::duration<double>(seconds));
    ::setenv("MERVANE_RELAY_URL", relay.url().c_str(), 1);
    ::setenv("MERVANE_RELAY_DOMAIN", "relay.bench", 1);
    mervane::tunnel::RelayClientOptions options;
    options.extra_trusted_pem = pki.ca_pem;
    mervane::tunnel::set_tunnel_engine(mervane::tunnel::make_relay_engine(service, options));
    mervane::tunnel::open_tunnel(44000);
    auto r = relay.result();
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
    const std::string only = argc > 3 ? argv[3] : "";
    const bool run_direct = only != "relayed", run_relayed = only != "direct";
    logging::init(*logging::Filter::parse("mervane_desktop=warn"), false);
    auto service = app::build_router(state::AppState{}, app::all_handlers());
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
        mervane::bench::RelayedRun relayed;
        // Even rounds: direct first; odd rounds: relayed first.
        const auto run_direct_side = [&] {
            if (run_direct) direct = bench::drive(listener.port(), req, kInFlight, seconds);
        };
        const auto run_relayed_side = [&] {
            if (run_relayed) relayed = drive_relayed(*service, seconds);
        };
        if (round % 2 == 0) {
            run_direct_side();
            run_relayed_side();
        } else {
            run_relayed_side();
            run_direct_side();
        }
        direct_rps.push_back(direct.rps);
        relayed_rps.push_back(relayed.rps);
        std::printf("round %d (load average %.1f)\n", round + 1, load[0]);
        std::printf("  direct  : %9.0f req/s  p50 %7.0f us  p99 %7.0f us  errors %zu\n", direct.rps, direct.p50_us,
                    direct.p99_us, direct.errors);
        std::printf("  relayed : %9.0f req/s  p50 %7.0f us  p99 %7.0f us  errors %zu\n", relayed.rps, relayed.p50_us,
                    relayed.p99_us, relayed.errors);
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
    std::printf(
        "  relayed / direct: %.0f %% of the requests per second (goal >= 50 %%; load average %.1f at the end)\n",
        d > 0 ? 100.0 * r / d : 0.0, load_end[0]);
    listener.stop();
    return 0;
}
