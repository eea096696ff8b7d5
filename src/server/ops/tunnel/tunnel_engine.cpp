/*
 * Holds the state behind a single tunnel and the loop that keeps it connected. open_tunnel
 * connects through the installed engine, then shares two objects with the supervisor: a stop
 * signal, through which close_tunnel reaches it, and a public address, through which it reports
 * losses and new addresses to tunnel_url. Both have their own mutex, taken by close_tunnel and
 * tunnel_url while they hold the registry's, so code holding either one must not enter the
 * registry.
 */
#include "ops/tunnel/tunnel_engine.hpp"

#include <algorithm>
#include <vector>

#include "platform/core/failure.hpp"
#include "platform/logging/log.hpp"

namespace mervane::tunnel {

namespace {

std::shared_ptr<spdlog::logger> tunnel_registry_log() {
    static const auto instance = logging::logger("mervane_desktop::server::tunnel");
    return instance;
}

class UnavailableTunnelEngine final : public TunnelEngine {
public:
    std::string relay_url() override { return ""; }
    std::string relay_domain() override { return ""; }
    RelayConnection connect_relay() override { throw core::Failure("Kết nối relay chưa có trong bản cài đặt này"); }
    // open_tunnel never gets this far, since connect_relay throws first.
    void spawn_supervisor(std::unique_ptr<RelayLink>, std::shared_ptr<const StopSignal>, std::shared_ptr<PublicUrl>,
                          std::uint16_t) override {}
};

std::mutex& tunnel_engine_mutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<TunnelEngine>& tunnel_engine_slot() {
    static std::shared_ptr<TunnelEngine> engine = std::make_shared<UnavailableTunnelEngine>();
    return engine;
}

struct RunningTunnelHandle {
    std::shared_ptr<PublicUrl> public_url;
    std::shared_ptr<StopSignal> stop_signal;
};

// The one record of the process. `starting` marks a start connecting outside
// the lock; `attempt` tells that start whether a stop abandoned it meanwhile.
struct TunnelRegistry {
    std::mutex mutex;
    std::condition_variable settled;
    bool starting = false;
    std::uint64_t attempt = 0;
    // Never set together with `starting` once the mutex is released: a start ends its mark in the
    // same locked stretch that records the tunnel.
    std::optional<RunningTunnelHandle> running;
};

TunnelRegistry& tunnel_registry() {
    static TunnelRegistry r;
    return r;
}

}  // namespace

void StopSignal::raise() {
    // Swapped out under the lock and called after it, so a watcher may call raised() or unwatch()
    // without deadlock, and a second raise finds the map empty and runs nothing twice.
    std::map<std::uint64_t, std::function<void()>> watchers;
    {
        std::lock_guard lk(mutex_);
        raised_ = true;
        watchers.swap(watchers_);
    }
    changed_.notify_all();
    for (auto& [id, f] : watchers) f();
}

bool StopSignal::raised() const {
    std::lock_guard lk(mutex_);
    return raised_;
}

bool StopSignal::wait_for(std::chrono::milliseconds timeout) const {
    std::unique_lock lk(mutex_);
    return changed_.wait_for(lk, timeout, [&] { return raised_; });
}

// The check and the insertion share one lock, so a raise on another thread either finds the
// watcher or is seen here. Ids start at 1, so the 0 returned after an immediate call matches no
// watcher and unwatch(0) does nothing.
std::uint64_t StopSignal::watch(std::function<void()> on_raise) const {
    {
        std::lock_guard lk(mutex_);
        if (!raised_) {
            const auto id = next_watch_++;
            watchers_.emplace(id, std::move(on_raise));
            return id;
        }
    }
    on_raise();
    return 0;
}

// Does not wait for a callback: once raise has taken the map, the erase finds nothing and the
// callback may still run, so what it captures must outlive it.
void StopSignal::unwatch(std::uint64_t id) const {
    std::lock_guard lk(mutex_);
    watchers_.erase(id);
}

std::string PublicUrl::get() const {
    std::lock_guard lk(mutex_);
    return url_;
}

void PublicUrl::set(std::string url) {
    std::lock_guard lk(mutex_);
    url_ = std::move(url);
    connected_ = true;
}

// The old address stays readable through get(), so open_tunnel and the stop log still have one
// during a reconnection.
void PublicUrl::lost() {
    std::lock_guard lk(mutex_);
    connected_ = false;
}

bool PublicUrl::connected() const {
    std::lock_guard lk(mutex_);
    return connected_;
}

std::shared_ptr<TunnelEngine> tunnel_engine() {
    std::lock_guard lk(tunnel_engine_mutex());
    return tunnel_engine_slot();
}

void set_tunnel_engine(std::shared_ptr<TunnelEngine> engine) {
    std::lock_guard lk(tunnel_engine_mutex());
    tunnel_engine_slot() = engine ? std::move(engine) : std::make_shared<UnavailableTunnelEngine>();
}

std::string public_tunnel_url(std::string_view tunnel_id, std::string_view domain) {
    std::string out = "https://";
    out += tunnel_id;
    out += '.';
    out += domain;
    return out;
}

std::string open_tunnel(std::uint16_t local_port) {
    auto& reg = tunnel_registry();
    std::uint64_t mine = 0;
    {
        std::unique_lock lk(reg.mutex);
        // After a failed or abandoned start the waiters wake with nothing running; the first to
        // get the lock becomes the next start and the rest wait again.
        reg.settled.wait(lk, [&] { return !reg.starting; });
        if (reg.running) return reg.running->public_url->get();
        reg.starting = true;
        mine = ++reg.attempt;
    }
    // A reference of its own keeps the engine alive if set_tunnel_engine replaces it during the
    // connect.
    auto engine = tunnel_engine();
    // Ends this start's mark, unless a stop already took it away.
    auto settle = [&] {
        std::lock_guard lk(reg.mutex);
        if (reg.starting && reg.attempt == mine) reg.starting = false;
        reg.settled.notify_all();
    };
    RelayConnection connection;
    try {
        tunnel_registry_log()->info("Connecting to relay: {}", engine->relay_url());
        connection = engine->connect_relay();
    } catch (...) {
        // Without this the mark would stay set and later starts would wait until a close_tunnel.
        settle();
        throw;
    }
    const std::string url = public_tunnel_url(connection.tunnel_id, engine->relay_domain());
    std::unique_lock lk(reg.mutex);
    // `starting` alone is not enough: start 1 is connecting, a stop clears the mark, start 2 sets
    // it again with attempt 2. Start 1 then sees the mark set but 2 != 1, and gives up without
    // touching start 2's.
    if (!reg.starting || reg.attempt != mine) {
        lk.unlock();
        reg.settled.notify_all();
        // The connection closes as it goes out of scope.
        throw core::Failure("Kết nối từ xa đã được dừng trong lúc đang kết nối");
    }
    tunnel_registry_log()->info("Tunnel active: {}", url);
    auto public_url = std::make_shared<PublicUrl>(url);
    auto stop = std::make_shared<StopSignal>();
    // Runs under the registry mutex, so no stop can slip in between the check above and the record
    // below; the engine must return without calling back into the registry.
    engine->spawn_supervisor(std::move(connection.link), stop, public_url, local_port);
    reg.running = RunningTunnelHandle{public_url, stop};
    reg.starting = false;
    lk.unlock();
    reg.settled.notify_all();
    return url;
}

void close_tunnel() {
    auto& reg = tunnel_registry();
    std::optional<RunningTunnelHandle> taken;
    {
        std::lock_guard lk(reg.mutex);
        taken.swap(reg.running);
        // A start still connecting is abandoned: it finds its mark gone.
        reg.starting = false;
        if (taken) {
            // Watchers run inside this call with the registry mutex held, so none may call
            // open_tunnel, close_tunnel or tunnel_url.
            taken->stop_signal->raise();
            tunnel_registry_log()->info("Tunnel stopped: {}", taken->public_url->get());
        }
    }
    reg.settled.notify_all();
}

std::optional<std::string> tunnel_url() {
    auto& reg = tunnel_registry();
    std::lock_guard lk(reg.mutex);
    // While the supervisor reconnects nobody can reach the address: the
    // tunnel is not active until a connection is back.
    if (!reg.running || !reg.running->public_url->connected()) return std::nullopt;
    return reg.running->public_url->get();
}

void tunnel_supervisor(std::unique_ptr<RelayLink> link, const StopSignal& stop, PublicUrl& url,
                       const SupervisorParts& parts) {
    auto log = tunnel_registry_log();
    int delay = 1;
    while (true) {
        const auto outcome = parts.run_session(std::move(link));
        // A session that reports Lost after the stop also ends here, before any pause.
        if (outcome == SessionOutcome::Stopped || stop.raised()) break;
        url.lost();
        while (true) {
            // The second check catches a stop raised just after the pause timed out.
            if (parts.pause(std::chrono::seconds(delay)) || stop.raised()) return;
            try {
                auto connection = parts.connect();
                const auto address = public_tunnel_url(connection.tunnel_id, parts.relay_domain());
                log->info("Tunnel reconnected: {}", address);
                url.set(address);
                // Reset by connecting, not by a session that lasts: a relay that accepts and then
                // drops is retried after 1 second each time.
                delay = 1;
                link = std::move(connection.link);
                break;
            } catch (const std::exception& e) {
                // Doubled before logging, so the warning names the coming pause: the first
                // failure, after 1 second, logs 2; later 16 doubles to 32 and is cut to 30.
                delay = std::min(delay * 2, 30);
                log->warn("Tunnel reconnect failed: {} — thử lại sau {}s", e.what(), delay);
            }
        }
    }
    log->info("Tunnel supervisor exited");
}

}  // namespace mervane::tunnel
