/*
 * Fills the handler registry with the sign-in and account handlers. Six of them, the ones whose
 * answers carry tokens, go in wrapped by answers_tokens; the other four go in bare. A new handler
 * that returns tokens needs the same wrapper.
 */
#include "handlers/auth/routes.hpp"

#include "handlers/auth/handlers.hpp"

namespace mervane::handlers::auth_api {
namespace {

// An answer that carries tokens is never kept by a browser or a proxy cache.
app::AppHandler answers_tokens(http::Response (*handler)(const app::AppState&, http::Request&)) {
    // The function pointer is captured by value, so the lambda stays valid after this call
    // returns. The header is set after the handler has run, on whatever response it returns.
    return [handler](const app::AppState& st, http::Request& req) {
        http::Response r = handler(st, req);
        r.set_header("cache-control", "no-store");
        return r;
    };
}

}  // namespace

void register_routes(app::HandlerRegistry& r) {
    r.emplace("auth_status", auth_status);
    r.emplace("auth_register", answers_tokens(auth_register));
    r.emplace("auth_login", answers_tokens(auth_login));
    r.emplace("auth_refresh", answers_tokens(auth_refresh));
    r.emplace("auth_logout", auth_logout);
    r.emplace("auth_me", auth_me);
    r.emplace("change_password", answers_tokens(change_password));
    r.emplace("auth_login_cloud", answers_tokens(auth_login_cloud));
    r.emplace("auth_setup_from_cloud", answers_tokens(auth_setup_from_cloud));
    r.emplace("auth_recover_owner", auth_recover_owner);
}

}  // namespace mervane::handlers::auth_api
