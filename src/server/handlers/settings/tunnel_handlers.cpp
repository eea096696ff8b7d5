// The remote-access tunnel routes and the local address. One tunnel per
// process at most: the start route holds the slot from its check through the
// whole relay connection, so a second start waits and finds the first.
#include <mutex>
#include <optional>

#include "auth/current_user.hpp"
#include "core/app_error.hpp"
#include "db/pool.hpp"
#include "db/session.hpp"
#include "handlers/settings/dto.hpp"
#include "handlers/settings/handlers.hpp"
#include "handlers/settings/local_address.hpp"
#include "http/json_io.hpp"
#include "logging/log.hpp"
#include "tunnel/tunnel_engine.hpp"

namespace mervane::handlers::settings {

namespace {

// Both pointers are shared with the supervisor started in start_tunnel: the routes read the URL
// from the one and ask for the end through the other. An empty slot means that no tunnel is
// running.
struct RunningTunnel {
    std::shared_ptr<tunnel::PublicUrl> public_url;
    std::shared_ptr<tunnel::StopSignal> stop_signal;
};

// Guards tunnel_slot(): every route below that reads or changes the slot holds it. As a
// function-local static it is built on first use, safely even when two requests come first
// together.
std::mutex& tunnel_slot_mutex() {
    static std::mutex m;
    return m;
}
std::optional<RunningTunnel>& tunnel_slot() {
    static std::optional<RunningTunnel> slot;
    return slot;
}

std::shared_ptr<spdlog::logger> tunnel_route_log() {
    static const auto instance = logging::logger("mervane_desktop::server::tunnel");
    return instance;
}

// The role as stored now, not the one inside the token.
void require_remote_info_access(db::Pool& pool, const std::string& user_id) {
    std::optional<db::Row> row;
    try {
        row = pool.acquire().query_opt("SELECT role, is_active FROM local_users WHERE id = $1", user_id);
    } catch (...) {
        throw core::AppError::internal_current();
    }
    // The null tests come before the reads. A missing user, an inactive one, or a NULL in either
    // column is refused: an "admin" row whose is_active is NULL does not pass.
    const bool pass = row && !row->is_null(1) && row->get<bool>(1) && !row->is_null(0) &&
                      (row->get<std::string>(0) == "owner" || row->get<std::string>(0) == "admin");
    if (!pass)
        throw core::AppError::forbidden("Chỉ chủ doanh nghiệp/admin được xem thông tin kết nối từ xa và mạng nội bộ");
}

}  // namespace

// POST /api/tunnel/start
http::Response start_tunnel(const app::AppState& st, http::Request& req) {
    mervane::auth::require_user(st, req);
    std::lock_guard hold(tunnel_slot_mutex());
    if (auto& running = tunnel_slot())
        return http::json_response(TunnelAnswer{true, running->public_url->get()});
    auto engine = tunnel::tunnel_engine();
    tunnel_route_log()->info("Connecting to relay: {}", engine->relay_url());
    tunnel::RelayConnection connection;
    try {
        connection = engine->connect_relay();
    } catch (...) {
        // The slot is still empty here and the lock is released on the way out, so a later start
        // can try again.
        throw core::AppError::internal_current();
    }
    const std::string url = "https://" + connection.tunnel_id + "." + engine->relay_domain();
    tunnel_route_log()->info("Tunnel active: {}", url);
    auto public_url = std::make_shared<tunnel::PublicUrl>(url);
    auto stop = std::make_shared<tunnel::StopSignal>();
    engine->spawn_supervisor(std::move(connection.link), stop, public_url, 44000);
    // Filled last, so a throw in any step before it leaves no half-started tunnel on record.
    tunnel_slot() = RunningTunnel{public_url, stop};
    return http::json_response(TunnelAnswer{true, url});
}

// POST /api/tunnel/stop: does not wait for the supervisor to end.
http::Response stop_tunnel(const app::AppState& st, http::Request& req) {
    mervane::auth::require_user(st, req);
    // Declared outside the locked block, so what the swap took out is released after the mutex is.
    // With nothing running it stays empty and the answer is the same, so a repeated stop does no
    // harm.
    std::optional<RunningTunnel> taken;
    {
        std::lock_guard hold(tunnel_slot_mutex());
        taken.swap(tunnel_slot());
        if (taken) {
            taken->stop_signal->raise();
            tunnel_route_log()->info("Tunnel stopped: {}", taken->public_url->get());
        }
    }
    return http::json_response(TunnelAnswer{false, std::nullopt});
}

// GET /api/tunnel/status
http::Response tunnel_status(const app::AppState& st, http::Request& req) {
    auto user = mervane::auth::require_user(st, req);
    // Done before the mutex is taken, so the database query does not hold up the other tunnel
    // routes. The lock below can still wait for a start that is connecting.
    require_remote_info_access(*st.pool, user.id());
    std::lock_guard hold(tunnel_slot_mutex());
    if (auto& running = tunnel_slot()) return http::json_response(TunnelAnswer{true, running->public_url->get()});
    return http::json_response(TunnelAnswer{false, std::nullopt});
}

// GET /api/system/local-ip
http::Response local_ip(const app::AppState& st, http::Request& req) {
    auto user = mervane::auth::require_user(st, req);
    require_remote_info_access(*st.pool, user.id());
    return http::json_response(LocalIpAnswer{local_ip_text(run_local_address_probe())});
}

}  // namespace mervane::handlers::settings
