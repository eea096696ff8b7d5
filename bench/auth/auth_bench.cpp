// The price of a signed-in request and of a login. Keep-alive GET /api/auth/me
// (bearer check: HMAC + one primary-key read) and a guarded GET of an
// ordinary role (the permission layer's token check, user row and right,
// then the handler's own current-user read) against GET /api/health at 16
// connections through the real listener, then the time of one password login
// (Argon2id verification, session insert) through the full chain.
//
//   bench_auth [seconds-per-run=3] [logins=20]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/json/parse.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../support/scratch_shop.hpp"
#include "auth/current_user.hpp"
#include "auth/password_hash.hpp"
#include "bench/support/load_driver.hpp"
#include "app/router.hpp"
#include "platform/db/pool.hpp"
#include "platform/db/session.hpp"
#include "platform/http/listener.hpp"
#include "platform/logging/log.hpp"

using Clock = std::chrono::steady_clock;

namespace {

using mervane::bench::drive;

mervane::http::Response login(const mervane::http::Service& svc) {
    mervane::http::Request req;
    req.method = "POST";
    req.target = req.path = "/api/auth/login";
    req.headers = {{"content-type", "application/json"}};
    req.body = R"({"username":"bench","password":"matkhau-bench"})";
    req.remote_addr = "127.0.0.1";
    return svc.handle(req);
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    int logins = argc > 2 ? std::atoi(argv[2]) : 20;
    using namespace mervane;
    logging::init(*logging::Filter::parse("mervane_desktop=warn"), false);

    int rc = 0;
    {
        bench::ScratchShop scratch({.name = "auth"});
        auto& pool = scratch.pool();
        pool.acquire().exec(
            "INSERT INTO local_users (id, username, password_hash, full_name, role, is_active, created_at)"
            " VALUES ('bench-user', 'bench', $1, 'Bench', 'owner', TRUE, 1)",
            auth::hash_password("matkhau-bench"));
        // An accountant who may see receipts: the guarded read of an ordinary role.
        pool.acquire().exec(
            "INSERT INTO local_users (id, username, password_hash, full_name, role, is_active, created_at)"
            " VALUES ('bench-clerk', 'clerk', 'x', 'Clerk', 'accountant', TRUE, 1)");
        pool.acquire().exec("INSERT INTO role_permissions (role, feature, allowed, updated_at) VALUES "
                            "('accountant', 'fin.receipts', TRUE, 1)"
                            " ON CONFLICT (role, feature) DO UPDATE SET allowed = TRUE");
        auto handlers = app::all_handlers();
        // The receipt list is not built yet; a stand-in with the current-user
        // read every real list does answers for it.
        handlers["list_receipts"] = [](const state::AppState& st, http::Request& req) {
            auth::require_user(st, req);
            return http::json_text_response(200, R"({"data":[]})");
        };
        // The permission layer alone, as the clerk.
        scratch.open_router({.user = {.id = "bench-clerk", .username = "clerk", .role = "accountant"},
                             .handlers = std::move(handlers),
                             .audit = false});
        auto& service = scratch.router();
        const std::string clerk = scratch.token();

        // Time of one login, from a warm start.
        login(service);
        auto t0 = Clock::now();
        std::string access;
        for (int i = 0; i < logins; ++i) {
            auto r = login(service);
            if (r.status != 200) {
                std::fprintf(stderr, "login failed: %d %s\n", r.status, r.body.c_str());
                rc = 1;
                break;
            }
            access = std::string(boost::json::parse(r.body).at("access_token").as_string());
        }
        double login_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / std::max(1, logins);

        // One signed-in request on one thread, without sockets: token check and key read alone.
        {
            http::Request me;
            me.method = "GET";
            me.target = me.path = "/api/auth/me";
            me.headers = {{"authorization", "Bearer " + access}};
            const int n = 2000;
            auto s0 = Clock::now();
            for (int i = 0; i < n; ++i) {
                http::Request r = me;
                if (service.handle(r).status != 200) rc = 1;
            }
            std::printf("in-process /api/auth/me, one thread: %.1f us\n",
                        std::chrono::duration<double, std::micro>(Clock::now() - s0).count() / n);
        }

        http::ListenerOptions opt;
        opt.address = "127.0.0.1";
        opt.port = 0;
        opt.threads = 16;
        http::Listener listener(service, opt);
        listener.start();
        const std::string health = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        const std::string me =
            "GET /api/auth/me HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + access + "\r\n\r\n";
        auto h = drive(listener.port(), health, 16, seconds);
        const std::string guarded =
            "GET /api/receipts HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + clerk + "\r\n\r\n";
        auto m = drive(listener.port(), me, 16, seconds);
        auto g = drive(listener.port(), guarded, 16, seconds);
        listener.stop();

        std::printf("%-16s %6s %12s %10s %10s %8s\n", "route", "conns", "req/s", "p50 us", "p99 us", "errors");
        std::printf("%-16s %6d %12.0f %10.1f %10.1f %8zu\n", "/api/health", 16, h.rps, h.p50_us, h.p99_us, h.errors);
        std::printf("%-16s %6d %12.0f %10.1f %10.1f %8zu\n", "/api/auth/me", 16, m.rps, m.p50_us, m.p99_us, m.errors);
        std::printf("%-16s %6d %12.0f %10.1f %10.1f %8zu\n", "guarded GET", 16, g.rps, g.p50_us, g.p99_us, g.errors);
        std::printf("%-16s %6s %11.1f%%\n", "me / health", "", h.rps > 0 ? 100.0 * m.rps / h.rps : 0.0);
        std::printf("%-16s %6s %11.1f%%\n", "guarded / health", "", h.rps > 0 ? 100.0 * g.rps / h.rps : 0.0);
        std::printf("one login (mean of %d): %.1f ms\n", logins, login_ms);
    }
    return rc;
}
