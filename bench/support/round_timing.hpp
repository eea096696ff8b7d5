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

}  // namespace mervane::bench
