#pragma once
// The benchmarks' one way to time repeated rounds and report their spread, so
// every figure printed beside another is computed the same way.
#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace mervane::bench {

struct Spread {
    double p50 = 0, p95 = 0;  // milliseconds
};

// Median and 95th percentile of round times in milliseconds.
inline Spread spread_of(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)]};
}

// Runs `f` ten times to warm the caches and the plans (with round numbers
// -1 to -10), then `rounds` times timed (0 to rounds - 1).
inline Spread measure_rounds(int rounds, const std::function<void(int)>& f) {
    using Clock = std::chrono::steady_clock;
    for (int i = 0; i < 10; ++i) f(-1 - i);
    std::vector<double> ms;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        f(r);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return spread_of(std::move(ms));
}

struct Interleaved {
    Spread route, floor;
};

// The route and its floor timed round by round in one run: each round times
// both, in turns first, so a burst of load on a shared machine falls on both
// sides alike. Ten warm-up rounds of each first (round numbers -1 to -10).
inline Interleaved measure_interleaved(int rounds, const std::function<void(int)>& route,
                                       const std::function<void(int)>& floor) {
    using Clock = std::chrono::steady_clock;
    for (int i = 0; i < 10; ++i) {
        route(-1 - i);
        floor(-1 - i);
    }
    std::vector<double> r_ms, f_ms;
    auto timed = [](const std::function<void(int)>& f, int round) {
        auto t0 = Clock::now();
        f(round);
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            r_ms.push_back(timed(route, r));
            f_ms.push_back(timed(floor, r));
        } else {
            f_ms.push_back(timed(floor, r));
            r_ms.push_back(timed(route, r));
        }
    }
    return {spread_of(std::move(r_ms)), spread_of(std::move(f_ms))};
}

}  // namespace mervane::bench
