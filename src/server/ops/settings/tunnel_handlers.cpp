// The remote-access tunnel routes and the local address. The tunnel itself
// (one per process) lives in the tunnel module.
#include <cstdlib>
#include <optional>

#include "auth/current_user.hpp"
#include "ops/settings/dto.hpp"
#include "ops/settings/handlers.hpp"
#include "platform/http/local_address.hpp"
#include "ops/tunnel/tunnel_engine.hpp"
#include "platform/core/app_error.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/http/json_io.hpp"
#include "platform/state/settings.hpp"

namespace mervane::handlers::settings_api {

namespace {

constexpr db::NamedStatement kTunnelUserRole{"tunnel.user_role",
                                             "SELECT role, is_active FROM local_users WHERE id = $1"};

// The role as stored now, not the one inside the token.
void require_remote_info_access(db::Pool& pool, const std::string& user_id) {
    const auto row = pool.acquire().query_opt(kTunnelUserRole, user_id);
    const bool pass = row && !row->is_null(1) && row->get<bool>(1) && !row->is_null(0) &&
                      (row->get<std::string>(0) == "owner" || row->get<std::string>(0) == "admin");
    if (!pass)
        throw core::AppError::forbidden("Chỉ chủ doanh nghiệp/admin được xem thông tin kết nối từ xa và mạng nội bộ");
}

// The port this server really listens on: the bound one, else the program's
// own setting (MERVANE_HTTP_PORT, 44000 when unset) where no listener runs.
std::uint16_t served_port(const state::AppState& st) {
    if (st.http_port)
        if (const auto bound = st.http_port->load(); bound != 0) return bound;
    return state::http_port_from(std::getenv("MERVANE_HTTP_PORT")).value_or(44000);
}

}  // namespace

// POST /api/tunnel/start: the port is the API server's own; relayed
// requests reach its service in process.
http::Response start_tunnel(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    std::string url;
    try {
        url = tunnel::open_tunnel(served_port(st));
    } catch (...) {
        // The relay link is a pluggable engine whose network errors are of
        // its own kinds: a refused or lost relay is a failed start (500 with
        // the cause in the log), never the programming-fault answer.
        throw core::AppError::internal_current();
    }
    return http::json_response(TunnelAnswer{true, std::move(url)});
}

// POST /api/tunnel/stop: does not wait for the supervisor to end.
http::Response stop_tunnel(const state::AppState& st, http::Request& req) {
    auth::require_user(st, req);
    tunnel::close_tunnel();
    return http::json_response(TunnelAnswer{false, std::nullopt});
}

// GET /api/tunnel/status: never waits for a start in progress.
http::Response tunnel_status(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    require_remote_info_access(*st.pool, user.id());
    auto url = tunnel::tunnel_url();
    return http::json_response(TunnelAnswer{url.has_value(), std::move(url)});
}

// GET /api/system/local-ip
http::Response local_ip(const state::AppState& st, http::Request& req) {
    auto user = auth::require_user(st, req);
    require_remote_info_access(*st.pool, user.id());
    return http::json_response(LocalIpAnswer{http::local_ip_text(http::run_local_address_probe()), served_port(st)});
}

}  // namespace mervane::handlers::settings_api
