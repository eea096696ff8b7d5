#pragma once
// The relay client: WebSocket over verified TLS to the relay, the session
// that reads relayed requests, runs them and writes their answers, and the
// supervisor thread that reconnects after a loss. The network library stays in
// relay_client.cpp; this header is all anyone else sees.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "ops/tunnel/tunnel_engine.hpp"

namespace mervane::http {
class Service;
}

namespace mervane::tunnel {

inline constexpr std::string_view kDefaultRelayUrl = "wss://relay.mervane.vn/ws/tunnel";
inline constexpr std::string_view kDefaultRelayDomain = "relay.mervane.vn";

inline constexpr std::string_view kRelayUnreachable = "Không kết nối được máy chủ trung chuyển Mervane";
inline constexpr std::string_view kRelayClosedBeforeWelcome = "Relay đóng kết nối trước khi chào";
inline constexpr std::string_view kRelayWelcomeTimeout = "Quá hạn chờ tin chào từ relay";

struct RelayClientOptions {
    // Each of name resolution + TCP, TLS and the WebSocket upgrade.
    std::chrono::milliseconds connect_timeout{15'000};
    std::chrono::milliseconds welcome_timeout{10'000};
    std::chrono::milliseconds ping_interval{25'000};
    // Largest received message and frame; a relayed backup upload needs the room.
    std::size_t max_message_bytes = 256u * 1024 * 1024;
    // Relayed requests running at once per connection; one more is answered 503.
    std::size_t max_in_flight = 16;
    // PEM certificates trusted besides the system store. The program passes
    // none; tests trust the throw-away authority of their fake relay.
    std::string extra_trusted_pem;
    // The supervisor's pause between attempts: true when stopped meanwhile.
    // Unset: a real wait on the stop signal.
    std::function<bool(std::chrono::seconds, const StopSignal&)> pause;
};

// MERVANE_RELAY_URL / MERVANE_RELAY_DOMAIN as set now (not valid UTF-8 counts
// as unset), else the built-in service.
std::string relay_url_setting();
std::string relay_domain_setting();

// An engine that relays to `service` (which must outlive every tunnel it runs).
std::shared_ptr<TunnelEngine> make_relay_engine(const http::Service& service, RelayClientOptions options = {});

// Installs make_relay_engine(service) as the tunnel engine; dropping the
// returned guard stops any running tunnel and uninstalls it again.
std::shared_ptr<void> bind_relay_engine(const http::Service& service);

// Supervisor threads, and session threads still finishing relayed requests,
// still running (tests wait for their exit).
bool wait_relay_supervisors_ended(std::chrono::milliseconds timeout);

}  // namespace mervane::tunnel
