#pragma once
// A relay on loopback for the tunnel tests and the tunnel benchmark: wss
// with a certificate from a throw-away authority made at run time (never a
// key on disk), each connection driven by a script of the test's. The
// network library stays in fake_relay.cpp.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace mervane::test {

// A certificate authority and a server certificate for "localhost" and
// 127.0.0.1, made fresh for each call.
struct TestPki {
    std::string ca_pem;
    std::string server_cert_pem;
    std::string server_key_pem;
};
// `authority` names the throw-away authority: two of the same name would be
// taken for one, and a certificate of the other fails as a broken signature.
TestPki make_test_pki(const char* authority = "Mervane test authority");

// One accepted relay connection, as the script sees it.
class FakeRelayConnection {
public:
    virtual ~FakeRelayConnection() = default;
    virtual void send_text(const std::string& text) = 0;
    virtual void send_binary(const std::string& bytes) = 0;
    // The head of a text frame that claims `length` bytes, and a few of them.
    virtual void send_frame_claiming(std::uint64_t length) = 0;
    // The next text message; nothing on time-out or when the client closed.
    // A time-out of zero or less waits as long as it takes.
    virtual std::optional<std::string> read_text(std::chrono::milliseconds timeout) = 0;
    // Pings received from the client so far (answered automatically).
    virtual int pings() const = 0;
    // Ends the connection without a closing handshake.
    virtual void drop() = 0;
    // The closing handshake: sends a Close, waits for the client's, ends.
    virtual void close() = 0;
    // True when the client ended the connection within the time.
    virtual bool wait_closed(std::chrono::milliseconds timeout) = 0;
    // A relay that has stopped: reads and drops whatever the client sends,
    // answering nothing (no pong, no closing handshake), until the client
    // ends the connection (true) or the time is up (false).
    virtual bool stall_until_gone(std::chrono::milliseconds timeout) = 0;
};

using FakeRelayScript = std::function<void(FakeRelayConnection&)>;

// A welcome message naming `tunnel_id`.
std::string relay_welcome(const std::string& tunnel_id);

class FakeRelay {
public:
    // Serves the certificate of `pki` on 127.0.0.1 (a free port). Each
    // connection runs `script` on a thread of its own, after the upgrade;
    // the connection ends when the script returns.
    FakeRelay(const TestPki& pki, FakeRelayScript script);
    ~FakeRelay();
    FakeRelay(const FakeRelay&) = delete;
    FakeRelay& operator=(const FakeRelay&) = delete;

    std::uint16_t port() const;
    // "wss://localhost:<port>/ws/tunnel"
    std::string url() const;
    // Upgraded connections so far.
    int connections() const;
    // Waits until `n` connections have been upgraded.
    bool wait_connections(int n, std::chrono::milliseconds timeout) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Accepts TCP connections on 127.0.0.1 and never answers: a relay that
// hangs in the TLS handshake.
class SilentTcpServer {
public:
    SilentTcpServer();
    ~SilentTcpServer();
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace mervane::test
