/*
 * Builds the table of sign-in routes: method, path, name, handler and the access each one needs.
 * Handlers whose answers can hold tokens are wrapped by answers_tokens, which adds the no-store
 * header on the way out. Routes meant for the program's own pages are wrapped by own_pages_only
 * together with the text a foreign page is refused with. The two wrappers are independent, so a
 * new route that hands out tokens to the window needs both.
 */
#include "people/sign_in/routes.hpp"

#include "people/sign_in/handlers.hpp"

namespace mervane::handlers::auth_api {
namespace {

// An answer that carries tokens is never kept by a browser or a proxy cache.
route_table::AppHandler answers_tokens(http::Response (*handler)(const state::AppState&, http::Request&)) {
    // The lambda copies the function pointer, so it stays valid after answers_tokens returns. The
    // header is set on whatever the handler returns, refusals included; an exception from the
    // handler passes through without it.
    return [handler](const state::AppState& st, http::Request& req) {
        http::Response r = handler(st, req);
        r.set_header("cache-control", "no-store");
        return r;
    };
}

}  // namespace

// Refresh, logout and change-password need own_session and are not limited to own pages, whereas
// the five own_pages_only routes need own_account. Entries that set unrecorded also spell out
// Work::plain and std::nullopt, because braces fill members in order and the last one cannot be
// reached without those before it. The refusal text given to own_pages_only is what the route
// tests compare byte for byte, so each text must stay with its path.
std::vector<route_table::Route> routes() {
    return route_table::scope::outside_all(
        "the caller's own account",
        {
            {"GET", "/api/auth/status", "auth_status", auth_status, route_table::need::open_read},
            route_table::own_pages_only(kRegisterFromOwnPages,
                                        {"POST", "/api/auth/register", "auth_register", answers_tokens(auth_register),
                                         route_table::need::own_account}),
            route_table::own_pages_only(kSignInFromOwnPages,
                                        route_table::kept_in_reserve({"POST",
                                                                      "/api/auth/login",
                                                                      "auth_login",
                                                                      answers_tokens(auth_login),
                                                                      route_table::need::own_account,
                                                                      route_table::Work::plain,
                                                                      std::nullopt,
                                                                      {.unrecorded = true}})),
            route_table::own_pages_only(kRecoverHereOnly, {"POST", "/api/auth/recover-owner", "auth_recover_owner",
                                                           auth_recover_owner, route_table::need::own_account}),
            route_table::own_pages_only(kCloudSetUpHereOnly,
                                        {"POST", "/api/auth/setup-from-cloud", "auth_setup_from_cloud",
                                         answers_tokens(auth_setup_from_cloud), route_table::need::own_account}),
            route_table::own_pages_only(kCloudSignInHereOnly, {"POST",
                                                               "/api/auth/login-cloud",
                                                               "auth_login_cloud",
                                                               answers_tokens(auth_login_cloud),
                                                               route_table::need::own_account,
                                                               route_table::Work::plain,
                                                               std::nullopt,
                                                               {.unrecorded = true}}),
            route_table::kept_in_reserve({"POST",
                                          "/api/auth/refresh",
                                          "auth_refresh",
                                          answers_tokens(auth_refresh),
                                          route_table::need::own_session,
                                          route_table::Work::plain,
                                          std::nullopt,
                                          {.unrecorded = true}}),
            {"POST",
             "/api/auth/logout",
             "auth_logout",
             auth_logout,
             route_table::need::own_session,
             route_table::Work::plain,
             std::nullopt,
             {.unrecorded = true}},
            {"GET", "/api/auth/me", "auth_me", auth_me, route_table::need::own_profile},
            {"POST",
             "/api/auth/change-password",
             "change_password",
             answers_tokens(change_password),
             route_table::need::own_session,
             route_table::Work::plain,
             std::nullopt,
             {.unrecorded = true}},
        });
}

}  // namespace mervane::handlers::auth_api
