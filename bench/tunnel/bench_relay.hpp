#pragma once
// The relay end of the tunnel benchmark, built the way a relay in service is
// built: one event loop that never waits on a single message, takes every
// answer one socket read brings, and sends all the requests it has ready in
// one TLS write. It stands for `in_flight` remote callers, each sending its
// next request as soon as its answer is in, the same load the direct run puts
// on the listener with as many connections.
//
// The scripted relay of the tests is no stand-in for this: a blocking thread
// with one TLS write and one read per message spends more per request than
// the client it would measure, so its figure is its own ceiling.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "tests/support/fake_relay.hpp"

namespace mervane::bench {

struct RelayedRun {
    double rps = 0;
    double p50_us = 0, p99_us = 0;
    std::size_t answers = 0;  // within the timed window
    std::size_t errors = 0;   // answers other than 200, and unknown ids
};

class BenchRelay {
public:
    // Serves one tunnel connection on 127.0.0.1 (a free port) with the
    // certificate of `pki`: welcome, then `in_flight` requests of `request`
    // (one JSON text with the placeholder "#ID#" for the request id) kept
    // outstanding for `run`, then the answers still out are waited for.
    BenchRelay(const test::TestPki& pki, std::string request, int in_flight, std::chrono::duration<double> run);
    ~BenchRelay();
    BenchRelay(const BenchRelay&) = delete;
    BenchRelay& operator=(const BenchRelay&) = delete;

    // "wss://localhost:<port>/ws/tunnel"
    std::string url() const;
    // Waits for the end of the run.
    RelayedRun result();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace mervane::bench
