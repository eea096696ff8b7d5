#pragma once
// The remote-access tunnel: the process-wide record of the one running
// tunnel (open_tunnel, close_tunnel, tunnel_url) over an engine that owns the
// network: the relay's address and domain, one connection to it, and the
// supervisor that relays requests over that connection until told to stop.
// The record is never held across network work: a start marks the tunnel
// "starting" and connects outside the lock, so status and stop answer at
// once while a relay is slow.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace mervane::tunnel {

// A stop request that keeps only its latest value; the supervisor waits on it.
class StopSignal {
public:
    void raise();
    bool raised() const;
    // True once raised; false when the time ran out first.
    bool wait_for(std::chrono::milliseconds timeout) const;
    // Runs `on_raise` once when the signal is raised (at once when it already
    // is), on the raising thread; the id takes it back.
    std::uint64_t watch(std::function<void()> on_raise) const;
    void unwatch(std::uint64_t id) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable std::map<std::uint64_t, std::function<void()>> watchers_;
    mutable std::uint64_t next_watch_ = 1;
    bool raised_ = false;
};

// The tunnel's public address, replaced by the supervisor after a reconnection.
class PublicUrl {
public:
    explicit PublicUrl(std::string url) : url_(std::move(url)) {}
    std::string get() const;
    // A new address: the tunnel is connected there.
    void set(std::string url);
    // The connection is lost until the next set(); the status says so meanwhile.
    void lost();
    bool connected() const;

private:
    mutable std::mutex mutex_;
    std::string url_;
    bool connected_ = true;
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
    // Connects and waits for the welcome, within the engine's time limits;
    // throws with the cause on failure.
    virtual RelayConnection connect_relay() = 0;
    // Starts the supervisor as a background task of its own and returns.
    virtual void spawn_supervisor(std::unique_ptr<RelayLink> link, std::shared_ptr<const StopSignal> stop,
                                  std::shared_ptr<PublicUrl> url, std::uint16_t local_port) = 0;
};

// The engine the tunnel uses; until one is installed, one whose connection
// always fails (a program without a local service to relay to).
std::shared_ptr<TunnelEngine> tunnel_engine();
void set_tunnel_engine(std::shared_ptr<TunnelEngine> engine);

// "https://" + tunnel id + "." + domain.
std::string public_tunnel_url(std::string_view tunnel_id, std::string_view domain);

// The running tunnel's address; a second start while one runs returns it
// without connecting, and one while another start connects waits for that
// start's outcome. Throws the engine's failure.
std::string open_tunnel(std::uint16_t local_port);
// Stops a running tunnel without waiting for its supervisor, or abandons a
// start in progress (its connection is closed when it arrives). Never fails.
void close_tunnel();
// The address of the running tunnel; nothing while none runs, one is still
// starting, or its connection is lost and not yet back.
std::optional<std::string> tunnel_url();

// How one relay session ended.
enum class SessionOutcome { Lost, Stopped };

// What the supervisor loop needs of the world, so that its back-off can be
// driven without a network or a clock.
struct SupervisorParts {
    std::function<SessionOutcome(std::unique_ptr<RelayLink>)> run_session;
    std::function<RelayConnection()> connect;
    std::function<std::string()> relay_domain;
    // Waits `delay` or until the stop signal is raised; true when it was.
    std::function<bool(std::chrono::seconds delay)> pause;
};

// Runs sessions until stopped, reconnecting after a loss with pauses of 1,
// 2, 4, 8, 16 and then 30 seconds, back to 1 after every success.
void tunnel_supervisor(std::unique_ptr<RelayLink> link, const StopSignal& stop, PublicUrl& url,
                       const SupervisorParts& parts);

}  // namespace mervane::tunnel
