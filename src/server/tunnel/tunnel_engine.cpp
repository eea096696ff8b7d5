#include "tunnel/tunnel_engine.hpp"

#include <cstdlib>

#include "core/failure.hpp"

namespace mervane::tunnel {

namespace {

class UnavailableTunnelEngine final : public TunnelEngine {
public:
    std::string relay_url() override {
        const char* v = std::getenv("MERVANE_RELAY_URL");
        return v ? v : "";
    }
    std::string relay_domain() override {
        const char* v = std::getenv("MERVANE_RELAY_DOMAIN");
        return v ? v : "";
    }
    RelayConnection connect_relay() override {
        throw core::Failure("Kết nối relay chưa có trong bản cài đặt này");
    }
    // Does nothing, since connect_relay here yields no link to supervise.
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

}  // namespace

void StopSignal::raise() {
    {
        std::lock_guard lk(mutex_);
        // Set under the mutex, so a waiter between its test and its sleep cannot miss the
        // notification.
        raised_ = true;
    }
    changed_.notify_all();
}

bool StopSignal::raised() const {
    std::lock_guard lk(mutex_);
    return raised_;
}

bool StopSignal::wait_for(std::chrono::milliseconds timeout) const {
    std::unique_lock lk(mutex_);
    return changed_.wait_for(lk, timeout, [&] { return raised_; });
}

std::string PublicUrl::get() const {
    std::lock_guard lk(mutex_);
    return url_;
}

void PublicUrl::set(std::string url) {
    std::lock_guard lk(mutex_);
    url_ = std::move(url);
}

// Returns a shared_ptr copy, so an engine replaced meanwhile lives on until its callers finish.
std::shared_ptr<TunnelEngine> tunnel_engine() {
    std::lock_guard lk(tunnel_engine_mutex());
    return tunnel_engine_slot();
}

void set_tunnel_engine(std::shared_ptr<TunnelEngine> engine) {
    std::lock_guard lk(tunnel_engine_mutex());
    tunnel_engine_slot() = engine ? std::move(engine) : std::make_shared<UnavailableTunnelEngine>();
}

}  // namespace mervane::tunnel
