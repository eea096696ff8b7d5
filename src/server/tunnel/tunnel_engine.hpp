#pragma once
// What the tunnel routes need of the remote-access engine: the relay's
// address and domain, one connection to it, and the supervisor that relays
// requests over that connection until it is told to stop. The routes own the
// process-wide record of the running tunnel; the engine owns the network.
#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace mervane::tunnel {

// A stop request that keeps only its latest value; the supervisor waits on it.
class StopSignal {
public:
    void raise();
    bool raised() const;
    // True once raised; false when the time ran out first.
    bool wait_for(std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool raised_ = false;
};

// The tunnel's public address, replaced by the supervisor after a reconnection.
class PublicUrl {
public:
    explicit PublicUrl(std::string url) : url_(std::move(url)) {}
    std::string get() const;
    void set(std::string url);

private:
    mutable std::mutex mutex_;
    std::string url_;
};

// An open connection to the relay, handed from connect_relay to the supervisor.
class RelayLink {
public:
    virtual ~RelayLink() = default;
};

struct RelayConnection {
    std::string tunnel_id;  // from the relay's welcome
    std::unique_ptr<RelayLink> link;
};

class TunnelEngine {
public:
    virtual ~TunnelEngine() = default;
    virtual std::string relay_url() = 0;
    virtual std::string relay_domain() = 0;
    // Connects and waits for the welcome; throws with the cause on failure.
    virtual RelayConnection connect_relay() = 0;
    // Starts the supervisor as a background task of its own and returns.
    virtual void spawn_supervisor(std::unique_ptr<RelayLink> link, std::shared_ptr<const StopSignal> stop,
                                  std::shared_ptr<PublicUrl> url, std::uint16_t local_port) = 0;
};

// The engine the routes use; until one is installed, one whose connection
// always fails (the relay client is not part of this program yet).
std::shared_ptr<TunnelEngine> tunnel_engine();
void set_tunnel_engine(std::shared_ptr<TunnelEngine> engine);

}  // namespace mervane::tunnel
