/*
 * Measures how fast a server on the loopback address answers over connections that stay open, and
 * gives back the rate, the median, the 99th percentile and the failures. The threads connect and
 * wait for go; drive then sleeps for the run's length and sets stop. Each thread writes its
 * latencies into a vector of its own, so only the two flags and the error counter are atomic. The
 * vectors are merged after the joins, when no thread writes to them any more.
 */
#pragma once
// The keep-alive load driver shared by the HTTP benchmarks: one blocking
// client thread per connection, each sending the same request again as soon as
// its answer is in. Counts answers other than 200 as errors.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace mervane::bench {

using Clock = std::chrono::steady_clock;

// A connection ends at its first failure, so errors is at most the number of connections. Without
// a single good answer the other figures stay 0.
struct Result {
    double rps = 0;
    double p50_us = 0, p99_us = 0;
    size_t errors = 0;
};

// One blocking client thread per connection, each sending request after request.
inline Result drive(uint16_t port, const std::string& req, int connections, double seconds) {
    std::atomic<bool> go{false}, stop{false};
    std::vector<std::vector<float>> lat(connections);
    std::atomic<size_t> errors{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < connections; ++c) {
        threads.emplace_back([&, c] {
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                ++errors;
                return;
            }
            // Room for 65536 samples is made before the start, so the vector does not reallocate
            // inside the timed loop until it holds that many.
            lat[c].reserve(1 << 16);
            while (!go) std::this_thread::yield();
            std::string buf;
            char tmp[4096];
            while (!stop) {
                auto t0 = Clock::now();
                if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) {
                    ++errors;
                    break;
                }
                size_t need = std::string::npos;
                bool ok = false;
                for (;;) {
                    auto n = ::recv(fd, tmp, sizeof tmp, 0);
                    if (n <= 0) break;
                    buf.append(tmp, static_cast<size_t>(n));
                    auto end = buf.find("\r\n\r\n");
                    if (end == std::string::npos) continue;
                    if (need == std::string::npos) {
                        // Worked out once, when the blank line is in: found at offset 120 with a
                        // length of 35, the answer is whole at 120 + 4 + 35 = 159 bytes. Without
                        // the header the body counts as empty.
                        auto cl = buf.find("content-length: ");
                        size_t len = cl == std::string::npos ? 0 : std::strtoul(buf.c_str() + cl + 16, nullptr, 10);
                        need = end + 4 + len;
                    }
                    if (buf.size() >= need) {
                        ok = buf.compare(0, 12, "HTTP/1.1 200") == 0;
                        buf.erase(0, need);
                        break;
                    }
                }
                if (!ok) {
                    ++errors;
                    break;
                }
                lat[c].push_back(std::chrono::duration<float, std::micro>(Clock::now() - t0).count());
            }
            ::close(fd);
        });
    }
    go = true;
    auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& t : threads) t.join();
    // Taken after the joins: a thread looks at stop only between requests, so the last answers
    // count and their time must too.
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<float> all;
    for (auto& v : lat) all.insert(all.end(), v.begin(), v.end());
    Result r;
    r.errors = errors;
    if (all.empty()) return r;
    std::sort(all.begin(), all.end());
    r.rps = static_cast<double>(all.size()) / elapsed;
    r.p50_us = all[all.size() / 2];
    // With 200 samples this is index 198, with a single one index 0.
    r.p99_us = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    return r;
}

}  // namespace mervane::bench
