#pragma once
// A package server on loopback for the module package tests: canned answers
// by path, redirects, a body that stalls after its first bytes and one that
// trickles. Over
// https with the certificate of a throw-away authority (the installs trust
// only that authority), or over plain http to show such addresses refused.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fake_relay.hpp"

namespace mervane::test {

struct PackageAnswer {
    int status = 200;
    std::string body;
    std::string location{};  // a redirect's target path
    bool stall = false;      // sends the head and a few bytes, then nothing
    bool trickle = false;    // sends the body two bytes a second, as long as the client reads
};

class FakePackageServer {
public:
    // Plain http.
    FakePackageServer();
    // https with the server certificate of `pki`.
    explicit FakePackageServer(const TestPki& pki);
    ~FakePackageServer();
    FakePackageServer(const FakePackageServer&) = delete;
    FakePackageServer& operator=(const FakePackageServer&) = delete;

    void serve(const std::string& path, PackageAnswer answer);
    // "https://127.0.0.1:<port>" + path (plain: "http://…")
    std::string url(const std::string& path) const;
    int requests() const { return requests_.load(); }

private:
    void accept_loop();
    void answer(int fd);
    void listen_on_loopback();

    struct Tls;
    std::shared_ptr<Tls> tls_;  // none: plain http

    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    std::mutex m_;
    std::map<std::string, PackageAnswer> answers_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace mervane::test
